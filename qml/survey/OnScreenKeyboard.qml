import QtQuick
import Vitrana.Survey

// The survey's text keyboard: five rows by the language, laid out left to right in every language.
// Keys edit `field` at its selection; the field keeps its focus.
Rectangle {
    id: root
    property Item field
    property string languageCode: "en"
    property int maxLength: 0
    property color accentColor: "#2196F3"
    property real unit: 1
    readonly property alias keyboard: model
    signal enter

    SurveyKeyboard {
        id: model
        field: root.field
        languageCode: root.languageCode
        maxLength: root.maxLength
        onEnterPressed: root.enter()
    }

    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true
    color: "#F1F2F4"
    radius: 8
    implicitHeight: rows.implicitHeight + 12

    Column {
        id: rows
        x: 5
        y: 6
        width: root.width - 10
        spacing: 5
        Repeater {
            model: model.rows
            delegate: Row {
                id: row
                required property var modelData
                required property int index
                width: rows.width
                spacing: 4
                Repeater {
                    model: row.modelData
                    delegate: SurveyKeyButton {
                        required property var modelData
                        required property int index
                        objectName: "key_" + row.index + "_" + index
                        width: (row.width - 4 * (row.modelData.length - 1)) * modelData.share
                        height: implicitHeight
                        unit: root.unit
                        label: modelData.label
                        glyph: modelData.glyph
                        highlighted: modelData.highlighted
                        highlightColor: root.accentColor
                        fontFamily: SurveyLook.fontFamily(root.languageCode)
                        onTapped: model.press(row.index, index)
                    }
                }
            }
        }
    }
}
