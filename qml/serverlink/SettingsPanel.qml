import QtQuick
import Vitrana.Serverlink

// The settings and maintenance panel in the sidebar: refresh, reset pairing and close, in that
// order, with the note of the last action.
FocusScope {
    id: panel

    required property SidebarController sidebar

    // Focus lands on the first control when none inside the panel has it yet.
    function focusFirstControl() { panel.forceActiveFocus(); if (!refreshButton.activeFocus && !resetButton.activeFocus && !closeButton.activeFocus) refreshButton.forceActiveFocus() }

    Column {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Text {
            text: "Settings"
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: "#1A1A1A"
        }

        SidebarButton {
            id: refreshButton
            objectName: "refreshButton"
            width: parent.width
            focus: true
            label: "Refresh"
            KeyNavigation.down: resetButton
            onTriggered: panel.sidebar.refresh()
        }
        SidebarButton {
            id: resetButton
            objectName: "resetPairingButton"
            width: parent.width
            label: "Reset pairing"
            KeyNavigation.up: refreshButton
            KeyNavigation.down: closeButton
            onTriggered: panel.sidebar.resetPairing()
        }
        SidebarButton {
            id: closeButton
            objectName: "closeButton"
            width: parent.width
            label: "Close"
            KeyNavigation.up: resetButton
            onTriggered: panel.sidebar.close()
        }

        Text {
            objectName: "settingsNote"
            width: parent.width
            visible: text !== ""
            textFormat: Text.PlainText
            text: panel.sidebar.note
            color: "#555555"
            font.pixelSize: 16
            wrapMode: Text.Wrap
        }
    }
}
