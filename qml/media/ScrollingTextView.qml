import QtQuick
import Vitrana.Media

// Two copies of the text and the gap between them, shifted by phase x (extent + gap) to the left or
// upward; at phase 1 the second copy stands where the first stood at 0. Clipped to the box.
Item {
    id: root
    required property ScrollingText controller
    property real phase: 0
    readonly property real shift: root.phase * (root.controller.extent + root.controller.gap)

    clip: true

    NumberAnimation on phase {
        from: 0
        to: 1
        duration: Math.max(1, root.controller.periodMs)
        loops: Animation.Infinite
        running: root.controller.running
    }

    Item {
        objectName: "scrollingContent"
        x: root.controller.vertical ? 0 : -root.shift
        y: root.controller.vertical ? -root.shift : (root.height - first.height) / 2
        width: root.controller.vertical ? root.width : second.x + second.width
        height: root.controller.vertical ? second.y + second.height : first.height

        Text {
            id: first
            objectName: "scrollingFirst"
            width: root.controller.vertical ? root.width : implicitWidth
            wrapMode: root.controller.vertical ? Text.Wrap : Text.NoWrap
            textFormat: Text.PlainText
            text: root.controller.text
            font: root.controller.font
            color: root.controller.color
            lineHeight: 1.5
            horizontalAlignment: root.controller.horizontalAlignment
            transform: Translate { y: root.controller.leadingShift }
            onImplicitWidthChanged: root.controller.measured(root.controller.vertical ? height : implicitWidth)
            onHeightChanged: root.controller.measured(root.controller.vertical ? height : implicitWidth)
            Component.onCompleted: root.controller.measured(root.controller.vertical ? height : implicitWidth)
        }

        Text {
            id: second
            objectName: "scrollingSecond"
            x: root.controller.vertical ? 0 : first.width + root.controller.gap
            y: root.controller.vertical ? first.height + root.controller.gap : 0
            width: first.width
            wrapMode: first.wrapMode
            textFormat: Text.PlainText
            text: first.text
            font: first.font
            color: first.color
            lineHeight: first.lineHeight
            horizontalAlignment: first.horizontalAlignment
            transform: Translate { y: root.controller.leadingShift }
        }
    }
}
