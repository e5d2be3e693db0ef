import QtQuick

// An HDMI input box. Nothing here captures, so every box shows the message.
Rectangle {
    id: root
    required property var controller
    color: "black"

    Item {
        anchors.fill: parent
        anchors.margins: 16

        Column {
            id: message
            anchors.centerIn: parent
            spacing: 12
            scale: Math.min(1, parent.width / Math.max(1, implicitWidth), parent.height / Math.max(1, implicitHeight))

            // A switched-off television.
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                opacity: 0.7

                Rectangle {
                    x: 4; y: 10; width: 56; height: 38
                    color: "transparent"
                    border.color: "white"
                    border.width: 4
                    radius: 4
                }
                Rectangle { x: 20; y: 52; width: 24; height: 4; color: "white" }
            }

            Text {
                objectName: "hdmiMessage"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.controller.widget ? root.controller.widget.message : ""
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 20
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
