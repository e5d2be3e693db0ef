import QtQuick
import Vitrana.Widgets
import Vitrana.Serverwidgets

// The pick-up board: its background, then the progress indicator, the error view or the sections,
// every place and size worked out by the controller.
Item {
    id: root
    required property OrderStatusWidget controller
    readonly property OrderStatusWidget c: root.controller
    readonly property string family: root.c.fontFamily !== "" ? root.c.fontFamily : Qt.application.font.family
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Binding {
        target: root.controller
        property: "viewSize"
        value: Qt.size(root.width, root.height)
    }

    Rectangle {
        objectName: "orderSolid"
        anchors.fill: parent
        visible: root.c.solidShown
        color: root.c.solidColor
    }
    DiagonalGradient {
        anchors.fill: parent
        visible: root.c.backgroundKind === 1
        first: root.c.gradientFrom
        second: root.c.gradientTo
    }
    Image {
        objectName: "orderImage"
        anchors.fill: parent
        visible: status === Image.Ready
        source: root.c.imageSource
        asynchronous: true
        fillMode: root.c.imageContain ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        onStatusChanged: root.c.imageStatus(status)
    }
    Rectangle {
        anchors.fill: parent
        visible: root.c.tintShown
        color: root.c.tintColor
    }

    Item {
        objectName: "orderProgress"
        visible: root.c.contentState === 0
        anchors.centerIn: parent
        width: 40
        height: 40
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 4
            border.color: Qt.rgba(root.c.titleColor.r, root.c.titleColor.g, root.c.titleColor.b, 0.25)
        }
        Rectangle {
            width: 8
            height: 8
            radius: 4
            x: parent.width / 2 - 4
            y: 0
            color: root.c.titleColor
        }
        RotationAnimator on rotation {
            running: root.c.contentState === 0
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }

    Column {
        objectName: "orderError"
        visible: root.c.contentState === 1
        anchors.centerIn: parent
        width: root.width - 2 * root.c.errorMargin
        spacing: 8
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.c.errorIconSize
            height: width
            radius: width / 2
            color: "transparent"
            border.width: Math.max(2, width / 12)
            border.color: root.c.titleColor
            Text {
                anchors.centerIn: parent
                text: "!"
                textFormat: Text.PlainText
                color: root.c.titleColor
                font.family: root.family
                font.bold: true
                font.pixelSize: parent.width * 0.6
            }
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.c.errorText
            textFormat: Text.PlainText
            color: root.c.titleColor
            font.family: root.family
            font.pixelSize: root.c.errorTextSize
        }
    }

    Item {
        objectName: "orderSections"
        anchors.fill: parent
        visible: root.c.contentState === 2
        Repeater {
            model: root.c.lines
            Rectangle {
                required property var modelData
                x: modelData.x
                y: modelData.y
                width: modelData.w
                height: modelData.h
                color: modelData.color
            }
        }
        Repeater {
            model: root.c.texts
            Text {
                required property var modelData
                x: modelData.x
                y: modelData.y
                width: modelData.w
                height: modelData.h > 0 ? modelData.h : implicitHeight
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                maximumLineCount: 1
                text: modelData.text
                textFormat: Text.PlainText
                color: modelData.textColor
                opacity: modelData.opacity
                font.family: root.family
                font.bold: modelData.bold
                font.pixelSize: modelData.size
            }
        }
        Repeater {
            model: root.c.cards
            Rectangle {
                required property var modelData
                x: modelData.x
                y: modelData.y
                width: modelData.w
                height: modelData.h
                radius: modelData.radius
                color: modelData.color
                Text {
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    anchors.rightMargin: 4
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: modelData.text
                    textFormat: Text.PlainText
                    color: modelData.textColor
                    font.family: root.family
                    font.bold: true
                    font.pixelSize: modelData.size
                }
            }
        }
    }
}
