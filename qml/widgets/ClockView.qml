import QtQuick
import Vitrana.Widgets

// A clock in its box: a digital line, a time over its long date, or the painted dial.
Item {
    id: root
    required property ClockWidget controller
    readonly property bool dial: root.controller.style === 1
    readonly property bool vertical: root.controller.style === 2
    // Digital and vertical clocks fit into the whole box, or its middle part when compact.
    readonly property real areaWidth: root.width * (root.controller.compact ? 0.62 : 1)
    readonly property real areaHeight: root.height * (root.controller.compact ? 0.205 : 1)

    Rectangle {
        anchors.fill: parent
        visible: !root.dial
        color: root.controller.backgroundColor
    }

    AnalogClockItem {
        objectName: "analogClock"
        anchors.fill: parent
        visible: root.dial
        hour: root.controller.hour
        minute: root.controller.minute
        second: root.controller.second
        dateText: root.controller.dayOfWeek + " " + root.controller.dayOfMonth
        faceColor: root.controller.backgroundColor
        handColor: root.controller.textColor
        showDate: root.controller.showDate
        showSeconds: root.controller.showSeconds
    }

    // One line of text whose box is its size times its line height, the glyphs centred in it.
    component Line: Item {
        id: line
        property alias text: label.text
        property real size: 100
        property int weight: Font.Medium
        property real lineHeight: 0.75
        property real alpha: 1
        implicitWidth: label.implicitWidth
        implicitHeight: line.size * line.lineHeight
        Text {
            id: label
            anchors.centerIn: parent
            color: root.controller.textColor
            opacity: line.alpha
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: line.size
            font.weight: line.weight
        }
    }

    // The time, every digit as wide as the widest one.
    component Digits: Row {
        id: digits
        objectName: "timeDigits"
        // Figures read left to right in every language, whatever mirroring the screen inherits.
        LayoutMirroring.enabled: false
        property real size: 100
        property int weight: Font.Medium
        property real lineHeight: 0.75
        Repeater {
            model: root.controller.timeChars.length
            Item {
                readonly property string character: root.controller.timeChars[index] ?? ""
                width: character === ":" ? glyph.implicitWidth : root.controller.digitAdvance * digits.size / 100
                height: digits.size * digits.lineHeight
                Text {
                    id: glyph
                    anchors.centerIn: parent
                    text: parent.character
                    color: root.controller.textColor
                    font.family: "Inter"
                    font.pixelSize: digits.size
                    font.weight: digits.weight
                }
            }
        }
    }

    Item {
        id: fitted
        visible: !root.dial
        readonly property Item content: root.vertical ? verticalClock : digitalClock
        readonly property real fit: content.implicitWidth > 0 && content.implicitHeight > 0
                                    ? Math.min(root.areaWidth / content.implicitWidth,
                                               root.areaHeight / content.implicitHeight) : 1
        width: content.implicitWidth
        height: content.implicitHeight
        anchors.centerIn: parent
        scale: fitted.fit

        Row {
            id: digitalClock
            objectName: "digitalClock"
            visible: !root.vertical
            spacing: 3.5
            LayoutMirroring.enabled: false
            Line {
                visible: root.controller.h12
                anchors.verticalCenter: parent.verticalCenter
                text: root.controller.period
                size: 36.8
            }
            Digits {
                anchors.verticalCenter: parent.verticalCenter
            }
            Rectangle {
                visible: root.controller.showDate
                width: 2
                height: dateColumn.height
                anchors.verticalCenter: parent.verticalCenter
                color: root.controller.textColor
                opacity: 0.4
            }
            Column {
                id: dateColumn
                visible: root.controller.showDate
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2.2
                Line {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.controller.dayOfWeek
                    size: 36.8
                }
                Line {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.controller.dayOfMonth
                    size: 73.7
                    weight: Font.Normal
                }
            }
        }

        Column {
            id: verticalClock
            objectName: "verticalClock"
            visible: root.vertical
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                LayoutMirroring.enabled: false
                Digits {
                    id: verticalDigits
                    size: 100
                    weight: Font.DemiBold
                    lineHeight: 1.1
                }
                Item {
                    visible: root.controller.h12
                    width: 11.25
                    height: 1
                }
                // The period stands on the digits' baseline.
                Line {
                    visible: root.controller.h12
                    y: verticalDigits.height / 2 + 100 * 0.36 - 45 * 1.1 / 2 - 45 * 0.36
                    text: root.controller.period
                    size: 45
                    lineHeight: 1.1
                }
            }
            Line {
                visible: root.controller.showDate
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.controller.fullDate
                size: 45
                weight: Font.Normal
                lineHeight: 1.1
                alpha: 0.7
            }
        }
    }
}
