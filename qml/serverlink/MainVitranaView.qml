import QtQuick
import Vitrana.Render
import Vitrana.Serverlink
import Vitrana.Settings

// The player's main screen: the status screen or the content slot, the technician's sidebar and
// the HDMI source panel. Every decision is MainVitrana's; this file only lays out and forwards
// pointer and key events.
FocusScope {
    id: root
    objectName: "mainVitranaView"
    focus: true

    // The state of the screen, created with the process-wide services.
    readonly property MainVitrana mainState: vitrana
    readonly property SidebarController sidebar: vitrana.sidebar
    readonly property real panelWidth: vitrana.sidebar.panelWidthFor(root.width)

    MainVitrana {
        id: vitrana
        objectName: "mainVitrana"
        captureItem: contentLayer
        contentSlot: contentSlot
    }

    Connections {
        target: root.Window.window
        function onVisibilityChanged(visibility) { vitrana.windowVisibilityChanged(visibility) }
    }

    Connections {
        target: vitrana.sidebar
        function onFocusSidebarRequested() { settingsPanel.focusFirstControl() }
        function onFocusMainRequested() { mainFocus.forceActiveFocus() }
        function onFocusClearRequested() { mainFocus.forceActiveFocus() }
        function onFocusHdmiRequested() { hdmiScope.forceActiveFocus(); hdmiInputPanel.focusFirstControl() }
    }

    // The focus holder of the whole screen: the remote's OK held 3 s opens the sidebar.
    FocusScope {
        id: mainFocus
        objectName: "mainFocus"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => { event.accepted = vitrana.sidebar.remoteKeyPressed(event.key, event.isAutoRepeat) }
        Keys.onReleased: (event) => { event.accepted = vitrana.sidebar.remoteKeyReleased(event.key, event.isAutoRepeat) }

        Item {
            id: contentLayer
            objectName: "contentLayer"
            anchors.fill: parent
            // Out of focus traversal while the sidebar is open.
            enabled: !vitrana.sidebar.open

            Loader {
                objectName: "statusScreenLoader"
                anchors.fill: parent
                active: vitrana.statusKind !== ""
                sourceComponent: StatusScreen {
                    kind: vitrana.statusKind
                    registryId: vitrana.registryId
                    qrPath: vitrana.qrPath
                }
            }

            ContentSlot {
                id: contentSlot
                objectName: "contentSlot"
                anchors.fill: parent
                visible: vitrana.screen === "content"
            }

            // While interaction is not allowed, touches stop here (the hold still works above).
            MouseArea {
                objectName: "interactionBlocker"
                anchors.fill: parent
                enabled: !vitrana.allowInteraction
                visible: enabled
            }
        }

        Rectangle {
            objectName: "scrim"
            anchors.fill: parent
            visible: vitrana.sidebar.open
            color: "black"
            opacity: 0.38
            MouseArea {
                anchors.fill: parent
                onClicked: vitrana.sidebar.scrimTapped()
            }
        }

        Rectangle {
            id: hdmiPanel
            objectName: "hdmiPanel"
            width: root.panelWidth
            height: parent.height
            x: vitrana.sidebar.hdmiPanelShown ? 0 : -width
            visible: vitrana.sidebar.hdmiPanelShown || x > -width
            color: "white"
            Behavior on x { NumberAnimation { duration: 300 } }

            FocusScope {
                id: hdmiScope
                anchors.fill: parent
                enabled: vitrana.sidebar.hdmiPanelShown
                Keys.onPressed: (event) => { event.accepted = vitrana.sidebar.hdmiKeyPressed(event.key) }

                HdmiInputPanel {
                    id: hdmiInputPanel
                    objectName: "hdmiInputPanel"
                    anchors.fill: parent
                    focus: true
                    model: vitrana.hdmiPanel
                }
            }
        }

        // Its shadow: black at 26 %, 4 px to the left, soft over 10 px.
        Rectangle {
            objectName: "sidebarShadow"
            width: 10
            height: sidebarPanel.height
            x: sidebarPanel.x - width - 4
            visible: sidebarPanel.visible
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: "transparent" }
                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.26) }
            }
        }

        Rectangle {
            id: sidebarPanel
            objectName: "sidebarPanel"
            width: root.panelWidth
            height: parent.height
            x: root.width - (vitrana.sidebar.open ? width : 0)
            visible: vitrana.sidebar.open || x < root.width
            color: "white"
            Behavior on x { NumberAnimation { duration: 300 } }

            // A tap inside the sidebar never reaches the scrim.
            MouseArea { anchors.fill: parent }

            FocusScope {
                id: sidebarScope
                objectName: "sidebarScope"
                anchors.fill: parent
                enabled: vitrana.sidebar.open
                Keys.onPressed: (event) => { event.accepted = vitrana.sidebar.sidebarKeyPressed(event.key) }
                Keys.onReleased: (event) => { event.accepted = vitrana.sidebar.sidebarKeyReleased(event.key) }

                SettingsScreen {
                    id: settingsPanel
                    objectName: "settingsPanel"
                    anchors.fill: parent
                    focus: true
                    state: vitrana.settingsScreen
                    windowSize: Qt.size(root.width, root.height)
                }
            }
        }
    }

    // The hold gesture watches every touch and mouse press without taking it from the content.
    Item {
        objectName: "holdWatcher"
        anchors.fill: parent
        z: 1000
        PointHandler {
            acceptedDevices: PointerDevice.AllDevices
            onActiveChanged: active ? vitrana.sidebar.pointerPressed() : vitrana.sidebar.pointerReleased()
            onCanceled: vitrana.sidebar.pointerCanceled()
        }
    }
}
