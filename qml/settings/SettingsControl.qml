import QtQuick

// One control of the technician's panels: a tap, or Select / Enter (and Space where asked) while
// focused, triggers it. Up and Down are left to the panel, which walks its controls in reading order.
Rectangle {
    id: control

    property string label: ""
    property string glyph: ""
    property color tint: "#273272"
    property color focusColor: "#BBDEFB"
    property bool filled: true
    property bool spaceActivates: false
    property bool busy: false
    property bool bold: false
    property real textSize: 14
    property color textColor: filled ? "white" : tint
    property color focusTextColor: "#0D1B3E"
    signal triggered()

    implicitHeight: Math.max(44, textSize * 2.6)
    radius: 8
    activeFocusOnTab: enabled
    color: !enabled ? "#E0E0E0" : (activeFocus ? focusColor : (filled ? tint : Qt.rgba(tint.r, tint.g, tint.b, 0.08)))
    border.width: filled ? 0 : 1.5
    border.color: enabled ? tint : "#BDBDBD"

    Keys.onPressed: (event) => { if (event.key === Qt.Key_Select || event.key === Qt.Key_Enter || event.key === Qt.Key_Return || (control.spaceActivates && event.key === Qt.Key_Space)) { event.accepted = true; if (!event.isAutoRepeat) control.triggered() } }

    Row {
        anchors.centerIn: parent
        spacing: 8
        Text {
            visible: control.glyph !== "" || control.busy
            textFormat: Text.PlainText
            text: control.busy ? "⏳" : control.glyph
            color: label.color
            font.pixelSize: control.textSize
        }
        Text {
            id: label
            textFormat: Text.PlainText
            text: control.label
            color: !control.enabled ? "#757575" : (control.activeFocus ? control.focusTextColor : control.textColor)
            font.pixelSize: control.textSize
            font.bold: control.bold
            elide: Text.ElideRight
            width: Math.min(implicitWidth, control.width - 32)
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: control.enabled
        onClicked: { control.forceActiveFocus(); control.triggered() }
    }
}
