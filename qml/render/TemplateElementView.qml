import QtQuick
import Vitrana.Media
import Vitrana.Render

// One template element over the whole template box: placed, animated, faded, turned and mirrored,
// its frame holding the content the element type's view draws, clipped to the rounded box.
Item {
    id: root
    required property Templateclass controller

    onWidthChanged: controller.layout(width, height)
    onHeightChanged: controller.layout(width, height)
    Component.onCompleted: controller.layout(width, height)

    Item {
        objectName: "elementPlacement"
        visible: root.controller.placed && !root.controller.selfPlaced
        x: root.controller.boxLeft
        y: root.controller.boxTop
        width: root.controller.boxWidth
        height: root.controller.boxHeight

        AnimatedElement {
            objectName: "elementAnimation"
            anchors.fill: parent
            Component.onCompleted: root.controller.attachAnimation(this)

            Item {
                anchors.fill: parent
                opacity: root.controller.elementOpacity
                rotation: root.controller.rotationDegrees

                Item {
                    anchors.fill: parent
                    transform: Scale {
                        origin.x: root.controller.boxWidth / 2
                        origin.y: root.controller.boxHeight / 2
                        xScale: root.controller.flipH ? -1 : 1
                        yScale: root.controller.flipV ? -1 : 1
                    }

                    ElementFrame {
                        id: frame
                        objectName: "elementFrame"
                        anchors.fill: parent
                        Component.onCompleted: root.controller.attachFrame(this)

                        RoundedClip {
                            anchors.fill: parent
                            radius: frame.radius

                            ContentSlot {
                                objectName: "elementContentSlot"
                                anchors.fill: parent
                                anchors.margins: root.controller.borderWidth
                                Component.onCompleted: root.controller.attachSlot(this)
                            }
                        }
                    }
                }
            }
        }
    }

    // Content that places itself (a web page on the canvas) gets the whole template box, unframed.
    ContentSlot {
        objectName: "elementCanvasSlot"
        anchors.fill: parent
        visible: root.controller.placed && root.controller.selfPlaced
        Component.onCompleted: root.controller.attachCanvasSlot(this)
    }
}
