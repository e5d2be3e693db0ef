import QtQuick

// The board's fill: a plain colour, or a gradient from the left edge to the right one.
Rectangle {
    id: root
    property bool gradientFill: false
    property color fillColor: "white"
    property color startColor: "white"
    property color endColor: "white"
    objectName: "backgroundFill"
    color: fillColor
    gradient: gradientFill ? horizontal : null

    Gradient {
        id: horizontal
        orientation: Gradient.Horizontal
        GradientStop {
            position: 0
            color: root.startColor
        }
        GradientStop {
            position: 1
            color: root.endColor
        }
    }
}
