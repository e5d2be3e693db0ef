import QtQuick
import Vitrana.Catalogue

// A product in the with-images style: a boxed row of thumbnail, texts and price, placed by start
// and end. The catalogue fills the thumbnail, badge, chip and price holders.
Item {
    id: card

    property bool rtl: false
    property string fontFamily: ""
    property real padding: 0
    property real marginBelow: 0
    property color boxFill: "transparent"
    property color boxBorder: "transparent"
    property real boxBorderWidth: 0
    property real radius: 0
    property bool hasThumbnail: false
    property real thumbnailSide: 0
    property real thumbnailGap: 0
    property string name: ""
    property real nameSize: 14
    property int nameWeight: 600
    property real nameLineHeight: 0
    property color nameColor: "black"
    property real badgeGap: 0
    property bool hasDescription: false
    property string description: ""
    property real descriptionSize: 11
    property real descriptionLineHeight: 0
    property color descriptionColor: "gray"
    property real descriptionGap: 0
    property bool hasChips: false
    property real chipsGap: 0
    property real priceGap: 0
    readonly property alias thumbnails: thumbnails
    readonly property alias badges: badges
    readonly property alias chips: chips
    readonly property alias priceHolder: priceHolder

    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    width: parent ? parent.width : implicitWidth
    implicitHeight: box.height + marginBelow
    height: implicitHeight

    Rectangle {
        id: box
        objectName: "cardBox"
        width: card.width
        height: Math.max(card.hasThumbnail ? thumbnails.height : 0, texts.height, priceHolder.height) + 2 * card.padding
        color: card.boxFill
        border.color: card.boxBorder
        border.width: card.boxBorderWidth
        radius: card.radius

        CatalogRotatingSlot {
            id: thumbnails
            objectName: "cardThumbnail"
            visible: card.hasThumbnail
            anchors.left: parent.left
            anchors.leftMargin: card.padding
            y: card.padding
            width: card.thumbnailSide
            height: card.thumbnailSide
            fillWidth: true
            fillHeight: true
        }
        Item {
            id: texts
            objectName: "cardTexts"
            anchors.left: card.hasThumbnail ? thumbnails.right : parent.left
            anchors.leftMargin: card.hasThumbnail ? card.thumbnailGap : card.padding
            anchors.right: priceHolder.left
            anchors.rightMargin: card.priceGap
            y: card.padding
            height: nameLine.height + descriptionText.height + (card.hasChips ? card.chipsGap + chips.height : 0)

            Item {
                id: nameLine
                width: parent.width
                height: Math.max(nameText.height, badges.height)
                Text {
                    id: nameText
                    objectName: "cardName"
                    renderType: Text.NativeRendering
                    anchors.left: parent.left
                    width: Math.min(implicitWidth, nameLine.width - (badges.implicitWidth > 0 ? badges.implicitWidth + card.badgeGap : 0))
                    text: card.name
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    color: card.nameColor
                    font.family: card.fontFamily
                    font.pixelSize: card.nameSize
                    font.weight: card.nameWeight
                    lineHeightMode: card.nameLineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
                    lineHeight: card.nameLineHeight > 0 ? card.nameLineHeight * card.nameSize : 1
                }
                CatalogFlow {
                    id: badges
                    objectName: "cardBadges"
                    anchors.left: nameText.right
                    anchors.leftMargin: card.badgeGap
                    anchors.verticalCenter: nameText.verticalCenter
                    rtl: card.rtl
                    spacing: card.badgeGap
                }
            }
            Text {
                id: descriptionText
                objectName: "cardDescription"
                renderType: Text.NativeRendering
                anchors.top: nameLine.bottom
                width: parent.width
                height: card.hasDescription ? implicitHeight : 0
                visible: card.hasDescription
                topPadding: card.descriptionGap
                text: card.description
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: card.descriptionColor
                font.family: card.fontFamily
                font.pixelSize: card.descriptionSize
                lineHeightMode: card.descriptionLineHeight > 0 ? Text.FixedHeight : Text.ProportionalHeight
                lineHeight: card.descriptionLineHeight > 0 ? card.descriptionLineHeight * card.descriptionSize : 1
            }
            CatalogRotatingSlot {
                id: chips
                objectName: "cardChips"
                visible: card.hasChips
                anchors.top: descriptionText.bottom
                anchors.topMargin: card.chipsGap
                width: parent.width
                height: implicitHeight
                rtl: card.rtl
                fillWidth: true
            }
        }
        Item {
            id: priceHolder
            objectName: "cardPrice"
            anchors.right: parent.right
            anchors.rightMargin: card.padding
            y: card.padding
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
