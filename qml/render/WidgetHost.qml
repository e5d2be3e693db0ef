import QtQuick
import Vitrana.Render

// A widget on its page: the page colour behind the view the widget dispatch chose.
Rectangle {
    id: root
    required property WidgetHost controller
    color: root.controller.page

    ContentSlot {
        objectName: "widgetContentSlot"
        anchors.fill: parent
        Component.onCompleted: root.controller.attachSlot(this)
    }
}
