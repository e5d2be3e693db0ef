import QtQuick
import Vitrana.Media

// The picture fills the box on black; the controller decides fit or stretch.
Rectangle {
    id: root
    required property VideoPlayerWidget controller
    color: "black"

    Item {
        id: host
        anchors.fill: parent
        Component.onCompleted: root.controller.attachSurface(host)
    }
}
