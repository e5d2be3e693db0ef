import QtQuick
import Vitrana.Schedule

// The two layers of a playlist: the current item under the incoming one. Both stay in the scene
// for the whole transition; only their opacity and transforms follow the controller.
Item {
    id: root
    required property PlaylistTransition controller
    // Where the player puts the views of the current and the incoming item.
    readonly property Item baseLayer: base
    readonly property Item incomingLayer: incoming

    Item {
        id: base
        objectName: "baseLayer"
        anchors.fill: parent
        opacity: root.controller.outgoingOpacity
    }

    Item {
        id: incoming
        objectName: "incomingLayer"
        anchors.fill: parent
        visible: root.controller.incomingVisible
        opacity: root.controller.incomingOpacity
        transform: [
            Scale {
                origin.x: incoming.width / 2
                origin.y: incoming.height / 2
                xScale: root.controller.incomingScale
                yScale: root.controller.incomingScale
            },
            Rotation {
                origin.x: incoming.width / 2
                origin.y: incoming.height / 2
                angle: root.controller.incomingRotation
            },
            Translate {
                x: root.controller.incomingOffsetX * incoming.width
                y: root.controller.incomingOffsetY * incoming.height
            }
        ]
    }
}
