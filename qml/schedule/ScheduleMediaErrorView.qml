import QtQuick

// A media item the schedule cannot play: a red error mark over what is missing, on black.
Rectangle {
    id: root
    required property QtObject controller
    color: "black"

    Column {
        anchors.centerIn: parent
        spacing: 16

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "⚠"
            color: "red"
            font.pixelSize: 48
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.controller.message
            textFormat: Text.PlainText
            color: "white"
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
