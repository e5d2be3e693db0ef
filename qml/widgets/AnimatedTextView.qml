import QtQuick
import QtWebEngine
import Vitrana.Widgets

// One animated text: the page its canvas writes, in a web view that takes no input. Full screen, the
// pointer overlay above it runs the sidebar's long press.
Item {
    id: root

    required property AnimatedCanvas controller

    Binding {
        target: root.controller
        property: "viewSize"
        value: Qt.size(root.width, root.height)
    }

    GuardedWebView {
        id: web
        objectName: "animatedTextWeb"
        anchors.fill: parent
        backgroundColor: "transparent"
        // The page neither scrolls, zooms nor takes a tap; what lies below gets the pointer instead.
        enabled: false
        settings.javascriptEnabled: true
        settings.javascriptCanOpenWindows: false
        settings.showScrollBars: false

        Component.onCompleted: root.controller.attachWebView(web)
        onLoadingChanged: info => root.controller.pageLoadChanged(info.status)
        onNavigationRequested: request => root.controller.acceptNavigation(request.url, request.isMainFrame) ? request.accept() : request.reject()

        Connections {
            target: root.controller
            function onLoadPage(html) { web.loadHtml(html) }
        }
    }

    MouseArea {
        objectName: "animatedTextPointer"
        anchors.fill: parent
        enabled: root.controller.pointerOverlay
        visible: enabled
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onPressed: root.controller.pointerPressed()
        onReleased: root.controller.pointerReleased()
        onCanceled: root.controller.pointerReleased()
    }
}
