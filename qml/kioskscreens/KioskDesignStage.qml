import QtQuick
import Vitrana.Kioskscreens

// The queue kiosk: the stage with its backdrop and canvas, the screens placed into the canvas by the
// controller. A finger anywhere keeps the visitor's session alive and still reaches the screen.
KioskStage {
    id: stage
    required property KioskDesignView controller

    background: controller.background
    rightToLeft: controller.rightToLeft
    onLandscapeChanged: controller.setLandscape(landscape)
    Component.onCompleted: controller.attach(stage.canvas, landscape)
    onTouched: controller.touch()
}
