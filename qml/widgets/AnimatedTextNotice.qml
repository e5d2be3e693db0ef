import QtQuick
import Vitrana.Widgets

// A template's animated text with a variant the player does not know: the reason in red on black.
Rectangle {
    id: root
    required property AnimatedTextNotice controller
    color: "black"

    Text {
        objectName: "animatedTextNotice"
        anchors.centerIn: parent
        width: parent.width
        text: root.controller.message
        textFormat: Text.PlainText
        color: "red"
        font.pixelSize: 20
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
