import QtQuick
import Vitrana.Render

// One media item full size; the controller picks the child and shows it in this slot.
Item {
    id: root
    required property MediaView controller

    ContentSlot {
        objectName: "mediaChildSlot"
        anchors.fill: parent
        Component.onCompleted: root.controller.attachSlot(this)
    }
}
