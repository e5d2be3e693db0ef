import QtQuick

// A white card: the icon and title in the accent colour, then its content 16 below.
Rectangle {
    id: section

    property string title: ""
    property string glyph: ""
    property real titleSize: 16
    property color accent: "#273272"
    default property alias content: body.data

    width: parent ? parent.width : 0
    height: column.implicitHeight + 32
    radius: 16
    color: "white"
    border.color: "#E6E6EC"

    Column {
        id: column
        x: 16
        y: 16
        width: section.width - 32
        spacing: 16
        Row {
            spacing: 8
            width: parent.width
            Text { textFormat: Text.PlainText; text: section.glyph; color: section.accent; font.pixelSize: section.titleSize }
            Text {
                textFormat: Text.PlainText
                text: section.title
                font.bold: true
                font.pixelSize: section.titleSize
                color: "#1A1A1A"
                elide: Text.ElideRight
                width: parent.width - 40
            }
        }
        Column {
            id: body
            width: parent.width
            spacing: 12
        }
    }
}
