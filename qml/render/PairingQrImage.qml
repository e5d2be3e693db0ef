import QtQuick
import Vitrana.Render

// The pairing QR image in its square: a spinner while it loads, a red error icon when it cannot
// be loaded or its address was refused.
Item {
    id: box
    objectName: "qrBox"

    required property StatusScreenModel screenModel

    width: box.screenModel.qrSide
    height: box.screenModel.qrSide

    Image {
        id: image
        objectName: "qrImage"
        anchors.fill: parent
        source: box.screenModel.qrSource
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        cache: false
    }

    StatusProgress {
        objectName: "qrSpinner"
        anchors.centerIn: parent
        size: box.screenModel.qrIndicatorSize
        visible: image.status === Image.Loading
    }

    StatusErrorIcon {
        objectName: "qrError"
        anchors.centerIn: parent
        width: box.screenModel.qrIndicatorSize
        height: box.screenModel.qrIndicatorSize
        visible: box.screenModel.qrRefused || image.status === Image.Error
    }
}
