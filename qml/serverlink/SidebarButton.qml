import QtQuick

// One control of the settings panel: a tap, or Select / Enter / Space while focused, triggers it.
Rectangle {
    id: button

    property string label: ""
    signal triggered()

    height: 48
    radius: 6
    color: activeFocus ? "#DDE8F6" : "#F1F3F5"
    border.width: activeFocus ? 2 : 0
    border.color: "#2F6FD0"
    activeFocusOnTab: true

    Keys.onPressed: (event) => { if (event.key === Qt.Key_Select || event.key === Qt.Key_Enter || event.key === Qt.Key_Return || event.key === Qt.Key_Space) { event.accepted = true; if (!event.isAutoRepeat) button.triggered() } }

    Text {
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: button.label
        color: "#1A1A1A"
        font.pixelSize: 18
    }

    MouseArea {
        anchors.fill: parent
        onClicked: { button.forceActiveFocus(); button.triggered() }
    }
}
