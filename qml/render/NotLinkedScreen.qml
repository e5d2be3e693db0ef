import QtQuick
import Vitrana.Render

// The not-linked screen: below a top space, the title, the subtitle and, when there are any, the
// pairing code and the pairing QR image.
Item {
    id: body
    objectName: "notLinkedScreen"

    required property StatusScreenModel screenModel

    Column {
        y: body.screenModel.topSpace
        width: parent.width

        Text {
            objectName: "title"
            anchors.horizontalCenter: parent.horizontalCenter
            width: body.screenModel.textWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: body.screenModel.title
            color: "#1A1A1A"
            font.pixelSize: body.screenModel.titleSize
            font.weight: body.screenModel.titleWeight
        }
        Item { width: 1; height: body.screenModel.titleGap }
        Text {
            objectName: "subtitle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: body.screenModel.textWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: body.screenModel.subtitle
            color: "#555555"
            font.pixelSize: body.screenModel.subtitleSize
        }
        Item { width: 1; height: body.screenModel.sectionGap; visible: body.screenModel.showPill }
        PairingCodePill {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: body.screenModel.showPill
            screenModel: body.screenModel
        }
        Item { width: 1; height: body.screenModel.sectionGap; visible: body.screenModel.showQr }
        PairingQrImage {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: body.screenModel.showQr
            screenModel: body.screenModel
        }
    }
}
