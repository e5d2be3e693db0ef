import QtQuick
import Vitrana.Media

// A feed's headlines as one line running right to left: copies of the line `gap` apart, moved pass
// by pass by the steps the controller works out. Before the first answer a progress ring shows,
// without headlines the "No news available" text.
Item {
    id: root
    required property NewsTicker controller
    clip: true

    onWidthChanged: controller.setViewWidth(width)
    Component.onCompleted: controller.setViewWidth(width)

    // Measures one copy of the line.
    Text {
        visible: false
        text: root.controller.displayLine
        font: root.controller.font
        textFormat: Text.PlainText
        onImplicitWidthChanged: root.controller.setLineWidth(implicitWidth)
        Component.onCompleted: root.controller.setLineWidth(implicitWidth)
    }

    Rectangle {
        objectName: "tickerBox"
        visible: root.controller.showsHeadlines
        width: parent.width
        height: root.controller.boxHeight > 0 ? root.controller.boxHeight : parent.height
        color: root.controller.backgroundColor

        Row {
            id: track
            objectName: "tickerTrack"
            anchors.verticalCenter: parent.verticalCenter
            spacing: root.controller.gap

            Repeater {
                model: root.controller.showsHeadlines ? root.controller.copyCount : 0
                Text {
                    text: root.controller.displayLine
                    font: root.controller.font
                    color: root.controller.textColor
                    textFormat: Text.PlainText
                    wrapMode: Text.NoWrap
                }
            }
        }
    }

    // One pass at a time: every start reads the steps afresh, so a new line runs on from where the
    // last pass ended with its own width.
    SequentialAnimation {
        id: pass
        running: root.controller.moving && root.visible
        onFinished: if (root.controller.moving && root.visible) start()

        NumberAnimation {
            target: track
            property: "x"
            from: root.controller.passStart
            to: root.controller.accelerationEnd
            duration: root.controller.accelerationMs
            easing.type: Easing.InQuad
        }
        NumberAnimation {
            target: track
            property: "x"
            from: root.controller.accelerationEnd
            to: root.controller.runEnd
            duration: root.controller.runMs
        }
        NumberAnimation {
            target: track
            property: "x"
            from: root.controller.runEnd
            to: root.controller.passEnd
            duration: root.controller.decelerationMs
            easing.type: Easing.OutCubic
        }
        PauseAnimation {
            duration: root.controller.pauseMs
        }
    }

    Text {
        objectName: "noNewsText"
        visible: root.controller.showsNoNews
        anchors.centerIn: parent
        text: root.controller.noNewsText
        font: root.controller.font
        color: root.controller.textColor
        textFormat: Text.PlainText
    }

    Item {
        id: ring
        objectName: "tickerProgress"
        visible: root.controller.showsProgress
        anchors.centerIn: parent
        width: Math.max(8, Math.min(32, root.height - 4))
        height: width

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.color: root.controller.textColor
            border.width: Math.max(2, width / 8)
        }
        Rectangle {
            width: parent.width / 4
            height: width
            radius: width / 2
            color: root.controller.backgroundColor
            x: parent.width - width
            y: parent.height / 2 - height / 2
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: ring.visible
        }
    }
}
