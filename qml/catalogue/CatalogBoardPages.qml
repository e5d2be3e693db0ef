import QtQuick

// The pages side by side on a strip that slides to the current one; a turn moves the strip and
// lays nothing out again.
Item {
    id: root
    property int page: 0
    property bool rtl: false
    property int slideMs: 400
    readonly property Item strip: strip
    readonly property real targetX: (root.rtl ? root.page : -root.page) * root.width
    readonly property bool sliding: slide.running
    objectName: "catalogPages"
    clip: true
    onPageChanged: slide.restart()
    onWidthChanged: strip.x = root.targetX
    Component.onCompleted: strip.x = root.targetX

    Item {
        id: strip
        objectName: "catalogPageStrip"
        width: root.width
        height: root.height
    }

    XAnimator {
        id: slide
        target: strip
        to: root.targetX
        duration: root.slideMs
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
    }
}
