import QtQuick
import Vitrana.Schedule

// A schedule: black while nothing is chosen; the chosen item, or the rotation, on the base layer;
// a fresh view of the item fading in on the upper layer when a pass needs one.
Rectangle {
    id: root
    required property ScheduleWidget controller
    color: "black"

    PlaylistLayers {
        id: layers
        anchors.fill: parent
        controller: root.controller.fade
        Component.onCompleted: root.controller.attachLayers(layers)
    }
}
