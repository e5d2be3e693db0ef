import QtQuick
import Qt5Compat.GraphicalEffects
import Vitrana.Render
import Vitrana.Survey

// "Still there?": over one blurred, darkened snapshot of the page behind, a ring counting the seconds
// the flow has left and the button that keeps the pass going.
Item {
    id: root
    // The page behind; its snapshot is taken once, as the popup opens.
    property Item behind
    property int secondsLeft: 10
    property int seconds: 10
    property color tint: "#2196F3"
    property real unit: 1
    property string title
    property string subtitle
    property string buttonLabel
    property string languageCode: "en"
    readonly property int ringLength: Math.max(1, Math.min(1024, seconds))
    signal stillHere

    opacity: 0
    Component.onCompleted: opacity = 1
    Behavior on opacity { NumberAnimation { duration: 200 } }

    // Blurred at a quarter of the size and drawn four times larger: a blur keeps no detail the smaller
    // picture would lose, and drawing without a graphics card pays a sixteenth for it.
    ShaderEffectSource {
        id: snapshot
        width: Math.ceil(root.width / 4)
        height: Math.ceil(root.height / 4)
        sourceItem: root.behind
        textureSize: Qt.size(width, height)
        live: false
        visible: false
    }
    GaussianBlur {
        width: snapshot.width
        height: snapshot.height
        scale: 4
        transformOrigin: Item.TopLeft
        source: snapshot
        radius: 6
        samples: 13
        deviation: 3
        // Blurred once: the snapshot never changes, and the fade-in would otherwise blur every frame.
        cached: true
        visible: root.behind !== null
    }
    Rectangle { anchors.fill: parent; color: "#B3000000" }
    // Taps on the dimmed page go nowhere.
    MouseArea { anchors.fill: parent }

    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 144 * root.unit
            height: width
            ProgressRing {
                roundEnds: true
                objectName: "countdownRing"
                anchors.fill: parent
                strokeWidth: 0.05 * 144 * root.unit
                color: "white"
                trackColor: "#33FFFFFF"
                progress: Math.max(0, Math.min(root.ringLength, root.secondsLeft)) / root.ringLength
            }
            Text {
                objectName: "countdownNumber"
                anchors.centerIn: parent
                text: root.secondsLeft
                color: "white"
                font.pixelSize: 48 * root.unit
                font.weight: 600
            }
        }
        Item { width: 1; height: 32 * root.unit }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            color: "white"
            font.family: SurveyLook.fontFamily(root.languageCode)
            font.pixelSize: 36 * root.unit
            font.weight: 600
            lineHeight: 1.1
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 8 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.subtitle
            textFormat: Text.PlainText
            color: "#CCFFFFFF"
            font.family: SurveyLook.fontFamily(root.languageCode)
            font.pixelSize: 20 * root.unit
            lineHeight: 1.4
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 40 * root.unit }
        Rectangle {
            objectName: "stillHereButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: SurveyLook.clamp(256 * root.unit, 200, 360)
            height: SurveyLook.clamp(64 * root.unit, 52, 90)
            radius: 16
            color: root.tint
            Text {
                anchors.centerIn: parent
                width: parent.width - 24
                horizontalAlignment: Text.AlignHCenter
                text: root.buttonLabel
                textFormat: Text.PlainText
                color: "white"
                font.family: SurveyLook.fontFamily(root.languageCode)
                font.pixelSize: 20 * root.unit
                font.weight: 600
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
            }
            TapHandler { onTapped: root.stillHere() }
        }
    }
}
