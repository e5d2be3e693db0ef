import QtQuick

// The theme's footer note beside the page counter, on one line.
Text {
    id: note
    renderType: Text.NativeRendering

    property string fontFamily: ""
    property real size: 12
    property int weight: 500
    property real spacing: 0

    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignLeft
    wrapMode: Text.NoWrap
    font.family: fontFamily
    font.pixelSize: size
    font.weight: weight
    font.letterSpacing: spacing
    lineHeightMode: Text.FixedHeight
    lineHeight: size
}
