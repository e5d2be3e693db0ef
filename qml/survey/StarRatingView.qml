import QtQuick
import Vitrana.Survey

// A row of amber stars from min to max; those up to the answer are filled. A maximum below the
// minimum shows no stars.
Item {
    id: root
    property real min: 1
    property real max: 5
    property var value
    property real preferredSize: 100
    property var options: []
    property color labelColor: "#333333"
    property real labelFontSize: 14
    property string languageCode: "en"
    readonly property var values: SurveyChoices.starValues(min, max)
    readonly property int current: value === undefined || value === null ? 0 : Math.trunc(value)
    readonly property real starSize: SurveyChoices.starSize(width > 0 ? width : -1, preferredSize, values.length)
    signal changed(int value)

    implicitWidth: values.length * (preferredSize + 16) + Math.max(0, values.length - 1) * 4
    implicitHeight: flow.implicitHeight

    Flow {
        id: flow
        width: Math.min(root.width > 0 ? root.width : root.implicitWidth, root.values.length * (root.starSize + 16) + Math.max(0, root.values.length - 1) * 4)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4
        Repeater {
            model: root.values
            delegate: Column {
                id: cell
                required property int modelData
                readonly property string caption: SurveyChoices.labelFor(root.options, modelData)
                width: root.starSize + 16
                Item {
                    width: root.starSize + 16
                    height: width
                    SurveyIcon {
                        objectName: "star_" + cell.modelData
                        anchors.centerIn: parent
                        glyph: cell.modelData <= root.current ? "star" : "starOutline"
                        size: root.starSize
                        width: size
                        height: size
                        color: "#FFC107"
                    }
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
                TapHandler { onTapped: root.changed(cell.modelData) }
            }
        }
    }
}
