import QtQuick
import Vitrana.Render

// The white page around every status screen: the body, the branding image, the version label
// and the toast of the copy action.
Rectangle {
    id: frame
    objectName: "statusFrame"
    color: "white"

    required property StatusScreenModel screenModel

    Loader {
        id: body
        objectName: "statusBody"
        readonly property url component: frame.screenModel.bodyComponent
        width: frame.width
        height: frame.screenModel.bodyHeight
        onComponentChanged: setSource(component, { "screenModel": frame.screenModel })
        // The model may have been built before this loader existed.
        Component.onCompleted: if (source.toString() === "") setSource(component, { "screenModel": frame.screenModel })
    }

    Image {
        objectName: "brandingImage"
        visible: frame.screenModel.showBranding
        source: frame.screenModel.brandingSource
        y: frame.screenModel.brandingY
        width: frame.width
        height: frame.screenModel.brandingHeight
        fillMode: Image.PreserveAspectFit
    }

    Text {
        objectName: "versionLabel"
        y: frame.screenModel.versionY
        width: frame.width
        height: frame.screenModel.versionBoxHeight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        text: frame.screenModel.versionLabel
        color: "#8A8A8A"
        font.pixelSize: frame.screenModel.versionSize
    }

    Rectangle {
        objectName: "toast"
        visible: frame.screenModel.toastVisible
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: frame.screenModel.toastBottomMargin
        width: toastText.implicitWidth + 2 * frame.screenModel.toastPaddingH
        height: toastText.implicitHeight + 2 * frame.screenModel.toastPaddingV
        radius: frame.screenModel.toastRadius
        color: "#323232"
        LayoutMirroring.enabled: frame.screenModel.toastMirrored
        LayoutMirroring.childrenInherit: true

        Text {
            id: toastText
            objectName: "toastText"
            anchors.left: parent.left
            anchors.leftMargin: frame.screenModel.toastPaddingH
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            text: frame.screenModel.toastText
            color: "white"
            font.pixelSize: frame.screenModel.toastSize
        }
    }
}
