import QtQuick

// White page with the configured splash image, or an indeterminate progress ring when none is set.
Rectangle {
    objectName: "splashView"
    color: "white"

    Image {
        objectName: "splashImage"
        anchors.fill: parent
        visible: window.shell.splashSource !== ""
        source: window.shell.splashSource
        fillMode: Image.PreserveAspectCrop
        asynchronous: false
    }

    Item {
        objectName: "splashProgress"
        visible: window.shell.splashSource === ""
        width: 48
        height: 48
        anchors.centerIn: parent

        Repeater {
            model: 12
            Rectangle {
                required property int index
                width: 6
                height: 6
                radius: 3
                color: "#2563EB"
                opacity: 0.15 + 0.85 * (index / 11)
                x: 21 + 20 * Math.cos(index * Math.PI / 6)
                y: 21 + 20 * Math.sin(index * Math.PI / 6)
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
