import QtQuick

// A widget the schedule cannot show: its reason in red, centred, over whatever lies below.
Item {
    id: root
    required property QtObject controller

    Text {
        anchors.centerIn: parent
        width: parent.width
        text: root.controller.message
        textFormat: Text.PlainText
        color: "red"
        font.pixelSize: 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
