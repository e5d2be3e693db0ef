import QtQuick
import Vitrana.Render

// A queue hall or desk screen: the controller shows the design for the desk's state in this slot.
Rectangle {
    id: root
    required property QueueScreenView controller
    color: "black"

    ContentSlot {
        objectName: "queueDesignSlot"
        anchors.fill: parent
        Component.onCompleted: root.controller.attachSlot(this)
    }
}
