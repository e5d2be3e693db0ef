import QtQuick
import Vitrana.Render
import Vitrana.Schedule

// A schedule item's media full size on a white page; the controller picks the child for this slot.
Rectangle {
    id: root
    required property ScheduleMediaView controller
    readonly property bool covered: Array.prototype.some.call(childSlot.children, child => child.surfaceDirect === true)
    color: covered ? "transparent" : "white"

    ContentSlot {
        id: childSlot
        objectName: "scheduleMediaSlot"
        anchors.fill: parent
        Component.onCompleted: root.controller.attachSlot(this)
    }
}
