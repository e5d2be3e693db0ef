import QtQuick
import Vitrana.Render

// One media item full size on a white page; the controller picks the child and shows it in this slot.
Rectangle {
    id: root
    required property MediaView controller
    color: "white"

    ContentSlot {
        objectName: "mediaChildSlot"
        anchors.fill: parent
        Component.onCompleted: root.controller.attachSlot(this)
    }
}
