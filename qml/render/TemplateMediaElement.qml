import QtQuick
import Vitrana.Render

// A media element of a template: the picture, video or pages the controller chose, in its own slot.
Item {
    id: root
    required property TemplateMediaElement controller

    ContentSlot {
        objectName: "templateMediaSlot"
        anchors.fill: parent
        Component.onCompleted: root.controller.attachSlot(this)
    }
}
