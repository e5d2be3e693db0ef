import QtQuick
import Vitrana.Survey

// A number typed on the survey's keypad, with its range above and a message when it is out of range.
Item {
    id: root
    property var min: 0
    property var max: 10
    property string minText
    property string maxText
    property var initialValue
    property color accentColor: "#2196F3"
    property color labelColor: "#333333"
    property color textColor: "#111111"
    property real unit: 1
    readonly property alias input: model
    readonly property Item field: field
    signal answered(var value)

    SurveyNumericInput {
        id: model
        min: root.min
        max: root.max
        minText: root.minText
        maxText: root.maxText
        initialValue: root.initialValue
        field: field
        onAnswered: value => root.answered(value)
    }

    implicitWidth: 672 * unit
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: root.width
        Text {
            objectName: "rangeText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: model.rangeText
            textFormat: Text.PlainText
            color: root.labelColor
            font.pixelSize: SurveyLook.clamp(14 * root.unit, 12, 20)
            font.weight: 500
        }
        Rectangle {
            id: frame
            objectName: "numberFrame"
            width: parent.width
            height: Math.max(SurveyLook.clamp(80 * root.unit, 60, 110), field.height + 24)
            radius: 16
            color: "#E6FFFFFF"
            border.width: 2
            border.color: model.error !== "" ? "#F44336" : field.activeFocus ? root.accentColor : "#66666666"
            Behavior on border.color { ColorAnimation { duration: 150 } }
            TapHandler { onTapped: field.forceActiveFocus() }
            TextInput {
                id: field
                objectName: "numberField"
                x: SurveyLook.clamp(20 * root.unit, 14, 28)
                width: frame.width - 2 * x
                anchors.verticalCenter: parent.verticalCenter
                text: model.initialText
                color: root.textColor
                font.pixelSize: SurveyLook.clamp(20 * root.unit, 16, 30)
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                cursorDelegate: Rectangle { width: 2; color: root.accentColor; visible: parent.cursorVisible }
                onTextChanged: model.textChanged(text)
                onAccepted: model.submit()
                Component.onCompleted: { SurveyLook.keepSystemKeyboardAway(this); forceActiveFocus() }
            }
        }
        Item { width: 1; height: model.error !== "" ? 6 : 0 }
        Text {
            objectName: "errorText"
            visible: model.error !== ""
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: model.error
            textFormat: Text.PlainText
            color: "#F44336"
            font.pixelSize: SurveyLook.clamp(14 * root.unit, 12, 20)
        }
        Item { width: 1; height: 20 * root.unit }
        NumericKeypad {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            input: model
            unit: root.unit
        }
    }
}
