import QtQuick
import Vitrana.Survey

// The back button at the top of a page, on the side the logo leaves free; its chevron points outwards.
Item {
    id: root
    property string languageCode: "en"
    property color tint: "#333333"
    property bool hasBack: false
    property bool hasLogo: false
    property string logoPosition: "topCenter"
    property string label
    readonly property real unit: SurveyLook.scale(width, height)
    readonly property real labelSize: SurveyLook.clamp(18 * unit, 15, 28)
    readonly property bool onLeft: SurveyLook.backIsOnLeft(SurveyLook.isRightToLeft(languageCode), hasLogo, logoPosition)
    readonly property real inset: SurveyLook.backButtonInset(width, height)
    signal back

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Item {
        id: button
        objectName: "backButton"
        visible: root.hasBack
        x: root.onLeft ? root.inset : root.width - width - root.inset
        y: SurveyLook.backButtonTop(root.width, root.height, root.hasLogo, root.logoPosition)
        height: SurveyLook.backButtonHeight(root.width, root.height)
        width: row.implicitWidth + 24
        Rectangle { anchors.fill: parent; radius: 16; color: root.tint; opacity: tap.pressed ? 0.12 : 0 }
        Row {
            id: row
            anchors.centerIn: parent
            layoutDirection: root.onLeft ? Qt.LeftToRight : Qt.RightToLeft
            SurveyIcon {
                objectName: "backChevron"
                anchors.verticalCenter: parent.verticalCenter
                glyph: root.onLeft ? "chevronLeft" : "chevronRight"
                size: 1.4 * root.labelSize
                width: size
                height: size
                color: root.tint
            }
            Text {
                objectName: "backLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: root.label
                textFormat: Text.PlainText
                color: root.tint
                font.family: SurveyLook.fontFamily(root.languageCode)
                font.pixelSize: root.labelSize
                font.weight: 600
                lineHeight: 1.55
            }
        }
        TapHandler { id: tap; onTapped: root.back() }
    }
}
