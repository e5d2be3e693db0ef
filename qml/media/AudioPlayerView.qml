import QtQuick
import Vitrana.Media

// Audio has no picture: the splash image on black while it plays.
Rectangle {
    id: root
    required property AudioPlayerWidget controller
    color: "black"

    Image {
        id: splash
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        source: root.controller.splashUrl
        onStatusChanged: root.controller.splashStatus(status)
    }

    // Progress ring: until the splash is known, and when it cannot be loaded.
    Item {
        id: ring
        visible: root.controller.showProgress
        anchors.centerIn: parent
        width: 48
        height: 48

        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.color: "white"
            border.width: 4
        }
        Rectangle {
            width: 12
            height: 12
            radius: 6
            color: "black"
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
