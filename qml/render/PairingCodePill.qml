import QtQuick
import Vitrana.Render

// The pairing code on its light-grey pill; a tap copies it.
Rectangle {
    id: pill
    objectName: "pairingPill"

    required property StatusScreenModel screenModel

    width: code.implicitWidth + 2 * pill.screenModel.pillPaddingH
    height: pill.screenModel.pillHeight
    radius: pill.screenModel.pillRadius
    color: "#E6E6E6"

    Text {
        id: code
        objectName: "pairingCode"
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: pill.screenModel.code
        color: "#1A1A1A"
        font.pixelSize: pill.screenModel.codeSize
        font.weight: pill.screenModel.codeWeight
        font.letterSpacing: pill.screenModel.codeLetterSpacing
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: pill.screenModel.copyCode()
    }
}
