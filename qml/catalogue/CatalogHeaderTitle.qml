import QtQuick
import Vitrana.Catalogue

// The header's title block: the title, the tagline under it and, in some arrangements, the rule.
// Centred or at the start edge; the catalogue decides every size.
Item {
    id: block

    property string fontFamily: ""
    property bool centered: false
    property bool singleLine: false
    property string title: ""
    property real titleSize: 32
    property int titleWeight: 700
    property real titleLetterSpacing: 0
    property real titleLineHeight: 1
    property color titleColor: "black"
    property bool hasTagline: false
    property string tagline: ""
    property real taglineGap: 0
    property real taglineSize: 11
    property int taglineWeight: 500
    property real taglineLetterSpacing: 0
    property real taglineLineHeight: 1
    property color taglineColor: "gray"
    property bool hasRule: false
    property string ruleStyle: "solid"
    property real ruleThickness: 1
    property color ruleColor: "gray"
    property real ruleGapAbove: 0
    property real ruleGapBelow: 0
    // The logo-and-title box: a line along its start edge, a start padding and its content
    // centred in a least height.
    property bool hasStartLine: false
    property color startLineColor: "gray"
    property real startPadding: 0

    implicitWidth: Math.max(titleText.implicitWidth, hasTagline ? taglineText.implicitWidth : 0) + startPadding
    implicitHeight: content.height

    Rectangle {
        objectName: "headerStartLine"
        visible: block.hasStartLine
        anchors.left: parent.left
        width: 1
        height: block.height
        color: block.startLineColor
    }
    Item {
        id: content
        anchors.left: parent.left
        anchors.leftMargin: block.startPadding
        y: Math.max(0, (block.height - height) / 2)
        width: block.width - block.startPadding
        height: titleText.height + taglineText.height + (block.hasRule ? block.ruleGapAbove + rule.height + block.ruleGapBelow : 0)

        Text {
            id: titleText
            objectName: "headerTitle"
            renderType: Text.NativeRendering
            width: content.width
            text: block.title
            textFormat: Text.PlainText
            horizontalAlignment: block.centered ? Text.AlignHCenter : Text.AlignLeft
            wrapMode: block.singleLine ? Text.NoWrap : Text.Wrap
            elide: block.singleLine ? Text.ElideRight : Text.ElideNone
            maximumLineCount: block.singleLine ? 1 : 10000
            color: block.titleColor
            font.family: block.fontFamily
            font.pixelSize: block.titleSize
            font.weight: block.titleWeight
            font.letterSpacing: block.titleLetterSpacing
            lineHeightMode: Text.FixedHeight
            lineHeight: block.titleLineHeight * block.titleSize
        }
        Text {
            id: taglineText
            objectName: "headerTagline"
            renderType: Text.NativeRendering
            anchors.top: titleText.bottom
            width: content.width
            height: block.hasTagline ? implicitHeight : 0
            visible: block.hasTagline
            topPadding: block.taglineGap
            text: block.tagline
            textFormat: Text.PlainText
            horizontalAlignment: block.centered ? Text.AlignHCenter : Text.AlignLeft
            wrapMode: Text.Wrap
            color: block.taglineColor
            font.family: block.fontFamily
            font.pixelSize: block.taglineSize
            font.weight: block.taglineWeight
            font.letterSpacing: block.taglineLetterSpacing
            lineHeightMode: Text.FixedHeight
            lineHeight: block.taglineLineHeight * block.taglineSize
        }
        CatalogLine {
            id: rule
            objectName: "headerRule"
            visible: block.hasRule
            anchors.top: taglineText.bottom
            anchors.topMargin: block.ruleGapAbove
            width: content.width
            style: block.ruleStyle
            thickness: block.ruleThickness
            color: block.ruleColor
        }
    }
}
