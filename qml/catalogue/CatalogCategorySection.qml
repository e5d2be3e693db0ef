import QtQuick
import Vitrana.Catalogue

// One category: its heading in upper case, an optional line filling the rest of the heading's
// width, and its product cards one under the other. The catalogue decides every number.
Item {
    id: section

    property bool rtl: false
    property string fontFamily: ""
    property string heading: ""
    property real headingSize: 16
    property int headingWeight: 600
    property real letterSpacing: 0
    property real lineHeight: 0
    property color headingColor: "black"
    property bool showLine: false
    property string lineStyle: "solid"
    property real lineThickness: 1
    property color lineColor: "gray"
    property real lineGap: 0
    property real cardsGap: 0
    property real spaceBelow: 0
    readonly property alias cards: cards

    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    implicitHeight: headingText.height + cardsGap + cards.height + spaceBelow
    height: implicitHeight

    Text {
        id: headingText
        objectName: "sectionHeading"
        renderType: Text.NativeRendering
        anchors.left: parent.left
        width: Math.min(implicitWidth, section.width - (section.showLine ? section.lineGap : 0))
        text: section.heading
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        color: section.headingColor
        font.family: section.fontFamily
        font.pixelSize: section.headingSize
        font.weight: section.headingWeight
        font.letterSpacing: section.letterSpacing
        lineHeightMode: section.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
        lineHeight: section.lineHeight > 0 ? section.lineHeight * section.headingSize : 1
    }
    CatalogLine {
        objectName: "sectionLine"
        visible: section.showLine
        anchors.left: headingText.right
        anchors.leftMargin: section.lineGap
        anchors.right: parent.right
        anchors.verticalCenter: headingText.verticalCenter
        style: section.lineStyle
        thickness: section.lineThickness
        color: section.lineColor
    }
    Column {
        id: cards
        objectName: "sectionCards"
        y: headingText.height + section.cardsGap
        width: section.width
    }
}
