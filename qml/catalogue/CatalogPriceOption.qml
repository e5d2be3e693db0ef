import QtQuick

// One price option: its label (or number) directly followed by its amount, the amount one
// isolated left-to-right run with the currency symbol so that it reads the same on a right-to-left
// board.
Item {
    id: option

    property string fontFamily: ""
    property string label: ""
    property real labelSize: 10
    property int labelWeight: 500
    property color labelColor: "black"
    property string amount: ""
    property real amountSize: 14
    property int amountWeight: 700
    property color amountColor: "black"
    property bool struck: false
    property real lineHeight: 1

    implicitWidth: labelText.width + amountText.width
    implicitHeight: Math.max(amountText.height, labelText.height)
    width: implicitWidth
    height: implicitHeight

    Text {
        id: labelText
        objectName: "priceLabel"
        renderType: Text.NativeRendering
        anchors.left: parent.left
        anchors.baseline: amountText.baseline
        width: option.label === "" ? 0 : implicitWidth
        visible: option.label !== ""
        text: option.label
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        color: option.labelColor
        font.family: option.fontFamily
        font.pixelSize: option.labelSize
        font.weight: option.labelWeight
        lineHeightMode: option.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
        lineHeight: option.lineHeight > 0 ? option.lineHeight * option.labelSize : 1
    }
    Text {
        id: amountText
        objectName: "priceAmount"
        renderType: Text.NativeRendering
        anchors.left: labelText.right
        anchors.bottom: parent.bottom
        text: option.amount
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        color: option.amountColor
        font.family: option.fontFamily
        font.pixelSize: option.amountSize
        font.weight: option.amountWeight
        font.strikeout: option.struck
        lineHeightMode: option.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
        lineHeight: option.lineHeight > 0 ? option.lineHeight * option.amountSize : 1
    }
}
