import QtQuick
import Vitrana.Render

// Document pages of a template: a spinner until the first page list arrives, then the pages.
Item {
    id: root
    required property TemplatePdfElement controller

    ContentSlot {
        objectName: "templatePdfSlot"
        anchors.fill: parent
        Component.onCompleted: root.controller.attachSlot(this)
    }

    StatusProgress {
        objectName: "templatePdfProgress"
        anchors.centerIn: parent
        visible: root.controller.waiting
    }
}
