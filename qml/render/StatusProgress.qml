import QtQuick
import Vitrana.Render

// A turning spinner of the given size.
StatusSpinner {
    id: spinner
    property real size: 36
    width: size
    height: size

    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: spinner.visible
    }
}
