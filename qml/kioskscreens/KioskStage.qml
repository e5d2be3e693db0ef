import QtQuick
import Vitrana.Kioskscreens

// The kiosk's space: the backdrop over all of it and the fixed canvas scaled into it, centred, laid out in
// the language's direction. Screens go into the canvas.
Item {
    id: stage

    property string background: "{}"
    property bool rightToLeft: false
    default property alias content: canvas.data
    readonly property alias landscape: placement.landscape
    readonly property alias canvasScale: placement.canvasScale
    readonly property Item canvas: canvas

    // A finger or pointer went down anywhere on the stage, the bars beside the canvas included.
    signal touched()

    GlowBackdrop {
        anchors.fill: parent
        background: stage.background
    }

    KioskCanvas {
        id: placement
        anchors.fill: parent
        content: canvas
    }

    Item {
        id: canvas
        x: placement.canvasX
        y: placement.canvasY
        width: placement.canvasWidth
        height: placement.canvasHeight
        scale: placement.canvasScale
        transformOrigin: Item.TopLeft
        clip: true
        LayoutMirroring.enabled: stage.rightToLeft
        LayoutMirroring.childrenInherit: true
    }

    // Passive: the press still reaches whatever lies under it.
    PointHandler {
        onActiveChanged: if (active) stage.touched()
    }
}
