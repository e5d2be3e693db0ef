import QtQuick
import Vitrana.Survey

// A text answer: the framed field with its label, a count of characters against the limit, and the
// survey's keyboard under it. `controller` is an object with a `text` property that stores the answer.
Item {
    id: root
    property QtObject controller
    property string label
    property bool multiline: false
    property int maxLength: 0
    property color accentColor: "#2196F3"
    property color labelColor: "#333333"
    property color textColor: "#111111"
    property real fontSize: 22
    property string languageCode: "en"
    property real unit: 1
    readonly property Item field: fieldLoader.item
    readonly property alias keyboard: keys
    readonly property real labelSize: SurveyLook.clamp(14 * unit, 12, 20)
    signal enter

    implicitWidth: Math.max(640, 768 * unit)
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: root.width
        Rectangle {
            id: frame
            objectName: "textFrame"
            width: parent.width
            height: Math.max(SurveyLook.clamp(80 * root.unit, 60, 110), inner.implicitHeight + 26)
            radius: 16
            color: "#E6FFFFFF"
            border.width: 2
            border.color: root.field && root.field.activeFocus ? root.accentColor : "#66666666"
            Behavior on border.color { ColorAnimation { duration: 150 } }
            TapHandler { onTapped: root.field.forceActiveFocus() }
            Column {
                id: inner
                x: SurveyLook.clamp(20 * root.unit, 14, 28)
                y: 13
                width: frame.width - 2 * x
                Text {
                    width: parent.width
                    text: root.label
                    textFormat: Text.PlainText
                    color: root.labelColor
                    font.family: SurveyLook.fontFamily(root.languageCode)
                    font.pixelSize: root.labelSize
                    font.weight: 500
                    lineHeight: 1.43
                    wrapMode: Text.Wrap
                }
                Loader {
                    id: fieldLoader
                    width: parent.width
                    sourceComponent: root.multiline ? multiLine : singleLine
                }
            }
        }
        Text {
            objectName: "counter"
            visible: root.maxLength > 0
            width: parent.width
            horizontalAlignment: Text.AlignRight
            text: keys.keyboard.graphemes(root.field ? root.field.text : "") + "/" + root.maxLength
            textFormat: Text.PlainText
            color: root.labelColor
            font.family: SurveyLook.fontFamily(root.languageCode)
            font.pixelSize: 0.9 * root.labelSize
        }
        Item { width: 1; height: 16 * root.unit }
        OnScreenKeyboard {
            id: keys
            width: parent.width
            field: root.field
            languageCode: root.languageCode
            maxLength: root.maxLength
            accentColor: root.accentColor
            unit: root.unit
            onEnter: root.enter()
        }
    }

    Component {
        id: singleLine
        TextInput {
            objectName: "answerField"
            text: root.controller ? root.controller.text : ""
            color: root.textColor
            selectionColor: root.accentColor
            font.family: SurveyLook.fontFamily(root.languageCode)
            font.pixelSize: root.fontSize
            maximumLength: root.maxLength > 0 ? root.maxLength : 32767
            selectByMouse: true
            height: 1.4 * root.fontSize
            verticalAlignment: TextInput.AlignVCenter
            cursorDelegate: Rectangle { width: 2; color: root.accentColor; visible: parent.cursorVisible }
            onTextChanged: if (root.controller && root.controller.text !== text) root.controller.text = text
            onAccepted: root.enter()
            Component.onCompleted: { SurveyLook.keepSystemKeyboardAway(this); forceActiveFocus() }
        }
    }
    Component {
        id: multiLine
        TextEdit {
            objectName: "answerField"
            text: root.controller ? root.controller.text : ""
            color: root.textColor
            selectionColor: root.accentColor
            font.family: SurveyLook.fontFamily(root.languageCode)
            font.pixelSize: root.fontSize
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            height: 4 * 1.4 * root.fontSize
            clip: true
            cursorDelegate: Rectangle { width: 2; color: root.accentColor; visible: parent.cursorVisible }
            // Typing that comes through the system stops at the limit too.
            onTextChanged: if (root.maxLength > 0 && length > root.maxLength) remove(root.maxLength, length)
                           else if (root.controller && root.controller.text !== text) root.controller.text = text
            Component.onCompleted: { SurveyLook.keepSystemKeyboardAway(this); forceActiveFocus() }
        }
    }
}
