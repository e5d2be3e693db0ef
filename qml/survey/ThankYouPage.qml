import QtQuick
import Vitrana.Survey

// The end of a pass: a check in a circle, the thank-you message and its subtitle. Takes no touch.
Item {
    id: root
    property SurveyFrameView view
    readonly property real unit: SurveyLook.scale(width, height)
    LayoutMirroring.enabled: SurveyLook.isRightToLeft(view.languageCode)
    LayoutMirroring.childrenInherit: true

    SurveyPageBackground {
        anchors.fill: parent
        style: root.view.backgroundStyle
        color: root.view.backgroundColor
        from: root.view.gradientFrom
        to: root.view.gradientTo
        angle: root.view.gradientAngle
        imageUrl: root.view.backgroundImage
    }
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 672 * root.unit)
        SurveyCheckCircle {
            objectName: "checkCircle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 128 * root.unit
            height: width
            color: root.view.primary
        }
        Item { width: 1; height: 40 * root.unit }
        Text {
            objectName: "thankYouText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.view.thankYouMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.view.primary
            font.family: SurveyLook.fontFamily(root.view.languageCode)
            font.pixelSize: 34 * root.unit
            font.weight: SurveyLook.headingWeight(root.view.languageCode)
            lineHeight: 1.38
        }
        Item { width: 1; height: 12 * root.unit }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.view.copy("thankYouSubtitle")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.view.labelColor
            font.family: SurveyLook.fontFamily(root.view.languageCode)
            font.pixelSize: 20 * root.unit
            lineHeight: 1.5
        }
    }
    SurveyLogo {
        anchors.fill: parent
        visible: root.view.hasLogo
        link: root.view.logoLink
        position: root.view.logoPosition
        logoHeight: SurveyLook.logoHeight(root.width, root.height)
    }
}
