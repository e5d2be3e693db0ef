import QtQuick
import Vitrana.Render

// A picture covering the element's box; the controller crops it to the box.
Item {
    id: root
    required property TemplateImageElement controller
    clip: true

    onWidthChanged: controller.setViewSize(width, height)
    onHeightChanged: controller.setViewSize(width, height)
    Component.onCompleted: controller.setViewSize(width, height)

    PictureItem {
        objectName: "templatePicture"
        anchors.fill: parent
        image: root.controller.picture
        stretch: true
    }
}
