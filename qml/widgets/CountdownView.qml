import QtQuick
import Qt5Compat.GraphicalEffects
import Vitrana.Widgets

// A live counter: badge, title, subtitle, one panel per unit and the target line over its background;
// the finished message and its confetti once the run has ended.
Item {
    id: root
    required property CountdownWidgetState controller
    readonly property CountdownWidgetState c: root.controller
    // The software renderer draws no shader effects: glass panels show their tint without the blur.
    readonly property bool effects: GraphicsInfo.api !== GraphicsInfo.Software
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Binding {
        target: root.controller
        property: "viewSize"
        value: Qt.size(root.width, root.height)
    }

    // The background, blurred once for every glass panel; it lies under the sharp one.
    Loader {
        id: blurred
        objectName: "counterBlur"
        anchors.fill: parent
        active: root.effects && root.c.style === 0 && !root.c.finished
        sourceComponent: GaussianBlur {
            source: background
            deviation: root.c.blurSigma
            radius: Math.ceil(root.c.blurSigma * 2)
            samples: Math.ceil(root.c.blurSigma * 2) * 2 + 1
        }
    }

    Item {
        id: background
        objectName: "counterBackground"
        anchors.fill: parent
        DiagonalGradient {
            anchors.fill: parent
            first: root.c.gradientFirst
            second: root.c.gradientSecond
        }
        Image {
            objectName: "counterBackgroundImage"
            anchors.fill: parent
            source: root.c.imageSource
            visible: status === Image.Ready
            asynchronous: true
            fillMode: root.c.imageContain ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        }
        Rectangle {
            anchors.fill: parent
            visible: root.c.tintShown
            color: root.c.tintColor
        }
    }

    component Label: Text {
        textFormat: Text.PlainText
        font.family: "Inter"
        horizontalAlignment: Text.AlignHCenter
    }

    // Half a flip card: the face clipped to its top or bottom half.
    component Face: Item {
        id: face
        property string character
        property bool upper: true
        property real faceHeight
        width: parent.width
        height: face.faceHeight / 2
        clip: true
        Rectangle {
            width: face.width
            height: face.faceHeight
            y: face.upper ? 0 : -face.height
            radius: 8
            color: "#0F172A"
            Label {
                anchors.fill: parent
                anchors.leftMargin: parent.width * 0.08
                anchors.rightMargin: parent.width * 0.08
                verticalAlignment: Text.AlignVCenter
                text: face.character
                color: root.c.numbersColor
                font.weight: Font.Bold
                font.pixelSize: root.c.digitFont
                fontSizeMode: Text.Fit
                minimumPixelSize: 2
            }
        }
    }

    component FlipCardView: Item {
        id: cardView
        property alias character: card.character
        readonly property FlipDigitCard card: card
        readonly property real half: (height - 1) / 2
        readonly property real pin: Math.max(2, Math.min(6, width * 0.09))
        width: root.c.flipCard[0] ?? 0
        height: root.c.flipCard[1] ?? 0
        FlipDigitCard {
            id: card
            cardWidth: cardView.width
            cardHeight: cardView.height
        }
        Face {
            faceHeight: cardView.half * 2
            character: card.firstHalf ? card.previous : card.current
        }
        Face {
            y: cardView.half + 1
            upper: false
            faceHeight: cardView.half * 2
            character: card.firstHalf ? card.previous : card.current
        }
        Face {
            objectName: "flipTopTurn"
            visible: card.firstHalf
            faceHeight: cardView.half * 2
            character: card.previous
            transform: Matrix4x4 { matrix: card.topTurn }
        }
        Face {
            objectName: "flipBottomTurn"
            visible: !card.firstHalf && card.progress < 1
            y: cardView.half + 1
            upper: false
            faceHeight: cardView.half * 2
            character: card.current
            transform: Matrix4x4 { matrix: card.bottomTurn }
        }
        Item {
            width: parent.width
            height: cardView.pin
            y: cardView.half + 0.5 - height / 2
            Rectangle {
                width: parent.width
                height: 1
                anchors.verticalCenter: parent.verticalCenter
                color: Qt.rgba(0, 0, 0, 0.45)
            }
            Repeater {
                model: 2
                Rectangle {
                    width: cardView.pin
                    height: cardView.pin
                    radius: cardView.pin / 2
                    x: (index === 0 ? 0.3 : 0.7) * cardView.width - cardView.pin / 2
                    color: "#0E0F16"
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.35)
                }
            }
        }
    }

    component Panel: Item {
        id: panel
        required property int index
        readonly property string value: root.c.unitTexts[index] ?? ""
        width: root.c.unitWidths[index] ?? 0
        height: root.c.panelSize
        readonly property point at: (root.c.panelSize, panel.x, panelRow.x, content.y, panel.mapToItem(root, 0, 0))

        // Glass: the blurred background behind the panel, cut to its corners.
        Item {
            anchors.fill: parent
            visible: root.c.style === 0 && blurred.item !== null
            clip: true
            layer.enabled: visible
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: panel.width
                    height: panel.height
                    radius: root.c.panelRadius
                }
            }
            ShaderEffectSource {
                x: -panel.at.x
                y: -panel.at.y
                width: root.width
                height: root.height
                sourceItem: blurred.item
                live: true
            }
        }
        Rectangle {
            objectName: "counterPanelBox"
            anchors.fill: parent
            visible: root.c.style !== 3
            radius: Math.min(root.c.panelRadius, width / 2, height / 2)
            color: root.c.panelFill
            gradient: root.c.style === 2 ? flipGradient : null
            border.width: root.c.panelOutline.a > 0 ? 1 : 0
            border.color: root.c.panelOutline
            Gradient {
                id: flipGradient
                GradientStop { position: 0; color: "#1E293B" }
                GradientStop { position: 1; color: "#0F172A" }
            }
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 2 * root.c.panelPadding
            Item {
                width: parent.width
                height: root.c.style === 2 ? flipRow.height * flipRow.scale : number.height
                Label {
                    id: number
                    objectName: "counterValue"
                    visible: root.c.style !== 2
                    width: parent.width
                    text: panel.value
                    color: root.c.numbersColor
                    font.weight: Font.Bold
                    font.pixelSize: root.c.digitFont
                    lineHeight: 1.0
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 2
                }
                Row {
                    id: flipRow
                    visible: root.c.style === 2
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: root.c.flipCard[2] ?? 0
                    scale: width > parent.width && width > 0 ? parent.width / width : 1
                    transformOrigin: Item.Top
                    Repeater {
                        // Keyed by position: a changed character turns its card in place.
                        model: root.c.style === 2 ? panel.value.length : 0
                        FlipCardView {
                            objectName: "flipCard"
                            character: panel.value.charAt(index)
                        }
                    }
                }
            }
            Item {
                width: 1
                height: root.c.labelGap
                visible: root.c.showUnitLabels
            }
            Label {
                width: parent.width
                visible: root.c.showUnitLabels
                text: root.c.unitLabels[panel.index] ?? ""
                color: root.c.labelColor
                font.pixelSize: root.c.labelFont
                font.weight: root.c.labelWeight
                font.letterSpacing: root.c.labelSpacing
                lineHeight: 1.0
            }
        }
    }

    Column {
        id: content
        objectName: "counterContent"
        visible: !root.c.finished
        anchors.centerIn: parent
        width: Math.max(0, root.width - 2 * root.c.marginH)

        Rectangle {
            id: badge
            anchors.horizontalCenter: parent.horizontalCenter
            width: badgeRow.width + 2 * (root.c.badgeBox[1] ?? 0)
            height: badgeRow.height + 2 * (root.c.badgeBox[2] ?? 0)
            radius: Math.min(root.c.badgeBox[0] ?? 0, height / 2)
            color: Qt.rgba(root.c.badgeColor.r, root.c.badgeColor.g, root.c.badgeColor.b, 0.15)
            border.width: 1
            border.color: Qt.rgba(root.c.badgeColor.r, root.c.badgeColor.g, root.c.badgeColor.b, 0.3)
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: root.c.badgeBox[4] ?? 0
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: root.c.badgeBox[3] ?? 0
                    height: width
                    radius: width / 2
                    color: root.c.badgeColor
                }
                Label {
                    text: root.c.badgeText
                    color: root.c.badgeColor
                    font.pixelSize: root.c.badgeFont
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.8
                }
            }
        }
        Item { width: 1; height: root.c.badgeSpace }
        Label {
            objectName: "counterTitle"
            width: parent.width
            text: root.c.title
            color: root.c.titleColor
            font.pixelSize: root.c.titleFont
            font.weight: Font.Bold
            font.letterSpacing: -0.9
            lineHeight: 1.1
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Item { width: 1; height: root.c.titleSpace }
        Label {
            width: parent.width
            text: root.c.subtitle
            color: root.c.subtitleColor
            font.pixelSize: root.c.subtitleFont
            lineHeight: 1.2
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Item { width: 1; height: root.c.subtitleSpace }
        Row {
            id: panelRow
            objectName: "counterPanels"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: root.c.panelGap
            Repeater {
                // Keyed by position, so panels and their flip cards stay across ticks.
                model: root.c.unitCount
                Panel {}
            }
        }
        Item { width: 1; height: root.c.targetSpace }
        Label {
            objectName: "counterTarget"
            width: parent.width
            text: root.c.targetLine
            color: root.c.targetColor
            font.pixelSize: root.c.targetFont
            font.weight: Font.DemiBold
            font.letterSpacing: 1.92
            elide: Text.ElideRight
        }
    }

    Label {
        objectName: "counterFinished"
        visible: root.c.finished
        anchors.centerIn: parent
        width: root.width * 0.9
        text: root.c.finishedMessage
        color: root.c.titleColor
        font.pixelSize: root.c.finishedFont
        font.weight: Font.Bold
        wrapMode: Text.Wrap
    }

    ConfettiItem {
        anchors.fill: parent
        visible: root.c.confettiShown
        counter: root.controller
        progress: root.c.confettiProgress
    }
}
