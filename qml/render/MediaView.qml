import QtQuick
import Vitrana.Render

// One media item full size on a white page; the controller picks the child and shows it in this slot.
// A video drawn straight into the window covers the page whole, so the page then paints nothing
// (a whole-window fill under it costs as much as the picture in software GL).
Rectangle {
    id: root
    required property MediaView controller
    readonly property bool covered: Array.prototype.some.call(childSlot.children, child => child.surfaceDirect === true)
    color: covered ? "transparent" : "white"

    ContentSlot {
        id: childSlot
        objectName: "mediaChildSlot"
        anchors.fill: parent
        Component.onCompleted: root.controller.attachSlot(this)
    }
}
