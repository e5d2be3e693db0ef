import QtQuick
import Vitrana.Catalogue

// A lone image-grid product drawn large: the photo over three parts of the width with its badges,
// a gap, and a text column with its content at the bottom. Inside a featured frame when decorated.
Item {
    id: hero

    property bool rtl: false
    property string fontFamily: ""
    property color frameFill: "transparent"
    property color frameBorder: "transparent"
    property real frameBorderWidth: 0
    property real cornerRadius: 0
    property real framePadding: 0
    property real photoGap: 0
    property real badgeInset: 0
    property string name: ""
    property color nameColor: "black"
    property bool nameStruck: false
    property real priceGap: 12
    property bool hasDescription: false
    property string description: ""
    property color descriptionColor: "gray"
    property real descriptionGap: 10
    property bool hasChips: false
    property real chipsGap: 10
    readonly property alias photos: photos
    readonly property alias startBadges: startBadges
    readonly property alias endBadges: endBadges
    readonly property alias chips: chips
    readonly property alias priceHolder: priceHolder

    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true

    Rectangle {
        objectName: "heroFrame"
        anchors.fill: parent
        color: hero.frameFill
        border.color: hero.frameBorder
        border.width: hero.frameBorderWidth
        radius: hero.cornerRadius
    }
    Item {
        id: row
        anchors.fill: parent
        anchors.margins: hero.framePadding

        CatalogRotatingSlot {
            id: photos
            objectName: "heroPhoto"
            anchors.left: parent.left
            width: Math.max(0, (row.width - hero.photoGap) * 3 / 4)
            height: row.height
            fillWidth: true
            fillHeight: true
        }
        Item {
            id: startBadges
            objectName: "heroStartBadges"
            anchors.left: photos.left
            anchors.leftMargin: hero.badgeInset
            y: hero.badgeInset
            width: childrenRect.width
            height: childrenRect.height
        }
        Item {
            id: endBadges
            objectName: "heroEndBadges"
            anchors.right: photos.right
            anchors.rightMargin: hero.badgeInset
            y: hero.badgeInset
            width: childrenRect.width
            height: childrenRect.height
        }
        Item {
            id: column
            objectName: "heroText"
            anchors.right: parent.right
            width: Math.max(0, (row.width - hero.photoGap) / 4)
            height: row.height

            Item {
                id: content
                width: column.width
                y: column.height - height
                height: nameText.height + hero.priceGap + priceHolder.height + descriptionText.height
                        + (hero.hasChips ? hero.chipsGap + chips.height : 0)

                Text {
                    id: nameText
                    objectName: "cardName"
                    renderType: Text.NativeRendering
                    width: content.width
                    text: hero.name
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    color: hero.nameColor
                    font.family: hero.fontFamily
                    font.pixelSize: 40
                    font.weight: 600
                    font.strikeout: hero.nameStruck
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 1.1 * 40
                }
                Item {
                    id: priceHolder
                    objectName: "cardPrice"
                    anchors.top: nameText.bottom
                    anchors.topMargin: hero.priceGap
                    anchors.left: parent.left
                    width: content.width
                    height: childrenRect.height
                }
                Text {
                    id: descriptionText
                    objectName: "cardDescription"
                    renderType: Text.NativeRendering
                    anchors.top: priceHolder.bottom
                    width: content.width
                    height: hero.hasDescription ? implicitHeight : 0
                    visible: hero.hasDescription
                    topPadding: hero.descriptionGap
                    text: hero.description
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    color: hero.descriptionColor
                    font.family: hero.fontFamily
                    font.pixelSize: 18
                }
                CatalogRotatingSlot {
                    id: chips
                    objectName: "cardChips"
                    visible: hero.hasChips
                    anchors.top: descriptionText.bottom
                    anchors.topMargin: hero.chipsGap
                    width: content.width
                    height: implicitHeight
                    rtl: hero.rtl
                    fillWidth: true
                }
            }
        }
    }
}
