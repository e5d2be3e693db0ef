import QtQuick
import Vitrana.Settings

// The technician's settings panel: one column of controls in reading order. Every decision is the
// state's; Up and Down walk the controls, Select / Enter triggers one, Back reaches the sidebar.
FocusScope {
    id: panel

    required property SettingsScreenState state
    property size windowSize: Qt.size(1280, 720)
    readonly property color accent: state.accent

    onWindowSizeChanged: state.setWindowSize(windowSize.width, windowSize.height)
    Component.onCompleted: state.setWindowSize(windowSize.width, windowSize.height)

    // Focus lands on the first action when no control inside the panel has it yet.
    function focusFirstControl() { panel.forceActiveFocus(); if (!column.activeFocusInside()) refreshButton.forceActiveFocus() }
    // Keeps the focused control inside the visible part of the column.
    function reveal(item) { var top = item.mapToItem(flick.contentItem, 0, 0).y; if (top < flick.contentY) flick.contentY = Math.max(0, top - 16); else if (top + item.height > flick.contentY + flick.height) flick.contentY = Math.min(Math.max(0, flick.contentHeight - flick.height), top + item.height - flick.height + 16) }

    Keys.onUpPressed: (event) => { var from = panel.Window.activeFocusItem; var next = from && from !== closeButton ? from.nextItemInFocusChain(false) : null; if (next && column.contains(next)) { next.forceActiveFocus(); panel.reveal(next) } event.accepted = true }
    Keys.onDownPressed: (event) => { var next = panel.Window.activeFocusItem ? panel.Window.activeFocusItem.nextItemInFocusChain(true) : null; if (next && next !== closeButton && column.contains(next)) { next.forceActiveFocus(); panel.reveal(next) } event.accepted = true }

    Rectangle { anchors.fill: parent; color: "white" }

    Flickable {
        id: flick
        objectName: "settingsFlick"
        anchors.fill: parent
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            objectName: "settingsColumn"
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 16

            function contains(item) { for (var p = item; p; p = p.parent) if (p === column) return true; return false }
            function activeFocusInside() { var f = panel.Window.activeFocusItem; return f ? contains(f) : false }

            Item {
                width: parent.width
                height: 44
                SettingsControl {
                    id: closeButton
                    objectName: "closeButton"
                    anchors.right: parent.right
                    width: 44
                    height: 44
                    radius: 22
                    label: "✕"
                    textSize: 20
                    filled: false
                    tint: "#424242"
                    focusColor: "#E53935"
                    focusTextColor: "white"
                    onActiveFocusChanged: if (activeFocus) panel.reveal(closeButton)
                    onTriggered: panel.state.close()
                }
            }

            Row {
                width: parent.width
                spacing: 8
                Image {
                    id: logo
                    objectName: "settingsLogo"
                    width: Math.min(120, Math.max(60, panel.windowSize.width * 0.1))
                    height: Math.min(80, Math.max(40, panel.windowSize.height * 0.06))
                    fillMode: Image.PreserveAspectFit
                    source: panel.state.logoSource
                    Text { anchors.centerIn: parent; visible: logo.status === Image.Error; textFormat: Text.PlainText; text: "⚠"; font.pixelSize: 24; color: "#B71C1C" }
                }
                Text {
                    objectName: "settingsTitle"
                    width: parent.width - logo.width - 8
                    anchors.verticalCenter: logo.verticalCenter
                    textFormat: Text.PlainText
                    text: panel.state.appTitle
                    font.bold: true
                    font.pixelSize: panel.state.titleSize
                    elide: Text.ElideRight
                    color: "#1A1A1A"
                }
            }

            SettingsSection {
                objectName: "screenSection"
                title: "Screen Configuration"
                glyph: "🖥"
                titleSize: panel.state.titleSize
                accent: panel.accent
                Repeater {
                    model: [["Screen Name: ", panel.state.screenNameText, "screenNameValue"], ["Version Name: ", panel.state.versionName, "versionName"], ["Version Code: ", panel.state.versionCode, "versionCode"]]
                    Row {
                        required property var modelData
                        width: parent.width
                        Text { id: key; textFormat: Text.PlainText; text: modelData[0]; color: "#757575"; font.pixelSize: 16 }
                        Text { objectName: modelData[2]; width: parent.width - key.width; textFormat: Text.PlainText; text: modelData[1]; font.bold: true; font.pixelSize: 16; elide: Text.ElideRight; color: "#1A1A1A" }
                    }
                }
            }

            Repeater {
                model: [["Original", "original", "fitOriginal"], ["Stretch", "stretch", "fitStretch"]]
                SettingsControl {
                    required property var modelData
                    objectName: modelData[2]
                    width: parent.width
                    filled: false
                    tint: panel.accent
                    textSize: panel.state.bodySize
                    label: (panel.state.contentFit === modelData[1] ? "◉  " : "○  ") + modelData[0]
                    onActiveFocusChanged: if (activeFocus) panel.reveal(this)
                    onTriggered: panel.state.chooseContentFit(modelData[1])
                }
            }

            SettingsSection {
                title: "Actions"
                glyph: "⚙"
                titleSize: panel.state.titleSize
                accent: panel.accent
                SettingsControl {
                    id: refreshButton
                    objectName: "refreshButton"
                    width: parent.width
                    glyph: "⟳"
                    label: "Refresh App"
                    tint: panel.accent
                    textSize: panel.state.bodySize
                    onActiveFocusChanged: if (activeFocus) panel.reveal(this)
                    onTriggered: panel.state.refreshApp()
                }
                SettingsControl {
                    objectName: "resetPairingButton"
                    width: parent.width
                    glyph: "↺"
                    label: "Reset Pairing"
                    tint: panel.accent
                    textSize: panel.state.bodySize
                    onActiveFocusChanged: if (activeFocus) panel.reveal(this)
                    onTriggered: panel.state.resetPairing()
                }
                SettingsControl {
                    objectName: "clearCacheButton"
                    width: parent.width
                    glyph: "🧹"
                    label: "Clear Cache"
                    tint: panel.accent
                    textSize: panel.state.bodySize
                    onActiveFocusChanged: if (activeFocus) panel.reveal(this)
                    onTriggered: panel.state.clearCache()
                }
                SettingsControl {
                    objectName: "restartButton"
                    width: parent.width
                    glyph: "↺"
                    label: "Restart App"
                    tint: panel.accent
                    textSize: panel.state.bodySize
                    onActiveFocusChanged: if (activeFocus) panel.reveal(this)
                    onTriggered: panel.state.restartApp()
                }
                SettingsControl {
                    objectName: "hdmiButton"
                    width: parent.width
                    visible: panel.state.hdmiButtonShown
                    enabled: visible
                    glyph: "⎚"
                    label: "HDMI Input Source"
                    tint: panel.accent
                    textSize: panel.state.bodySize
                    onActiveFocusChanged: if (activeFocus) panel.reveal(this)
                    onTriggered: panel.state.openHdmiPanel()
                }
            }

            Repeater {
                model: panel.state.switchCount
                SettingsControl {
                    required property int index
                    readonly property var modelData: panel.state.switches[index]
                    objectName: "switch" + index
                    width: parent.width
                    filled: false
                    tint: panel.accent
                    textSize: panel.state.bodySize
                    label: modelData.label + (modelData.value ? "   ● On" : "   ○ Off")
                    onActiveFocusChanged: if (activeFocus) panel.reveal(this)
                    onTriggered: panel.state.setSwitch(modelData.which, !modelData.value)
                }
            }

            SettingsSection {
                title: "Classification"
                glyph: "⚡"
                titleSize: panel.state.titleSize
                accent: panel.accent
                Text { objectName: "actualClassification"; textFormat: Text.PlainText; text: panel.state.actualClassificationText; color: "#757575"; font.pixelSize: panel.state.bodySize }
                SettingsControl {
                    id: tierChoice
                    objectName: "classificationChoice"
                    property bool expanded: false
                    width: parent.width
                    filled: false
                    tint: panel.accent
                    textSize: panel.state.bodySize
                    label: panel.state.classificationOptions[panel.state.classificationIndex] + (expanded ? "  ▴" : "  ▾")
                    onActiveFocusChanged: if (activeFocus) panel.reveal(this)
                    onTriggered: expanded = !expanded
                }
                Repeater {
                    model: tierChoice.expanded ? panel.state.classificationOptions : []
                    SettingsControl {
                        required property string modelData
                        required property int index
                        objectName: "classificationOption" + index
                        width: parent.width
                        filled: index === panel.state.classificationIndex
                        tint: panel.accent
                        textSize: panel.state.bodySize
                        label: modelData
                        onActiveFocusChanged: if (activeFocus) panel.reveal(this)
                        onTriggered: { tierChoice.expanded = false; tierChoice.forceActiveFocus(); panel.state.chooseClassification(index) }
                    }
                }
                Text { objectName: "effectiveClassification"; textFormat: Text.PlainText; text: panel.state.effectiveClassificationText; font.bold: true; font.pixelSize: panel.state.bodySize; color: "#1A1A1A" }
            }

            SettingsControl {
                objectName: "exportLogsButton"
                width: parent.width
                enabled: !panel.state.exporting
                busy: panel.state.exporting
                filled: activeFocus
                bold: true
                spaceActivates: true
                glyph: "⤓"
                label: panel.state.exporting ? "Exporting..." : "Export Logs"
                tint: panel.accent
                focusColor: panel.accent
                focusTextColor: "white"
                textSize: panel.state.bodySize
                onActiveFocusChanged: if (activeFocus) panel.reveal(this)
                onTriggered: panel.state.exportLogs()
            }
            SettingsControl {
                objectName: "clearLogsButton"
                width: parent.width
                enabled: !panel.state.clearing
                busy: panel.state.clearing
                filled: activeFocus
                bold: true
                spaceActivates: true
                glyph: "⌫"
                label: panel.state.clearing ? "Clearing..." : "Clear Old Logs"
                tint: "#D32F2F"
                focusColor: "#D32F2F"
                focusTextColor: "white"
                textSize: panel.state.bodySize
                onActiveFocusChanged: if (activeFocus) panel.reveal(this)
                onTriggered: panel.state.clearOldLogs()
            }
        }
    }

    Rectangle {
        objectName: "settingsSnack"
        visible: panel.state.snackShown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: snackText.implicitHeight + 24
        radius: 6
        color: panel.state.snackColor
        Text {
            id: snackText
            objectName: "settingsSnackText"
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            textFormat: Text.PlainText
            text: panel.state.snackText
            color: "white"
            wrapMode: Text.Wrap
            font.pixelSize: 15
        }
    }
}
