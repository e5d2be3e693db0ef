import QtQuick
import Vitrana.Schedule

// A playlist: the splash placeholder on the base layer until the first item is in, then the items.
Item {
    id: root
    required property GalleryItems controller

    PlaylistLayers {
        id: layers
        anchors.fill: parent
        controller: root.controller.transition
        Component.onCompleted: root.controller.attachLayers(layers)
    }

    Rectangle {
        parent: layers.baseLayer
        anchors.fill: parent
        color: "black"
        visible: root.controller.splashShown
        z: -1

        Image {
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            source: root.controller.splashSource
            visible: root.controller.splashSource.toString() !== ""
        }
    }
}
