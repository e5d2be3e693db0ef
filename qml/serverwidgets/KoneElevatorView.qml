import QtQuick
import Vitrana.Serverwidgets

// The lift display: the floor number beside its direction arrow, or the problem in plain words.
// KoneElevatorWidget decides what shows; this only draws it.
Rectangle {
    id: root

    required property KoneElevatorWidget controller
    readonly property real unit: Math.min(32, Math.max(10, root.height * 0.14))
    readonly property real markerSize: Math.min(28, Math.max(10, root.height * 0.16))

    color: root.controller.backgroundColor
    clip: true

    // Number and arrow in their natural size, scaled down (never up) into 92 % of the width.
    Row {
        id: floorRow
        objectName: "koneFloorRow"
        anchors.centerIn: parent
        visible: root.controller.hasReading && root.width > 0 && root.height > 0
        spacing: root.height * 0.08
        layoutDirection: root.controller.arrowOnRight ? Qt.LeftToRight : Qt.RightToLeft
        scale: Math.min(1, root.width * 0.92 / Math.max(1, floorRow.implicitWidth),
                        root.height / Math.max(1, floorRow.implicitHeight))

        Text {
            objectName: "koneFloor"
            anchors.verticalCenter: parent.verticalCenter
            text: root.controller.floor
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            color: root.controller.numberColor
            font.family: "Inter"
            font.weight: Font.Bold
            font.pixelSize: Math.max(1, root.controller.numberSize * root.height / 100)
        }
        KoneArrowItem {
            objectName: "koneArrow"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.controller.showArrow
            width: root.controller.arrowSize * root.height / 100
            height: width
            shape: root.controller.arrowShape
            color: root.controller.arrowColor
            pointsDown: root.controller.arrowDown
        }
    }

    // The problem, while there is no floor to show.
    Column {
        id: errorColumn
        objectName: "koneError"
        anchors.centerIn: parent
        visible: root.controller.showErrorView && root.width > 0 && root.height > 0
        width: root.width * 0.92
        scale: Math.min(1, root.height * 0.92 / Math.max(1, errorColumn.implicitHeight))

        KoneMarkerItem {
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.unit * 1.4
            height: width
            color: root.controller.numberColor
        }
        Item { width: 1; height: root.unit * 0.3 }
        Text {
            objectName: "koneErrorTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.controller.errorTitle
            color: root.controller.numberColor
            font.family: "Inter"
            font.weight: Font.Bold
            font.pixelSize: root.unit
        }
        Item { width: 1; height: root.unit * 0.2 }
        Text {
            objectName: "koneErrorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.controller.errorMessage
            color: Qt.rgba(root.controller.numberColor.r, root.controller.numberColor.g,
                           root.controller.numberColor.b, 0.8)
            font.family: "Inter"
            font.weight: Font.Normal
            font.pixelSize: root.unit * 0.7
        }
    }

    // The last good floor stays, marked while something is wrong.
    KoneMarkerItem {
        objectName: "koneWarning"
        visible: root.controller.showWarning
        warning: true
        color: "#F59E0B"
        width: root.markerSize
        height: root.markerSize
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: root.markerSize * 0.3
        anchors.rightMargin: root.markerSize * 0.3
    }
}
