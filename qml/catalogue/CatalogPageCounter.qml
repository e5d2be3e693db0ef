import QtQuick
import Vitrana.Catalogue
import Vitrana.Render

// The page counter: a white pill with "2 / 3" and a ring that fills over the page's time. With
// fewer than two pages it draws nothing.
Rectangle {
    id: counter

    property real scale: 1
    property bool shown: false
    property string fontFamily: ""
    property string label: ""
    property color textColor: "gray"
    property color ringColor: "green"
    property color trackColor: "gray"
    readonly property alias ring: ring

    visible: shown
    implicitWidth: shown ? row.width + 2 * 16.15 * scale : 0
    implicitHeight: shown ? row.height + 2 * 8.48 * scale : 0
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: "white"
    border.color: "#E4E4E4"
    border.width: 1.41305 * scale

    Row {
        id: row
        x: 16.15 * counter.scale
        y: 8.48 * counter.scale
        spacing: 11.1 * counter.scale

        Text {
            objectName: "counterText"
            renderType: Text.NativeRendering
            anchors.verticalCenter: parent.verticalCenter
            text: counter.label
            textFormat: Text.PlainText
            color: counter.textColor
            font.family: counter.fontFamily
            font.pixelSize: 18.52 * counter.scale
            font.weight: 600
            font.letterSpacing: 0.37 * counter.scale
            lineHeightMode: Text.FixedHeight
            lineHeight: 18.52 * counter.scale
        }
        Item {
            width: 31.28 * counter.scale
            height: width
            ProgressRing {
                id: ring
                objectName: "counterRing"
                anchors.fill: parent
                anchors.margins: parent.width * 0.0694
                strokeWidth: 2.61 * counter.scale
                color: counter.ringColor
                trackColor: counter.trackColor
            }
        }
    }
}
