import QtQuick
import Vitrana.Render

// The server's QR picture over a page, in the corner the controller placed it; the grey icon
// stands in when it cannot be loaded.
Item {
    id: overlay
    objectName: "qrOverlay"

    required property SharedWebViewController controller

    visible: overlay.controller.showQr
    x: overlay.controller.qrFrame.x
    y: overlay.controller.qrFrame.y
    width: overlay.controller.qrFrame.width
    height: overlay.controller.qrFrame.height

    Rectangle {
        anchors.fill: parent
        visible: overlay.controller.qrCard
        color: "white"
        radius: overlay.controller.qrRadius
    }

    Image {
        id: picture
        objectName: "qrPicture"
        x: overlay.controller.qrPicture.x
        y: overlay.controller.qrPicture.y
        width: overlay.controller.qrPicture.width
        height: overlay.controller.qrPicture.height
        source: overlay.visible && !overlay.controller.qrRefused ? overlay.controller.qrSource : ""
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        cache: false
    }

    SharedWebQrIcon {
        objectName: "qrIcon"
        x: picture.x + (picture.width - width) / 2
        y: picture.y + (picture.height - height) / 2
        width: overlay.controller.qrIconSize
        height: overlay.controller.qrIconSize
        broken: !overlay.controller.canvasForm
        visible: overlay.controller.qrRefused || picture.status === Image.Error
    }
}
