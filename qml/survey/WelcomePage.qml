import QtQuick
import Vitrana.Survey

// The invitation: an optional slideshow and message, and "tap anywhere to start" in each offered
// language. A tap anywhere starts the pass.
Item {
    id: root
    property SurveyFrameView view
    readonly property real unit: SurveyLook.scale(width, height)
    readonly property real columnWidth: Math.min(width - 80, 1000 * unit)
    readonly property alias slideshow: slides

    SurveySlideshow {
        id: slides
        items: root.view.welcomeItems
        periodMs: root.view.slideMs
    }

    SurveyPageBackground {
        anchors.fill: parent
        style: root.view.backgroundStyle
        color: root.view.backgroundColor
        from: root.view.gradientFrom
        to: root.view.gradientTo
        angle: root.view.gradientAngle
        imageUrl: root.view.backgroundImage
        scrim: root.view.needsScrim
    }
    Column {
        anchors.centerIn: parent
        width: root.columnWidth
        Item {
            objectName: "slideshow"
            visible: slides.items.length > 0
            width: parent.width
            height: visible ? root.height * (root.view.welcomeMessage !== "" ? 0.5 : 0.65) : 0
            Image {
                id: slide
                objectName: "slide"
                anchors.centerIn: parent
                // From the picture's own size: a fitted image's implicit size follows the size set here.
                width: Math.min(parent.width, sourceSize.width * 1.25)
                height: Math.min(parent.height, sourceSize.height * 1.25)
                fillMode: Image.PreserveAspectFit
                source: SurveyLook.picture(slides.current)
                asynchronous: true
                visible: status === Image.Ready
                Behavior on source {
                    SequentialAnimation {
                        NumberAnimation { target: slide; property: "opacity"; to: 0; duration: 200 }
                        PropertyAction { target: slide; property: "source" }
                        NumberAnimation { target: slide; property: "opacity"; to: 1; duration: 200 }
                    }
                }
            }
        }
        Item { width: 1; height: slides.items.length > 0 ? 32 * root.unit : 0 }
        Text {
            objectName: "welcomeMessage"
            visible: root.view.welcomeMessage !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.view.welcomeMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: root.view.primary
            font.family: SurveyLook.fontFamily(root.view.languageCode)
            font.pixelSize: 40 * root.unit * root.view.questionFactor
            font.weight: SurveyLook.headingWeight(root.view.languageCode)
            lineHeight: 1.375
        }
        Item { width: 1; height: root.view.welcomeMessage !== "" ? 32 * root.unit : 0 }
        Column {
            width: parent.width
            spacing: 4
            Repeater {
                model: root.view.promptLines
                delegate: Text {
                    required property var modelData
                    required property int index
                    objectName: "prompt_" + index
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    LayoutMirroring.enabled: modelData.rtl
                    text: modelData.text
                    textFormat: Text.PlainText
                    color: root.view.labelColor
                    font.family: modelData.family
                    font.pixelSize: 22 * root.unit * root.view.scaleLabelFactor
                    lineHeight: 1.5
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
    TapHandler { onTapped: root.view.start() }
}
