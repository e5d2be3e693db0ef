import QtQuick
import Vitrana.Render
import Vitrana.Schedule

// A playlist's media item full size; the controller picks the child for this slot.
Item {
    id: root
    required property PlaylistMediaView controller

    ContentSlot {
        id: childSlot
        objectName: "playlistMediaSlot"
        anchors.fill: parent
        Component.onCompleted: root.controller.attachSlot(this)
    }
}
