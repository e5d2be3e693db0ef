import QtQuick
import Vitrana.Render

// Stands where a view of a type that no library offers yet would go: names what is assigned.
Rectangle {
    id: root
    required property ContentPlaceholder controller
    color: "#101418"

    Column {
        anchors.centerIn: parent
        width: parent.width * 0.8
        spacing: 12

        Text {
            objectName: "contentObjectType"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: root.controller.objectType
            color: "white"
            font.pixelSize: 32
        }
        Text {
            objectName: "contentName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: root.controller.name
            color: "#C8CDD2"
            font.pixelSize: 20
            elide: Text.ElideRight
        }
    }
}
