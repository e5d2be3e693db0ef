import QtQuick
import Vitrana.Settings

// The technician's view of the HDMI input, all read from the controller through the model.
FocusScope {
    id: panel

    required property HdmiInputPanelModel model
    readonly property color accent: model.accent

    function focusFirstControl() { refreshButton.forceActiveFocus() }

    Keys.onLeftPressed: (event) => { var next = panel.Window.activeFocusItem ? panel.Window.activeFocusItem.nextItemInFocusChain(false) : null; if (next) next.forceActiveFocus(); event.accepted = true }
    Keys.onRightPressed: (event) => { var next = panel.Window.activeFocusItem ? panel.Window.activeFocusItem.nextItemInFocusChain(true) : null; if (next) next.forceActiveFocus(); event.accepted = true }
    Keys.onUpPressed: (event) => { var next = panel.Window.activeFocusItem ? panel.Window.activeFocusItem.nextItemInFocusChain(false) : null; if (next) next.forceActiveFocus(); event.accepted = true }
    Keys.onDownPressed: (event) => { var next = panel.Window.activeFocusItem ? panel.Window.activeFocusItem.nextItemInFocusChain(true) : null; if (next) next.forceActiveFocus(); event.accepted = true }

    Rectangle { anchors.fill: parent; color: "white" }

    Rectangle {
        id: header
        objectName: "hdmiHeader"
        width: parent.width
        height: 56
        color: panel.accent
        Row {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 8
            spacing: 8
            Text { anchors.verticalCenter: parent.verticalCenter; textFormat: Text.PlainText; text: "⎚"; color: "white"; font.pixelSize: 20 }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 3 * 44 - 60
                textFormat: Text.PlainText
                text: "HDMI Input"
                color: "white"
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
            }
            Repeater {
                model: [["⟳", "Refresh", "hdmiRefresh"], ["⧉", "Copy report", "hdmiCopyReport"], ["✕", "Close", "hdmiClose"]]
                SettingsControl {
                    required property var modelData
                    required property int index
                    id: headerButton
                    objectName: modelData[2]
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 20
                    label: modelData[0]
                    textSize: 18
                    tint: panel.accent
                    focusColor: "#5C6BC0"
                    focusTextColor: "white"
                    Component.onCompleted: if (index === 0) refreshButton = headerButton
                    onTriggered: index === 0 ? panel.model.reload() : (index === 1 ? panel.model.copyReport() : panel.model.close())
                    Rectangle {
                        visible: parent.activeFocus
                        anchors.top: parent.bottom
                        anchors.topMargin: 4
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: tip.implicitWidth + 12
                        height: tip.implicitHeight + 6
                        radius: 4
                        color: "#424242"
                        z: 10
                        Text { id: tip; anchors.centerIn: parent; textFormat: Text.PlainText; text: modelData[1]; color: "white"; font.pixelSize: 12 }
                    }
                }
            }
        }
    }
    property Item refreshButton: null

    Flickable {
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: body.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: body
            objectName: "hdmiBody"
            x: 16
            y: 16
            width: parent.width - 32

            component Heading: Text { textFormat: Text.PlainText; color: panel.accent; font.pixelSize: 16; font.bold: true; bottomPadding: 6; width: body.width; wrapMode: Text.Wrap }
            component Line: TextEdit { property bool small: false; readOnly: true; selectByMouse: true; activeFocusOnPress: false; textFormat: TextEdit.PlainText; color: Qt.rgba(0, 0, 0, 0.87); font.pixelSize: small ? 12 : 14; bottomPadding: 4; width: body.width; wrapMode: TextEdit.Wrap }

            Heading { text: "Status" }
            Line { objectName: "hdmiShowing"; text: panel.model.showingText }
            Line { objectName: "hdmiStatus"; text: panel.model.statusText; color: panel.model.statusColor }
            Item { width: 1; height: 16 }
            Heading { text: "Source" }
            Flow {
                objectName: "hdmiChips"
                width: body.width
                spacing: 8
                Repeater {
                    model: panel.model.chips
                    SettingsControl {
                        required property var modelData
                        required property int index
                        objectName: "hdmiChip" + index
                        width: implicitWidth
                        implicitWidth: chipText.implicitWidth + 32
                        height: 36
                        radius: 18
                        filled: modelData.selected
                        tint: panel.accent
                        textColor: modelData.selected ? "white" : Qt.rgba(0, 0, 0, 0.87)
                        label: modelData.label
                        Text { id: chipText; visible: false; text: modelData.label; font.pixelSize: 14 }
                        onTriggered: panel.model.choose(index)
                    }
                }
            }
            Item { width: 1; height: 16 }
            Heading { text: "Device" }
            Line { objectName: "hdmiDevice"; text: panel.model.deviceLine }
            Line { objectName: "hdmiLiveTv"; text: panel.model.liveTvLine }
            Line { objectName: "hdmiTvInputs"; text: panel.model.tvInputsHeading }
            Repeater { model: panel.model.tvInputs; Line { required property string modelData; small: true; text: modelData } }
            Line { objectName: "hdmiCameras"; text: panel.model.camerasHeading }
            Repeater { model: panel.model.cameras; Line { required property string modelData; small: true; text: modelData } }
            Item { width: 1; height: 16 }
            Heading { text: "Log" }
            Repeater { model: panel.model.log; Line { required property string modelData; small: true; text: modelData } }
        }
    }

    Rectangle {
        objectName: "hdmiSnack"
        visible: panel.model.snackText !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: 44
        radius: 6
        color: "#323232"
        Text { objectName: "hdmiSnackText"; anchors.verticalCenter: parent.verticalCenter; x: 16; textFormat: Text.PlainText; text: panel.model.snackText; color: "white"; font.pixelSize: 15 }
    }
}
