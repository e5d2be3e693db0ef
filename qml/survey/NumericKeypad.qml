import QtQuick
import Vitrana.Survey

// Digits 1 to 9, then a blank, 0 and backspace; every key an equal share of its row.
Item {
    id: root
    property SurveyNumericInput input
    property real unit: 1
    readonly property real gap: SurveyLook.clamp(8 * unit, 6, 12)
    readonly property var keys: [["1", "2", "3"], ["4", "5", "6"], ["7", "8", "9"], ["", "0", "⌫"]]

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true
    implicitWidth: SurveyLook.clamp(384 * unit, 260, 560)
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: root.width
        spacing: root.gap
        Repeater {
            model: root.keys
            delegate: Row {
                id: row
                required property var modelData
                required property int index
                spacing: root.gap
                Repeater {
                    model: row.modelData
                    delegate: Item {
                        id: cell
                        required property string modelData
                        width: (root.width - 2 * root.gap) / 3
                        height: button.implicitHeight
                        SurveyKeyButton {
                            id: button
                            objectName: "digit_" + (cell.modelData === "⌫" ? "backspace" : cell.modelData)
                            anchors.fill: parent
                            visible: cell.modelData !== ""
                            unit: root.unit
                            minHeight: 48
                            fontSize: SurveyLook.clamp(20 * root.unit, 16, 32)
                            label: cell.modelData === "⌫" ? "" : cell.modelData
                            glyph: cell.modelData === "⌫" ? "backspace" : ""
                            onTapped: cell.modelData === "⌫" ? root.input.backspace() : root.input.digit(cell.modelData)
                        }
                    }
                }
            }
        }
    }
}
