import QtQuick
import Vitrana.Render

// A data table filling its box; the controller places the table it made into it.
Item {
    id: root
    required property TableHost controller

    Item {
        objectName: "tableBox"
        anchors.fill: parent
        Component.onCompleted: root.controller.attachBox(this)
    }
}
