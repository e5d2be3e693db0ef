import QtQuick
import Vitrana.Catalogue

// The background video covering the box; transparent until its first picture, so the board's
// fill shows through meanwhile.
Item {
    id: root
    required property CatalogBackgroundVideo controller
    clip: true

    Item {
        id: host
        objectName: "videoHost"
        anchors.fill: parent
        visible: root.controller.showing
        Component.onCompleted: root.controller.attachSurface(host)
    }
}
