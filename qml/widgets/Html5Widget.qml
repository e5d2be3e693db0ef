import QtQuick
import QtQuick.Controls
import QtWebEngine
import Vitrana.Widgets

// An HTML box: the page in a guarded web view, scaled within the box, and the loading overlay over it.
// Html5WidgetRenderer decides what loads and what the page may do.
Rectangle {
    id: root

    required property Html5WidgetRenderer controller

    color: root.controller.background

    GuardedWebView {
        id: web
        objectName: "html5WebView"
        anchors.centerIn: parent
        width: root.width * root.controller.scaleFactor
        height: root.height * root.controller.scaleFactor
        bridge: root.controller.bridge
        backgroundColor: root.controller.transparentPage ? "transparent" : "white"
        activeFocusOnPress: root.controller.allowInteraction
        focus: false
        settings.javascriptEnabled: root.controller.scriptsEnabled
        settings.javascriptCanOpenWindows: root.controller.scriptsOpenWindows
        settings.playbackRequiresUserGesture: root.controller.mediaNeedsGesture
        settings.showScrollBars: root.controller.showScrollbars

        Component.onCompleted: root.controller.attachWebView(web)
        onLoadingChanged: info => root.controller.loadChanged(info.status, info.url, info.errorCode, info.errorString)
        onJavaScriptConsoleMessage: (level, message, line, source) => root.controller.consoleMessage(message, source)
        onNavigationRequested: request => root.controller.acceptNavigation(request.url, request.isMainFrame) ? request.accept() : request.reject()
        onNewWindowRequested: request => root.controller.newWindowRequested(request.requestedUrl)

        Connections {
            target: root.controller
            function onRunScript(script, world, ticket) { web.runJavaScript(script, world, result => root.controller.scriptFinished(ticket)) }
            function onOpenUrl(url) { web.url = url }
        }

        // Without interaction the page takes neither clicks nor wheel turns; the double tap is counted here.
        MouseArea {
            objectName: "html5InputShield"
            anchors.fill: parent
            enabled: !root.controller.allowInteraction
            visible: enabled
            hoverEnabled: true
            onClicked: root.controller.shieldClicked()
            onWheel: wheel => wheel.accepted = true
        }
    }

    Rectangle {
        objectName: "html5LoadingOverlay"
        anchors.fill: parent
        visible: root.controller.overlayVisible
        color: root.controller.background

        Column {
            anchors.centerIn: parent
            spacing: 12

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: parent.parent.visible
                palette.dark: root.controller.overlayInk
            }

            Text {
                objectName: "html5LoadingMessage"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.controller.loadingMessage
                textFormat: Text.PlainText
                color: root.controller.overlayInk
                font.pixelSize: 18
                font.weight: 700
            }
        }
    }
}
