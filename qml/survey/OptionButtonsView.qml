import QtQuick
import Vitrana.Survey

// The options of a multiple-choice question, one under the other. Reports each new selection through
// `changed`; shows only what it is given.
Item {
    id: root
    // Maps of optionValue, label and isActive, in the group's order.
    property var options: []
    property var selectedValues: []
    property bool single: true
    property int maxSelections: 1
    property color accentColor: "#2196F3"
    property color labelColor: "#333333"
    property real fontSize: 20
    property real unit: 1
    property string languageCode: "en"
    property string hint
    property string chosenLabel
    readonly property bool limitReached: SurveyChoices.limitReached(selectedValues, single, maxSelections)
    readonly property real hintSize: SurveyLook.clamp(16 * unit, 12, 24)
    signal changed(var values)

    implicitWidth: 576 * unit
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: Math.min(root.width, 576 * root.unit)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        Row {
            visible: !root.single
            width: parent.width
            Text {
                width: parent.width - badge.width
                anchors.verticalCenter: parent.verticalCenter
                text: root.hint
                textFormat: Text.PlainText
                color: root.labelColor
                font.family: SurveyLook.fontFamily(root.languageCode)
                font.pixelSize: root.hintSize
                wrapMode: Text.Wrap
            }
            ChosenBadge {
                id: badge
                shown: root.selectedValues.length > 0
                text: root.chosenLabel
                tint: root.accentColor
                fontSize: 0.9 * root.hintSize
                fontFamily: SurveyLook.fontFamily(root.languageCode)
            }
        }
        Repeater {
            model: root.options.filter(option => option.isActive !== false)
            delegate: SurveyOptionButton {
                required property var modelData
                required property int index
                objectName: "option_" + modelData.optionValue
                width: column.width
                label: modelData.label
                selected: root.selectedValues.indexOf(modelData.optionValue) >= 0
                unavailable: root.limitReached && !selected
                showCheck: !root.single
                accentColor: root.accentColor
                fontSize: root.fontSize
                unit: root.unit
                fontFamily: SurveyLook.fontFamily(root.languageCode)
                onTapped: {
                    const next = SurveyChoices.toggle(root.selectedValues, modelData.optionValue, root.single, root.maxSelections)
                    if (next !== null && next !== undefined) root.changed(next)
                }
            }
        }
    }
}
