import QtQuick

// Stands where the object-type views go: names what is assigned and where its media plays from.
Rectangle {
    id: slot
    color: "#101418"

    property string objectType: ""
    property string name: ""
    property string source: ""
    property int generation: 0

    Column {
        anchors.centerIn: parent
        width: parent.width * 0.8
        spacing: 12

        Text {
            objectName: "contentObjectType"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: slot.objectType
            color: "white"
            font.pixelSize: 32
        }
        Text {
            objectName: "contentName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: slot.name
            color: "#C8CDD2"
            font.pixelSize: 20
            elide: Text.ElideRight
        }
        Text {
            objectName: "contentSource"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            text: slot.source
            color: "#7C858E"
            font.pixelSize: 14
            elide: Text.ElideMiddle
        }
    }
}
