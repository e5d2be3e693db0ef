import QtQuick
import Vitrana.Media
import Vitrana.Survey

// A row of faces; the chosen one stands on a tinted circle while the others dim. Reports the tapped
// face's option value through `selected`.
Item {
    id: root
    // Maps of optionValue, label (English), score, emoji and isActive.
    property var options: []
    property var selectedValue
    property real emojiSize: 100
    property color highlightColor: "#2196F3"
    readonly property var shown: options.filter(option => option.isActive !== false)
    readonly property bool anyChosen: selectedValue !== undefined && selectedValue !== null && selectedValue !== ""
    readonly property real faceSize: SurveyChoices.faceSize(shown.length, emojiSize, width > 0 ? width : -1)
    signal selected(string value)

    implicitWidth: faceSize > 0 ? shown.length * 1.2 * faceSize + (shown.length - 1) * 0.48 * faceSize : 0
    implicitHeight: 1.2 * faceSize

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 0.48 * root.faceSize
        Repeater {
            model: root.shown
            delegate: Item {
                id: cell
                required property var modelData
                readonly property bool chosen: root.anyChosen && root.selectedValue === modelData.optionValue
                objectName: "face_" + modelData.optionValue
                width: 1.2 * root.faceSize
                height: width
                opacity: root.anyChosen && !chosen ? 0.4 : 1
                Behavior on opacity { NumberAnimation { duration: 150 } }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: Qt.rgba(root.highlightColor.r, root.highlightColor.g, root.highlightColor.b, 0.25)
                    opacity: cell.chosen ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 150 } }
                }
                SvgView {
                    id: picture
                    anchors.centerIn: parent
                    width: root.faceSize
                    height: root.faceSize
                    svg: SurveyChoices.faceSvg(cell.modelData.score)
                }
                Text {
                    objectName: "faceStandIn"
                    anchors.centerIn: parent
                    visible: picture.svg === "" || picture.failed
                    text: SurveyChoices.faceStandIn(cell.modelData.emoji || "", cell.modelData.label || "")
                    textFormat: Text.PlainText
                    font.pixelSize: 0.56 * root.faceSize
                    lineHeight: 1
                }
                TapHandler { onTapped: root.selected(cell.modelData.optionValue) }
            }
        }
    }
}
