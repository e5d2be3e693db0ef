import QtQuick
import Vitrana.Survey

// Arabic or English, always both, whatever languages the survey names.
Item {
    id: root
    property SurveyFrameView view
    readonly property real unit: SurveyLook.scale(width, height)
    readonly property real factor: view.questionFactor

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
        width: parent.width - 80
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.view.copy("chooseLanguage", "ar")
            textFormat: Text.PlainText
            color: root.view.primary
            font.family: SurveyLook.fontFamily("ar")
            font.pixelSize: 36 * root.unit * root.factor
            font.weight: 400
            lineHeight: 1.15
        }
        Item { width: 1; height: 4 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.view.copy("chooseLanguage", "en")
            textFormat: Text.PlainText
            color: root.view.primary
            font.family: SurveyLook.fontFamily("en")
            font.pixelSize: 30 * root.unit * root.factor
            font.weight: 600
            lineHeight: 1.15
        }
        Item { width: 1; height: 46 * root.unit }
        Flow {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 2 * SurveyLook.clamp(260 * root.unit, 130, 360) + 24 * root.unit)
            spacing: 24 * root.unit
            Repeater {
                model: [{ code: "ar", label: "العربية" }, { code: "en", label: "English" }]
                delegate: Rectangle {
                    required property var modelData
                    objectName: "language_" + modelData.code
                    width: SurveyLook.clamp(260 * root.unit, 130, 360)
                    height: SurveyLook.clamp(120 * root.unit, 76, 170)
                    radius: 20
                    color: "#E6FFFFFF"
                    border.width: 4
                    border.color: root.view.primary
                    Text {
                        anchors.centerIn: parent
                        text: modelData.label
                        textFormat: Text.PlainText
                        color: root.view.primary
                        font.family: SurveyLook.fontFamily(modelData.code)
                        font.pixelSize: 30 * root.unit * root.factor
                        font.weight: SurveyLook.headingWeight(modelData.code)
                        lineHeight: 1.15
                    }
                    Rectangle { anchors.fill: parent; radius: parent.radius; color: root.view.primary; opacity: tap.pressed ? 0.1 : 0 }
                    TapHandler { id: tap; onTapped: root.view.pick(modelData.code) }
                }
            }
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
