import QtQuick

// A schedule item that cannot be shown: a light red error mark over what went wrong.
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
            color: "#ef9a9a"
            font.pixelSize: 64
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.controller.message
            textFormat: Text.PlainText
            color: "red"
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
