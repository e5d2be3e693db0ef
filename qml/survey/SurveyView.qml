import QtQuick
import QtQuick.Window
import Vitrana.Survey

// The survey on the screen: the flow's current page, sliding in from the next page's side, in the
// language's direction, and the idle popup over it while the flow asks whether the visitor is still there.
Item {
    id: root
    property QtObject flow
    readonly property alias frame: frameView
    readonly property int current: flow ? flow.currentPage : 0
    readonly property string kind: frameView.flow ? frameView.pageKind(current) : "empty"
    property int shown: current
    property int leaving: -1
    property real slide: 0

    SurveyFrameView { id: frameView; flow: root.flow }
    SurveyHardwareKeys { flow: root.flow }

    LayoutMirroring.enabled: flow ? flow.isRtl : false
    LayoutMirroring.childrenInherit: true
    clip: true

    Connections {
        target: root.flow
        function onCurrentPageChanged(page, animated) {
            root.leaving = animated ? root.shown : -1
            root.shown = page
            if (animated) {
                root.slide = page > root.leaving ? 1 : -1
                slideIn.restart()
            } else {
                root.slide = 0
            }
        }
    }
    NumberAnimation { id: slideIn; target: root; property: "slide"; to: 0; duration: 300; easing.type: Easing.OutCubic
                      onFinished: root.leaving = -1 }

    // An empty page passes on once its frame is out.
    Connections {
        target: root.Window.window
        enabled: root.kind === "empty"
        function onFrameSwapped() { root.flow.emptyPageDrawn(root.current) }
    }

    // One page of the flow by its number.
    component PageSlot: Loader {
        id: slot
        property int pageIndex: -1
        property SurveyFrameView frame
        property QtObject flow
        readonly property string kind: frame && frame.flow ? frame.pageKind(pageIndex) : "empty"
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        active: pageIndex >= 0
        visible: active
        sourceComponent: kind === "welcome" ? welcome : kind === "language" ? language : kind === "preSurvey" ? preSurvey
                       : kind === "question" ? question : kind === "thankYou" ? thankYou : null
        Component { id: welcome; WelcomePage { view: slot.frame } }
        Component { id: language; LanguagePage { view: slot.frame } }
        Component { id: preSurvey; PreSurveyPage { view: slot.frame } }
        Component { id: thankYou; ThankYouPage { view: slot.frame } }
        Component {
            id: question
            QuestionPage { view: SurveyQuestionView { flow: slot.flow; page: slot.pageIndex } }
        }
    }

    Item {
        id: pages
        anchors.fill: parent
        PageSlot {
            objectName: "leavingPage"
            frame: frameView
            flow: root.flow
            pageIndex: root.leaving
            x: (root.slide - (root.slide > 0 ? 1 : -1)) * pages.width
        }
        PageSlot {
            objectName: "currentPage"
            frame: frameView
            flow: root.flow
            pageIndex: root.shown
            x: root.slide * pages.width
        }
    }

    // A pass the queue could not keep: said once, gone with the next page.
    property string failure
    Connections {
        target: root.flow
        function onSubmitFailed(message) { root.failure = message }
        function onCurrentPageChanged() { root.failure = "" }
    }
    Rectangle {
        objectName: "failureBar"
        visible: root.failure !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 48, failureText.implicitWidth + 48)
        height: failureText.implicitHeight + 24
        radius: 8
        color: "#323232"
        Text {
            id: failureText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, root.width - 96)
            text: root.failure
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "white"
            font.family: SurveyLook.fontFamily(frameView.languageCode)
            font.pixelSize: 16
        }
    }

    Loader {
        objectName: "idlePopup"
        anchors.fill: parent
        active: root.flow ? root.flow.idlePromptShowing : false
        sourceComponent: IdleCountdownPopup {
            behind: pages
            secondsLeft: root.flow.idleCountdownSeconds
            tint: frameView.primary
            unit: SurveyLook.scale(root.width, root.height)
            title: frameView.copy("timeoutTitle")
            subtitle: frameView.copy("timeoutSubtitle")
            buttonLabel: frameView.copy("stillHere")
            languageCode: frameView.languageCode
            onStillHere: root.flow.stillHere()
        }
    }
}
