import QtQuick
import Vitrana.Survey

// One question: its text, the answer view its type asks for, Next and Skip, and the progress footer, over
// the page's background, in a page that scrolls when it is taller than the screen.
Item {
    id: root
    property SurveyQuestionView view
    readonly property real unit: SurveyLook.scale(width, height)
    readonly property bool keypad: view.questionType === "numeric" && SurveyChoices.usesKeypad(view.minimum, view.maximum)
    readonly property string family: SurveyLook.fontFamily(view.languageCode)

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

    FullPageScroll {
        anchors.fill: parent
        tint: root.view.primary
        unit: root.unit
        content: Component {
            Item {
                property real viewportHeight: 0
                height: Math.max(viewportHeight, column.implicitHeight)
                Column {
                    id: column
                    width: parent.width
                    Item { width: 1; height: SurveyLook.pageTopSpace(root.width, root.height, root.view.hasLogo, root.view.logoPosition) }
                    Text {
                        objectName: "questionText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(768 * root.unit, parent.width - 48)
                        horizontalAlignment: Text.AlignHCenter
                        text: root.view.questionText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: root.view.primary
                        font.family: root.family
                        font.pixelSize: (root.view.questionType === "text" || root.keypad ? 29 : 34) * root.unit * root.view.questionFactor
                        font.weight: SurveyLook.headingWeight(root.view.languageCode)
                        lineHeight: 1.38
                    }
                    Item { width: 1; height: 24 }
                    Loader {
                        id: answerView
                        objectName: "answerView"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(item ? item.implicitWidth : 0, column.width - 48)
                        sourceComponent: ({ text: textAnswer, numeric: numericAnswer, star: starAnswer,
                                            emoji: emojiAnswer, multipleChoice: choiceAnswer })[root.view.questionType] || null
                    }
                    Item { width: 1; height: root.view.showNext ? 24 : 0 }
                    NextButton {
                        objectName: "nextButton"
                        visible: root.view.showNext
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: root.view.nextLabel
                        tint: root.view.primary
                        enabledButton: root.view.canAdvance
                        languageCode: root.view.languageCode
                        unit: root.unit
                        onPressed: root.view.next()
                    }
                    Item { width: 1; height: root.view.showSkip ? 12 : 0 }
                    SkipButton {
                        objectName: "skipButton"
                        visible: root.view.showSkip
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: root.view.skipLabel
                        tint: root.view.labelColor
                        languageCode: root.view.languageCode
                        unit: root.unit
                        onPressed: root.view.skip()
                    }
                    Item { width: 1; height: root.view.showFooter ? 24 : 20 }
                    ProgressFooter {
                        objectName: "progressFooter"
                        visible: root.view.showFooter
                        anchors.horizontalCenter: parent.horizontalCenter
                        current: root.view.questionNumber
                        count: root.view.questionCount
                        primary: root.view.primary
                        labelColor: root.view.labelColor
                        text: root.view.progressText
                        languageCode: root.view.languageCode
                        unit: root.unit
                    }
                    Item { width: 1; height: root.view.showFooter ? 20 : 0 }
                    Item { width: 1; height: SurveyLook.pageBottomSpace(root.width, root.height, root.view.hasLogo, root.view.logoPosition) }
                }
            }
        }
    }

    SurveyTopBar {
        anchors.fill: parent
        languageCode: root.view.languageCode
        tint: root.view.labelColor
        hasBack: root.view.showBack
        hasLogo: root.view.hasLogo
        logoPosition: root.view.logoPosition
        label: root.view.copy("back")
        onBack: root.view.back()
    }
    SurveyLogo {
        anchors.fill: parent
        visible: root.view.hasLogo
        link: root.view.logoLink
        position: root.view.logoPosition
        logoHeight: SurveyLook.logoHeight(root.width, root.height)
    }

    Component {
        id: textAnswer
        SurveyTextBox {
            controller: root.view
            label: root.view.fieldLabel
            multiline: root.view.multiline
            maxLength: root.view.maxLength
            accentColor: root.view.primary
            labelColor: root.view.labelColor
            textColor: root.view.textColor
            fontSize: 22 * root.unit * root.view.optionFactor
            languageCode: root.view.languageCode
            unit: root.unit
            onEnter: root.view.enter()
        }
    }
    Component {
        id: numericAnswer
        NumericTapView {
            min: root.view.minimum
            max: root.view.maximum
            minText: root.view.minimumText
            maxText: root.view.maximumText
            integers: root.view.minimumIsInteger
            value: root.view.answer
            accentColor: root.view.primary
            labelColor: root.view.labelColor
            textColor: root.view.textColor
            buttonSize: SurveyLook.clamp(80 * root.unit, 48, 120) * root.view.optionFactor
            options: root.view.options
            languageCode: root.view.languageCode
            labelFontSize: SurveyLook.clamp(14 * root.unit, 11, 22) * root.view.helperFactor
            unit: root.unit
            onChanged: value => root.view.report(value)
        }
    }
    Component {
        id: starAnswer
        StarRatingView {
            min: root.view.minimum
            max: root.view.maximum
            value: root.view.answer
            preferredSize: SurveyLook.responsiveSize(root.width, root.height, 0.4, 150, 28) * root.view.optionFactor
            options: root.view.options
            labelColor: root.view.labelColor
            labelFontSize: SurveyLook.responsiveSize(root.width, root.height, 0.016, 26, 12) * root.view.helperFactor
            languageCode: root.view.languageCode
            onChanged: value => root.view.report(value)
        }
    }
    Component {
        id: emojiAnswer
        EmojiOptionsView {
            implicitWidth: Math.min(900 * root.unit, 2 * emojiSize * shown.length)
            options: root.view.options.map(o => Object.assign({}, o, { label: o.englishLabel }))
            selectedValue: root.view.answer
            emojiSize: 100 * root.unit * (root.view.emojiBase / 68)
            highlightColor: root.view.emojiHighlight
            onSelected: value => root.view.report(value)
        }
    }
    Component {
        id: choiceAnswer
        OptionButtonsView {
            options: root.view.options
            selectedValues: root.view.answer || []
            single: root.view.single
            maxSelections: root.view.maxSelections
            accentColor: root.view.primary
            labelColor: root.view.labelColor
            fontSize: 20 * root.unit * root.view.optionFactor
            unit: root.unit
            languageCode: root.view.languageCode
            hint: root.view.hint
            chosenLabel: root.view.chosenLabel
            onChanged: values => root.view.report(values)
        }
    }
}
