import QtQuick
import QtQuick.Window
import Vitrana.Survey

// Department, service and employee, one list a step; a tap chooses and moves on, Skip clears the step's
// choice, Back steps back inside the wizard before it leaves the page.
Item {
    id: root
    property SurveyFrameView view
    readonly property QtObject wizard: view.wizard
    readonly property real unit: SurveyLook.scale(width, height)
    // Read again whenever the wizard changes.
    readonly property var items: { wizard.stepIndex; wizard.title; wizard.skippable; return wizard.itemList() }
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
    // A step with nothing to choose is passed over once its empty frame is out.
    Connections {
        target: root.Window.window
        enabled: root.items.length === 0
        function onFrameSwapped() { root.wizard.emptyStepDrawn(root.wizard.stepIndex) }
    }
    FullPageScroll {
        anchors.fill: parent
        visible: root.items.length > 0
        tint: root.view.primary
        unit: root.unit
        content: Component {
            Item {
                property real viewportHeight: 0
                height: Math.max(viewportHeight, column.implicitHeight)
                Column {
                    id: column
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width - 48, 768 * root.unit)
                    Item { width: 1; height: SurveyLook.pageTopSpace(root.width, root.height, root.view.hasLogo, root.view.logoPosition) + 16 }
                    Text {
                        objectName: "stepTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: root.wizard.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: root.view.primary
                        font.family: SurveyLook.fontFamily(root.view.languageCode)
                        font.pixelSize: 34 * root.unit * root.view.questionFactor
                        font.weight: SurveyLook.headingWeight(root.view.languageCode)
                        lineHeight: 1.38
                    }
                    Item { width: 1; height: 24 }
                    Column {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width, 576 * root.unit)
                        spacing: 12
                        Repeater {
                            model: root.items
                            delegate: SurveyOptionButton {
                                required property var modelData
                                objectName: "step_" + modelData.id
                                width: parent.width
                                label: modelData.label
                                selected: modelData.selected
                                accentColor: root.view.primary
                                fontSize: 20 * root.unit * root.view.optionFactor
                                unit: root.unit
                                fontFamily: SurveyLook.fontFamily(root.view.languageCode)
                                onTapped: root.wizard.choose(modelData.id)
                            }
                        }
                    }
                    Item { width: 1; height: root.wizard.skippable ? 12 : 0 }
                    SkipButton {
                        objectName: "stepSkip"
                        visible: root.wizard.skippable
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: root.view.copy("skip")
                        tint: root.view.labelColor
                        languageCode: root.view.languageCode
                        unit: root.unit
                        onPressed: root.wizard.skip()
                    }
                    Item { width: 1; height: SurveyLook.pageBottomSpace(root.width, root.height, root.view.hasLogo, root.view.logoPosition) + 36 }
                }
            }
        }
    }
    SurveyTopBar {
        anchors.fill: parent
        visible: root.items.length > 0
        languageCode: root.view.languageCode
        tint: root.view.labelColor
        hasBack: true
        hasLogo: root.view.hasLogo
        logoPosition: root.view.logoPosition
        label: root.view.copy("back")
        onBack: root.wizard.goBackAStep()
    }
    SurveyLogo {
        anchors.fill: parent
        visible: root.view.hasLogo
        link: root.view.logoLink
        position: root.view.logoPosition
        logoHeight: SurveyLook.logoHeight(root.width, root.height)
    }
}
