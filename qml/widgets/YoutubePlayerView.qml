import QtQuick
import QtWebEngine
import Vitrana.Widgets

// A YouTube list: the current player's page, or the failure text. The pointer stops at the overlay on
// top, which hands a long press to the sidebar.
Rectangle {
    id: root
    required property var controller
    color: root.controller.hasVideos ? "black" : "transparent"

    Loader {
        objectName: "youtubePage"
        anchors.fill: parent
        active: !root.controller.failed && root.controller.page !== null
        sourceComponent: GuardedWebView {
            id: web
            readonly property var player: root.controller.page
            backgroundColor: "black"
            settings.javascriptCanOpenWindows: false
            Component.onCompleted: web.loadHtml(web.player.html, web.player.baseUrl)
            onJavaScriptConsoleMessage: (level, message, lineNumber, sourceID) => web.player.pageMessage(message)
            onNewWindowRequested: request => {}

            Connections {
                target: web.player
                function onRunScript(requestId, script) { web.runJavaScript(script, result => web.player.scriptFinished(requestId, result)) }
            }
        }
    }

    Text {
        objectName: "youtubeNoVideos"
        visible: !root.controller.hasVideos
        anchors.centerIn: parent
        text: "No videos configured"
        color: "white"
    }

    Text {
        objectName: "youtubeFailure"
        visible: root.controller.failed
        anchors.centerIn: parent
        text: "Unable to load video content"
        color: "white"
    }

    MouseArea {
        objectName: "youtubeOverlay"
        enabled: root.controller.hasVideos
        anchors.fill: parent
        onPressed: root.controller.pointerPressed()
        onReleased: root.controller.pointerReleased()
        onCanceled: root.controller.pointerReleased()
    }
}
