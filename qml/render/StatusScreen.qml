import QtQuick
import Vitrana.Render

// One status screen of the main screen, placed full screen in its stead.
//
// Properties set by the main screen:
//   kind        "connect" | "notLinked" | "noRegistryId" | "healthError"
//   registryId  the registration id (the pairing code); null or undefined when the screen has none
//               (an empty text is an id)
//   qrPath      address of the pairing QR image (http or https); empty when there is none
// Read-only:
//   screenModel the StatusScreenModel behind the view (texts, sizes, the copy action and its toast)
//
// Every change of these properties or of the item's size is a new build of the screen. The item
// counts as shown while it is visible: a copy finishing while it is hidden shows no toast.
Item {
    id: root
    objectName: "statusScreen"

    property string kind: "connect"
    property var registryId: null
    property string qrPath: ""
    readonly property StatusScreenModel screenModel: model

    StatusScreenModel {
        id: model
        kind: root.kind
        registryId: root.registryId
        qrPath: root.qrPath
        viewWidth: root.width
        viewHeight: root.height
        mounted: root.visible
    }

    StatusFrame {
        anchors.fill: parent
        screenModel: model
    }
}
