import QtQuick
import Vitrana.Catalogue

// A product as an image-grid tile: the photo over the free height with its badges at the top
// corners, then the name and price line, the description and the tag chips. Placed by start and
// end; the catalogue fills the photo, badge, chip and price holders.
Rectangle {
    id: tile

    property bool rtl: false
    property string fontFamily: ""
    property color surface: "white"
    property color outlineColor: "transparent"
    property real outlineWidth: 0
    property real cornerRadius: 0
    property real badgeInset: 0
    property real paddingH: 0
    property real paddingV: 0
    property string name: ""
    property real nameSize: 22
    property int nameWeight: 600
    property real nameLineHeight: 1.25
    property color nameColor: "black"
    property real priceGap: 0
    property bool hasDescription: false
    property string description: ""
    property real descriptionSize: 16
    property real descriptionLineHeight: 1.34
    property color descriptionColor: "gray"
    property real descriptionGap: 0
    property bool hasChips: false
    property real chipsGap: 0
    readonly property alias photos: photos
    readonly property alias startBadges: startBadges
    readonly property alias endBadges: endBadges
    readonly property alias chips: chips
    readonly property alias priceHolder: priceHolder

    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    color: surface
    radius: cornerRadius
    border.color: outlineColor
    border.width: outlineWidth

    CatalogRotatingSlot {
        id: photos
        objectName: "tilePhoto"
        width: tile.width
        height: Math.max(0, tile.height - textBlock.height)
        fillWidth: true
        fillHeight: true
    }
    Item {
        id: startBadges
        objectName: "tileStartBadges"
        anchors.left: parent.left
        anchors.leftMargin: tile.badgeInset
        y: tile.badgeInset
        width: childrenRect.width
        height: childrenRect.height
    }
    Item {
        id: endBadges
        objectName: "tileEndBadges"
        anchors.right: parent.right
        anchors.rightMargin: tile.badgeInset
        y: tile.badgeInset
        width: childrenRect.width
        height: childrenRect.height
    }
    Item {
        id: textBlock
        objectName: "tileText"
        anchors.bottom: parent.bottom
        width: tile.width
        height: nameLine.height + descriptionText.height + (tile.hasChips ? tile.chipsGap + chips.height : 0)
                + 2 * tile.paddingV

        Item {
            id: nameLine
            anchors.left: parent.left
            anchors.leftMargin: tile.paddingH
            anchors.right: parent.right
            anchors.rightMargin: tile.paddingH
            y: tile.paddingV
            height: Math.max(nameText.height, priceHolder.height)
            Text {
                id: nameText
                objectName: "cardName"
                renderType: Text.NativeRendering
                anchors.left: parent.left
                anchors.right: priceHolder.left
                anchors.rightMargin: tile.priceGap
                anchors.verticalCenter: parent.verticalCenter
                text: tile.name
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                maximumLineCount: 1
                color: tile.nameColor
                font.family: tile.fontFamily
                font.pixelSize: tile.nameSize
                font.weight: tile.nameWeight
                lineHeightMode: Text.FixedHeight
                lineHeight: tile.nameLineHeight * tile.nameSize
            }
            Item {
                id: priceHolder
                objectName: "cardPrice"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: childrenRect.width
                height: childrenRect.height
            }
        }
        Text {
            id: descriptionText
            objectName: "cardDescription"
            renderType: Text.NativeRendering
            anchors.top: nameLine.bottom
            anchors.left: nameLine.left
            anchors.right: nameLine.right
            height: tile.hasDescription ? implicitHeight : 0
            visible: tile.hasDescription
            topPadding: tile.descriptionGap
            text: tile.description
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            elide: Text.ElideRight
            maximumLineCount: 1
            color: tile.descriptionColor
            font.family: tile.fontFamily
            font.pixelSize: tile.descriptionSize
            lineHeightMode: Text.FixedHeight
            lineHeight: tile.descriptionLineHeight * tile.descriptionSize
        }
        CatalogRotatingSlot {
            id: chips
            objectName: "cardChips"
            visible: tile.hasChips
            anchors.top: descriptionText.bottom
            anchors.topMargin: tile.chipsGap
            anchors.left: nameLine.left
            anchors.right: nameLine.right
            height: implicitHeight
            rtl: tile.rtl
            fillWidth: true
        }
    }
}
