import QtQuick
import Vitrana.Survey

// A stadium-shaped button; disabled it shows its colour at a quarter and ignores taps.
Rectangle {
    id: root
    property string label
    property color tint: "#2196F3"
    property bool enabledButton: true
    property string languageCode: "en"
    property real unit: 1
    signal pressed

    width: SurveyLook.clamp(280 * unit, 200, 400)
    height: SurveyLook.clamp(60 * unit, 50, 90)
    radius: height / 2
    color: enabledButton ? tint : Qt.rgba(tint.r, tint.g, tint.b, 0.25)
    Text {
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        color: "white"
        font.family: SurveyLook.fontFamily(root.languageCode)
        font.pixelSize: SurveyLook.clamp(20 * root.unit, 16, 30)
        font.weight: 600
    }
    TapHandler { enabled: root.enabledButton; onTapped: root.pressed() }
}
