import QtQuick
import Vitrana.Render

// A widget the player cannot show: the reason in red, centred, over whatever lies below.
Item {
    id: root
    required property WidgetMessage controller

    Text {
        objectName: "widgetMessage"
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
