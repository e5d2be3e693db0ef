import QtQuick
import Vitrana.Catalogue

// A product in the text-only style: the name group, a dashed leader and the price on one line
// aligned at the bottom, then the description and the tag chips. Placed by start and end.
Item {
    id: card

    property bool rtl: false
    property string fontFamily: ""
    property real marginBelow: 0
    property bool star: false
    property real starSize: 0
    property real starLift: 0
    property color starColor: "orange"
    property real starGap: 0
    property string name: ""
    property real nameSize: 16
    property int nameWeight: 600
    property color nameColor: "black"
    property real nameMaxShare: 0.7
    property real badgeGap: 0
    property real soldOutLift: 0
    property color leaderColor: "orange"
    property real leaderOpacity: 0.55
    property real leaderLift: 0
    property real priceGap: 0
    property bool hasDescription: false
    property string description: ""
    property real descriptionSize: 12
    property color descriptionColor: "gray"
    property real descriptionGap: 0
    property bool hasChips: false
    property real chipsGap: 0
    readonly property alias badges: badges
    readonly property alias chips: chips
    readonly property alias priceHolder: priceHolder

    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
    width: parent ? parent.width : implicitWidth
    implicitHeight: mainLine.height + descriptionText.height + (hasChips ? chipsGap + chips.height : 0) + marginBelow
    height: implicitHeight

    Item {
        id: mainLine
        objectName: "cardMainLine"
        width: card.width
        height: Math.max(nameGroup.height, priceHolder.height)

        Item {
            id: nameGroup
            objectName: "cardNameGroup"
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            readonly property real starPart: card.star ? card.starSize + card.starGap : 0
            readonly property real badgePart: badges.implicitWidth > 0 ? card.badgeGap + badges.implicitWidth : 0
            width: starPart + nameText.width + badgePart
            height: Math.max(card.star ? card.starSize + card.starLift : 0, nameText.height,
                             badges.implicitWidth > 0 ? badges.height + card.soldOutLift : 0)

            CatalogStar {
                objectName: "cardStar"
                visible: card.star
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.bottomMargin: card.starLift
                width: card.starSize
                height: card.starSize
                color: card.starColor
            }
            Text {
                id: nameText
                objectName: "cardName"
                renderType: Text.NativeRendering
                anchors.left: parent.left
                anchors.leftMargin: nameGroup.starPart
                anchors.bottom: parent.bottom
                width: Math.min(implicitWidth, card.width * card.nameMaxShare - nameGroup.starPart - nameGroup.badgePart)
                text: card.name
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                color: card.nameColor
                font.family: card.fontFamily
                font.pixelSize: card.nameSize
                font.weight: card.nameWeight
            }
            CatalogFlow {
                id: badges
                objectName: "cardBadges"
                anchors.left: nameText.right
                anchors.leftMargin: card.badgeGap
                anchors.bottom: parent.bottom
                anchors.bottomMargin: card.soldOutLift
                rtl: card.rtl
                spacing: card.badgeGap
            }
        }
        CatalogDashedLeader {
            objectName: "cardLeader"
            anchors.left: nameGroup.right
            anchors.leftMargin: card.priceGap
            anchors.right: priceHolder.left
            anchors.rightMargin: card.priceGap
            anchors.bottom: parent.bottom
            anchors.bottomMargin: card.leaderLift
            height: 1
            color: card.leaderColor
            opacity: card.leaderOpacity
        }
        Item {
            id: priceHolder
            objectName: "cardPrice"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    Text {
        id: descriptionText
        objectName: "cardDescription"
        renderType: Text.NativeRendering
        anchors.top: mainLine.bottom
        width: card.width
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
    }
    CatalogRotatingSlot {
        id: chips
        objectName: "cardChips"
        visible: card.hasChips
        anchors.top: descriptionText.bottom
        anchors.topMargin: card.chipsGap
        width: card.width
        height: implicitHeight
        rtl: card.rtl
        fillWidth: true
    }
}
