import QtQuick

// An item a playlist cannot show: an error mark and what went wrong, on a near-black backdrop.
Rectangle {
    id: root
    required property QtObject controller
    color: "#121212"

    Column {
        anchors.centerIn: parent
        spacing: 16

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "⚠"
            color: "#ff5252"
            font.pixelSize: 48
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.controller.message
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 20
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
