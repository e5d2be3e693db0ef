import QtQuick
import Vitrana.Survey

// One option: a rounded box with an accent border, filled when chosen; with a check box at its trailing
// end under multiple selection. An unavailable option is dimmed and ignores taps.
Item {
    id: root
    property string label
    property bool selected: false
    property bool unavailable: false
    property bool showCheck: false
    property color accentColor: "#2196F3"
    property real fontSize: 20
    property real unit: 1
    property string fontFamily: "Inter"
    readonly property real checkSide: SurveyLook.clamp(1.1 * fontSize, 18, 34)
    readonly property real sidePadding: SurveyLook.clamp(24 * unit, 14, 36)
    readonly property real endPadding: SurveyLook.clamp(20 * unit, 12, 30)
    signal tapped

    implicitHeight: Math.max(SurveyLook.clamp(64 * unit, 52, 100), text.implicitHeight + 2 * endPadding)
    opacity: unavailable ? 0.4 : 1
    Behavior on opacity { NumberAnimation { duration: 150 } }

    Rectangle {
        id: box
        objectName: "optionBox"
        anchors.fill: parent
        radius: 16
        border.width: 2
        border.color: root.accentColor
        color: root.selected ? root.accentColor : "#D9FFFFFF"
        Behavior on color { ColorAnimation { duration: 150 } }
        Rectangle { anchors.fill: parent; radius: parent.radius; color: "black"; opacity: tap.pressed ? 0.06 : 0 }
    }
    Text {
        id: text
        anchors.verticalCenter: parent.verticalCenter
        x: root.sidePadding + (root.showCheck ? root.checkSide + 12 : 0)
        width: root.width - 2 * x
        horizontalAlignment: Text.AlignHCenter
        text: root.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: root.selected ? "white" : root.accentColor
        font.family: root.fontFamily
        font.pixelSize: root.fontSize
        font.weight: 500
        lineHeight: 1.5
    }
    SurveyCheckIndicator {
        objectName: "checkIndicator"
        visible: root.showCheck
        width: root.checkSide
        height: root.checkSide
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: root.sidePadding
        checked: root.selected
        color: root.accentColor
    }
    TapHandler { id: tap; enabled: !root.unavailable; onTapped: root.tapped() }
}
