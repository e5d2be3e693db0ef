import QtQuick
import Vitrana.Media

// The picture fills the box on black; the controller decides fit or stretch. While the picture
// is drawn straight into the window it covers the whole box, black bars included, so the box
// paints nothing under it (a whole-window fill costs as much as a picture in software GL).
Rectangle {
    id: root
    required property VideoPlayerWidget controller
    readonly property bool surfaceDirect: host.children.length > 0 && host.children[0].direct === true
    color: surfaceDirect ? "transparent" : "black"

    Item {
        id: host
        anchors.fill: parent
        Component.onCompleted: root.controller.attachSurface(host)
    }
}
