import QtQuick
import QtQuick.Window

// The player's one window. C++ sets `shell` once the bootstrap has run.
Window {
    id: window
    width: 1280
    height: 720
    visible: false
    color: "white"
    title: "VT_WP"

    property QtObject shell: null

    Item {
        anchors.fill: parent
        LayoutMirroring.enabled: window.shell !== null && window.shell.rightToLeft
        LayoutMirroring.childrenInherit: true

        // A focus scope: without its focus the screen's keys (the remote's hold) reach nothing
        // until something forces the focus.
        Loader {
            anchors.fill: parent
            focus: true
            active: window.shell !== null
            source: window.shell === null ? "" : (window.shell.screen === "main" ? "MainScreen.qml" : "SplashView.qml")
        }
    }
}
