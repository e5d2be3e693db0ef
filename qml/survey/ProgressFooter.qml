import QtQuick
import Vitrana.Survey

// A row of dots, the current question's large and in full colour, and "Question n of m" under it.
Column {
    id: root
    property int current: 1
    property int count: 1
    property color primary: "#2196F3"
    property color labelColor: "#333333"
    // The "questionOf" text with its numbers put in.
    property string text
    property string languageCode: "en"
    property real unit: 1
    readonly property real activeSize: SurveyLook.clamp(13 * unit, 9, 20)
    readonly property real dotSize: SurveyLook.clamp(10 * unit, 7, 16)
    readonly property real dotSpacing: SurveyLook.clamp(6.5 * unit, 4, 10)
    spacing: 8

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        height: root.activeSize
        Repeater {
            model: root.count
            delegate: Item {
                required property int index
                readonly property bool active: root.current === index + 1
                width: dot.width + root.dotSpacing
                height: root.activeSize
                Rectangle {
                    id: dot
                    objectName: "dot_" + index
                    anchors.centerIn: parent
                    width: parent.active ? root.activeSize : root.dotSize
                    height: width
                    radius: width / 2
                    color: root.primary
                    opacity: parent.active ? 1 : 0.25
                    Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
                    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
                }
            }
        }
    }
    Text {
        objectName: "progressText"
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.text
        textFormat: Text.PlainText
        color: root.labelColor
        font.family: SurveyLook.fontFamily(root.languageCode)
        font.pixelSize: SurveyLook.clamp(13 * root.unit, 11, 20)
        lineHeight: 1.5
    }
}
