import QtQuick
import Vitrana.Survey

// A text button without fill; always enabled.
Item {
    id: root
    // The "skip" text in the page's language.
    property string label
    property color tint: "#333333"
    property string languageCode: "en"
    property real unit: 1
    signal pressed

    implicitWidth: text.implicitWidth + 32
    implicitHeight: text.implicitHeight + 16
    Rectangle { anchors.fill: parent; radius: 16; color: root.tint; opacity: tap.pressed ? 0.12 : 0 }
    Text {
        id: text
        anchors.centerIn: parent
        text: root.label
        textFormat: Text.PlainText
        color: root.tint
        font.family: SurveyLook.fontFamily(root.languageCode)
        font.pixelSize: SurveyLook.clamp(18 * root.unit, 15, 28)
        font.weight: 600
    }
    TapHandler { id: tap; onTapped: root.pressed() }
}
