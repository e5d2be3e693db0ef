import QtQuick
import Vitrana.Render

// A video of a template: the splash picture (or black) while the source resolves, then the player;
// the crossed-out camera when there is nothing to play.
Rectangle {
    id: root
    required property TemplateVideoElement controller
    color: controller.waiting ? "black" : "transparent"
    clip: true

    onWidthChanged: controller.setViewSize(width, height)
    onHeightChanged: controller.setViewSize(width, height)
    Component.onCompleted: controller.setViewSize(width, height)

    PictureItem {
        objectName: "templateVideoSplash"
        anchors.fill: parent
        visible: root.controller.waiting
        image: root.controller.splash
        stretch: true
    }

    ContentSlot {
        objectName: "templateVideoSlot"
        anchors.fill: parent
        visible: !root.controller.waiting && !root.controller.unavailable
        Component.onCompleted: root.controller.attachSlot(this)
    }

    Column {
        objectName: "templateVideoUnavailable"
        anchors.centerIn: parent
        visible: root.controller.unavailable
        spacing: 8

        // A camera with a stroke through it.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 32
            Rectangle {
                x: 0
                y: 4
                width: 34
                height: 24
                radius: 4
                color: "#9e9e9e"
            }
            Rectangle {
                x: 36
                y: 9
                width: 12
                height: 14
                color: "#9e9e9e"
            }
            Rectangle {
                anchors.centerIn: parent
                width: 58
                height: 4
                rotation: -35
                color: "#616161"
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Video not available"
            textFormat: Text.PlainText
            color: "#9e9e9e"
            font.pixelSize: 14
        }
    }
}
