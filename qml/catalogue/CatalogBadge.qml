import QtQuick
import Vitrana.Catalogue

// A featured or sold-out badge as the catalogue decided it: a box, an optional star and one line
// of plain text, mirrored for a right-to-left board.
Rectangle {
    id: badge

    property alias text: label.text
    property bool rtl: false
    property color foreground: "white"
    property color fill: "transparent"
    property color borderColor: "transparent"
    property real borderWidth: 0
    property bool star: false
    property real iconSize: 0
    property real iconGap: 0
    property real paddingStart: 0
    property real paddingEnd: 0
    property real paddingTop: 0
    property real paddingBottom: 0
    property real fontSize: 10
    property int fontWeight: 700
    property real letterSpacing: 0
    property real lineHeight: 0
    property string fontFamily: ""

    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    color: fill
    border.color: borderColor
    border.width: borderWidth
    implicitWidth: row.implicitWidth + paddingStart + paddingEnd
    implicitHeight: row.implicitHeight + paddingTop + paddingBottom
    width: implicitWidth
    height: implicitHeight

    Row {
        id: row
        anchors.left: parent.left
        anchors.leftMargin: badge.paddingStart
        y: badge.paddingTop
        spacing: badge.iconGap

        CatalogStar {
            objectName: "badgeStar"
            visible: badge.star
            width: badge.iconSize
            height: badge.iconSize
            color: badge.foreground
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            objectName: "badgeText"
            renderType: Text.NativeRendering
            textFormat: Text.PlainText
            color: badge.foreground
            font.family: badge.fontFamily !== "" ? badge.fontFamily : Qt.application.font.family
            font.pixelSize: badge.fontSize
            font.weight: badge.fontWeight
            font.letterSpacing: badge.letterSpacing
            lineHeightMode: badge.lineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
            lineHeight: badge.lineHeight > 0 ? badge.lineHeight * badge.fontSize : 1
        }
    }
}
