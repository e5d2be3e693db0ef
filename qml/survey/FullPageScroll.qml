import QtQuick
import Qt5Compat.GraphicalEffects
import Vitrana.Survey

// A page that scrolls when its content is taller than the screen: the edges fade where content is hidden,
// a slim scrollbar shows, and a bobbing button scrolls further down.
Item {
    id: root
    property color tint: "#2196F3"
    property real unit: 1
    // Built with the viewport's width and height (properties viewportWidth and viewportHeight).
    property Component content
    readonly property alias flickable: flick
    readonly property alias state: scrollState
    readonly property real fade: scrollState.fade(unit, height)
    readonly property real hintSize: SurveyLook.clamp(40 * unit, 32, 56)

    SurveyScrollState { id: scrollState }

    function refresh() { scrollState.update(flick.contentY, flick.contentHeight, flick.height) }

    Item {
        id: scene
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask { maskSource: mask }
        Flickable {
            id: flick
            objectName: "pageFlickable"
            anchors.fill: parent
            contentWidth: width
            contentHeight: loader.item ? loader.item.height : 0
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            onContentYChanged: root.refresh()
            onContentHeightChanged: root.refresh()
            onHeightChanged: root.refresh()
            Loader {
                id: loader
                width: flick.width
                sourceComponent: root.content
                onLoaded: {
                    item.width = Qt.binding(() => flick.width)
                    if (item.viewportHeight !== undefined) item.viewportHeight = Qt.binding(() => flick.height)
                }
            }
        }
        Rectangle {
            objectName: "scrollTrack"
            visible: scrollState.moreAbove || scrollState.moreBelow
            anchors.right: parent.right
            anchors.rightMargin: 3
            y: 6
            width: 6
            height: parent.height - 12
            radius: 3
            color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.08)
            Rectangle {
                width: parent.width
                radius: 3
                height: Math.max(12, parent.height * Math.min(1, flick.height / Math.max(1, flick.contentHeight)))
                y: (parent.height - height) * (flick.contentY / Math.max(1, flick.contentHeight - flick.height))
                color: Qt.rgba(root.tint.r, root.tint.g, root.tint.b, 0.55)
            }
        }
    }
    // The edges fade only where content lies hidden behind them.
    Item {
        id: mask
        anchors.fill: parent
        visible: false
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, scrollState.moreAbove ? 0 : 1) }
                GradientStop { position: 0.6 * root.fade; color: "black" }
                GradientStop { position: 1 - root.fade; color: "black" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, scrollState.moreBelow ? 0 : 1) }
            }
        }
    }

    Rectangle {
        id: hint
        objectName: "scrollHint"
        width: root.hintSize
        height: width
        radius: width / 2
        color: "white"
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.height - height - 6 + bob * root.hintSize * 0.18
        opacity: scrollState.moreBelow ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        border.width: 1
        border.color: "#42000000"
        SurveyIcon {
            anchors.centerIn: parent
            glyph: "chevronDown"
            size: 0.7 * root.hintSize
            width: size
            height: size
            color: root.tint
        }
        TapHandler {
            enabled: scrollState.moreBelow
            onTapped: {
                scrollAnimation.to = scrollState.scrollDownTarget(flick.contentY, flick.contentHeight, flick.height)
                scrollAnimation.restart()
            }
        }
        // Bobs between its place and 18 % of its size lower while there is more below; a page that fits
        // runs no animation, so an untouched page draws no frames.
        property real bob: 0
        SequentialAnimation on bob {
            objectName: "hintBob"
            running: scrollState.moreBelow
            loops: Animation.Infinite
            NumberAnimation { from: 0; to: 1; duration: 900; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 1; to: 0; duration: 900; easing.type: Easing.InOutQuad }
        }
    }
    NumberAnimation {
        id: scrollAnimation
        target: flick
        property: "contentY"
        duration: 350
        easing.type: Easing.OutCubic
    }
    Component.onCompleted: refresh()
}
