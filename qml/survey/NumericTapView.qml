import QtQuick
import Vitrana.Survey

// Numbered buttons for a small range, or the keypad for a wide one (or a maximum below the minimum).
Item {
    id: root
    property real min: 0
    property real max: 10
    property var value
    property color accentColor: "#2196F3"
    property color labelColor: "#333333"
    property color textColor: "#111111"
    property real buttonSize: 80
    property var options: []
    property string languageCode: "en"
    property real labelFontSize: 14
    property real unit: 1
    // The range as the definition wrote it, and whether the buttons report integers.
    property string minText: String(min)
    property string maxText: String(max)
    property bool integers: true
    readonly property bool keypad: SurveyChoices.usesKeypad(min, max)
    readonly property var values: SurveyChoices.numericValues(min, max, integers)
    readonly property real gap: SurveyLook.clamp(12 * unit, 6, 18)
    readonly property real cellWidth: SurveyChoices.numericCellWidth(width > 0 ? Math.min(width, 1024 * unit) : -1, values.length, gap, buttonSize)
    readonly property bool anyChosen: value !== undefined && value !== null
    signal changed(var value)

    implicitWidth: keypad ? 672 * unit : Math.min(1024 * unit, values.length * 1.5 * buttonSize + (values.length - 1) * gap)
    implicitHeight: keypad ? keypadLoader.implicitHeight : flow.implicitHeight

    Loader {
        id: keypadLoader
        active: root.keypad
        width: root.width
        sourceComponent: NumericKeypadInput {
            min: root.min
            max: root.max
            minText: root.minText
            maxText: root.maxText
            initialValue: root.value
            accentColor: root.accentColor
            labelColor: root.labelColor
            textColor: root.textColor
            unit: root.unit
            onAnswered: value => root.changed(value)
        }
    }
    Flow {
        id: flow
        visible: !root.keypad
        width: Math.min(root.width, 1024 * root.unit)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: root.gap
        Repeater {
            model: root.keypad ? [] : root.values
            delegate: Column {
                id: cell
                required property var modelData
                readonly property bool chosen: root.anyChosen && Number(root.value) === Number(modelData)
                readonly property string caption: SurveyChoices.labelFor(root.options, modelData)
                width: root.cellWidth
                spacing: 8 * root.unit
                Rectangle {
                    objectName: "number_" + cell.modelData
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width
                    height: root.buttonSize
                    radius: 16
                    border.width: 2
                    border.color: cell.chosen || !root.anyChosen ? root.accentColor : Qt.rgba(root.accentColor.r, root.accentColor.g, root.accentColor.b, 0.2)
                    color: cell.chosen ? root.accentColor : "#D9FFFFFF"
                    scale: cell.chosen ? 1.14 : 1
                    Behavior on scale { NumberAnimation { duration: 150 } }
                    Behavior on color { ColorAnimation { duration: 150 } }
                    Text {
                        anchors.centerIn: parent
                        text: Math.trunc(cell.modelData)
                        textFormat: Text.PlainText
                        color: cell.chosen ? "white" : parent.border.color
                        font.pixelSize: SurveyLook.clamp(root.buttonSize * 26 / 80, 16, 44)
                        font.weight: 600
                    }
                    TapHandler { onTapped: root.changed(cell.modelData) }
                }
                Text {
                    visible: cell.caption !== ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: cell.caption
                    textFormat: Text.PlainText
                    color: root.labelColor
                    font.family: SurveyLook.fontFamily(root.languageCode)
                    font.pixelSize: root.labelFontSize
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }
    }
}
