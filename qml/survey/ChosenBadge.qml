import QtQuick
import Vitrana.Survey

// A pill with a check and the count chosen; fades in while something is chosen.
Rectangle {
    id: root
    property bool shown: false
    property alias text: label.text
    property real fontSize: 14
    property string fontFamily: "Inter"
    property color tint: "#2196F3"
    implicitWidth: row.implicitWidth + 1.6 * fontSize
    implicitHeight: row.implicitHeight + 0.6 * fontSize
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0.3 * root.fontSize
        SurveyIcon {
            anchors.verticalCenter: parent.verticalCenter
            glyph: "check"
            size: 1.1 * root.fontSize
            width: size
            height: size
            color: root.tint
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            color: root.tint
            font.family: root.fontFamily
            font.pixelSize: root.fontSize
            font.weight: 600
        }
    }
}
