import QtQuick
import Qt5Compat.GraphicalEffects

// The content of an element's frame, clipped to the frame's rounded box. Square corners clip as a
// rectangle; rounded ones go through a mask on the content's layer (the software renderer has no
// shaders and keeps the rectangle).
Item {
    id: root

    property real radius: 0
    default property alias content: holder.data

    clip: true

    Item {
        id: holder

        anchors.fill: parent
        layer.enabled: root.radius > 0 && root.GraphicsInfo.api !== GraphicsInfo.Software
        layer.smooth: true
        layer.effect: OpacityMask {
            maskSource: mask
        }
    }

    Rectangle {
        id: mask

        anchors.fill: parent
        radius: root.radius
        antialiasing: true
        visible: false
    }
}
