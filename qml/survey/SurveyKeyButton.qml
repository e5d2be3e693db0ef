import QtQuick
import Vitrana.Survey

// One key of the survey's keyboards: a text key, a grey glyph key, or a highlighted key.
Item {
    id: key
    property string label
    property string glyph
    property bool highlighted: false
    property color highlightColor: "#2196F3"
    property real unit: 1
    property real fontSize: SurveyLook.clamp(20 * unit, 15, 30)
    property real minHeight: 44
    property real maxHeight: 96
    property string fontFamily: "Inter"
    signal tapped

    implicitHeight: SurveyLook.clamp(64 * unit, minHeight, maxHeight)

    // Two faint shadows under the key.
    Rectangle { anchors.fill: face; anchors.topMargin: 1; anchors.bottomMargin: -1; radius: face.radius; color: "#0D000000" }
    Rectangle { anchors.fill: face; anchors.margins: 1; anchors.topMargin: 2; anchors.bottomMargin: -2; radius: face.radius; color: "#0D000000" }
    Rectangle {
        id: face
        objectName: "keyFace"
        anchors.fill: parent
        radius: 12
        color: key.highlighted ? key.highlightColor : key.glyph !== "" ? "#F2F2F2" : "white"
        border.width: key.highlighted ? 0 : 1
        border.color: "#1A000000"
        Text {
            objectName: "keyLabel"
            anchors.centerIn: parent
            visible: key.glyph === ""
            text: key.label
            textFormat: Text.PlainText
            font.family: key.fontFamily
            font.pixelSize: key.highlighted ? 0.8 * key.fontSize : key.fontSize
            font.weight: key.highlighted ? 600 : 500
            color: key.highlighted ? "white" : "#171717"
        }
        SurveyIcon {
            anchors.centerIn: parent
            visible: key.glyph !== ""
            glyph: key.glyph
            size: 1.1 * key.fontSize
            width: size
            height: size
            color: key.highlighted ? "white" : "#404040"
        }
        Rectangle { id: ripple; anchors.fill: parent; radius: parent.radius; color: "#000000"; opacity: tap.pressed ? 0.08 : 0 }
    }
    TapHandler { id: tap; onTapped: key.tapped() }
}
