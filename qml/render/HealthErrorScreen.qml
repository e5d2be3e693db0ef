import QtQuick
import Vitrana.Render

// The health-error screen: below a top space, the fixed message over a spinner.
Item {
    id: body
    objectName: "healthErrorScreen"

    required property StatusScreenModel screenModel

    Column {
        y: body.screenModel.topSpace
        width: parent.width

        Text {
            objectName: "message"
            anchors.horizontalCenter: parent.horizontalCenter
            width: body.screenModel.textWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: body.screenModel.message
            color: body.screenModel.messageMuted ? "#555555" : "#1A1A1A"
            font.pixelSize: body.screenModel.messageSize
            font.weight: body.screenModel.messageWeight
        }
        Item { width: 1; height: body.screenModel.sectionGap }
        StatusProgress {
            objectName: "progress"
            anchors.horizontalCenter: parent.horizontalCenter
            size: body.screenModel.progressSize
        }
    }
}
