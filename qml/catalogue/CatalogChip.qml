import QtQuick

// A tag chip as the catalogue decided it: a box and one line of plain text.
Rectangle {
    id: chip

    property alias text: label.text
    property bool rtl: false
    property color foreground: "black"
    property color fill: "transparent"
    property color borderColor: "transparent"
    property real borderWidth: 0
    property real paddingStart: 0
    property real paddingEnd: 0
    property real paddingTop: 0
    property real paddingBottom: 0
    property real fontSize: 10
    property int fontWeight: 500
    property real lineHeight: 0
    property string fontFamily: ""

    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    color: fill
    border.color: borderColor
    border.width: borderWidth
    implicitWidth: label.implicitWidth + paddingStart + paddingEnd
    implicitHeight: label.implicitHeight + paddingTop + paddingBottom
    width: implicitWidth
    height: implicitHeight

    Text {
        id: label
        objectName: "chipText"
        renderType: Text.NativeRendering
        anchors.left: parent.left
        anchors.leftMargin: chip.paddingStart
        y: chip.paddingTop
        textFormat: Text.PlainText
        color: chip.foreground
        font.family: chip.fontFamily !== "" ? chip.fontFamily : Qt.application.font.family
        font.pixelSize: chip.fontSize
        font.weight: chip.fontWeight
        lineHeightMode: chip.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
        lineHeight: chip.lineHeight > 0 ? chip.lineHeight * chip.fontSize : 1
    }
}
