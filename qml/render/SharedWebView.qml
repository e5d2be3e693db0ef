import QtQuick
import QtWebEngine
import Vitrana.Media
import Vitrana.Render
import Vitrana.Widgets

// A web page: full screen on a white page, or as a box placed on a canvas. The controller decides
// what it opens, reloads and scrolls; here the web view only reports and obeys.
Rectangle {
    id: root

    required property SharedWebViewController controller

    color: root.controller.canvasForm ? "transparent" : "white"
    focus: false

    Binding {
        target: root.controller
        property: "viewSize"
        value: Qt.size(root.width, root.height)
    }

    // The element's entrance, exit or attention effect acts on the turned, mirrored box as a whole.
    AnimatedElement {
        objectName: "webAnimation"
        x: root.controller.box.x
        y: root.controller.box.y
        width: root.controller.box.width
        height: root.controller.box.height
        Component.onCompleted: root.controller.attachAnimation(this)

        Item {
            id: box
            objectName: "webBox"
            anchors.fill: parent
            transform: Matrix4x4 { matrix: root.controller.boxTransform }
            layer.enabled: root.controller.canvasForm
            focus: false

            Rectangle {
                anchors.fill: parent
                color: "white"
            }

            GuardedWebView {
                id: web
                objectName: "webView"
                anchors.fill: parent
                backgroundColor: "white"
                // Pages read clicks only while they hold focus; a page without interaction never takes it.
                activeFocusOnPress: root.controller.allowInteraction
                focus: false
                settings.javascriptEnabled: true
                settings.javascriptCanOpenWindows: false

                Component.onCompleted: root.controller.attachWebView(web)
                onLoadingChanged: info => root.controller.pageLoadChanged(info.status, info.url, info.errorString)
                onRenderProcessTerminated: (status, exitCode) => root.controller.renderProcessEnded(status, exitCode)
                onNavigationRequested: request => root.controller.acceptNavigation(request.url, request.isMainFrame) ? request.accept() : request.reject()
                onNewWindowRequested: request => root.controller.newWindowRefused(request.requestedUrl)

                Connections {
                    target: root.controller
                    function onRunScript(script) { web.runJavaScript(script, result => root.controller.scriptFinished(result)) }
                    function onProbePaint(script, world) { web.runJavaScript(script, world, result => root.controller.paintProbeFinished(result)) }
                }
            }

            // Without interaction, taps, drags and wheel turns stop here.
            MouseArea {
                objectName: "inputShield"
                anchors.fill: parent
                enabled: !root.controller.allowInteraction
                visible: enabled
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
                preventStealing: true
                onWheel: wheel => wheel.accepted = true
            }

            MultiPointTouchArea {
                anchors.fill: parent
                enabled: !root.controller.allowInteraction
                visible: enabled
            }

            QrOverlay {
                controller: root.controller
            }
        }
    }
}
