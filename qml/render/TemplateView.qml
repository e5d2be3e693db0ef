import QtQuick
import Vitrana.Render

// A template: its backdrop beside the design's box, the background and the element stack in it.
Rectangle {
    id: root
    required property TemplateContent controller
    color: root.controller.backdrop
    clip: true

    Item {
        objectName: "templateBox"
        anchors.centerIn: parent
        width: root.controller.stretch ? root.width : Math.min(root.width, root.height * root.controller.aspectRatio)
        height: root.controller.stretch ? root.height : Math.min(root.height, root.width / root.controller.aspectRatio)
        clip: true

        TemplateBackground {
            anchors.fill: parent
            Component.onCompleted: root.controller.attachBackground(this)
        }

        Item {
            objectName: "templateElements"
            anchors.fill: parent
            Component.onCompleted: root.controller.attachCanvas(this)
        }
    }
}
