import QtQuick
import QtQuick.Controls
import Vitrana.Serverwidgets

// The Tagesschau slideshow: the background picture, the current article cross-fading from the one
// before, and the date and time corner. Tagesschau_NewsWidget decides what shows and where.
Rectangle {
    id: root

    required property Tagesschau_NewsWidget controller
    readonly property var box: root.controller.layout

    color: "#0A1E42"
    clip: true

    Binding {
        target: root.controller
        property: "boxSize"
        value: Qt.size(root.width, root.height)
    }

    Image {
        anchors.fill: parent
        source: root.controller.background
        fillMode: Image.Stretch
    }

    BusyIndicator {
        objectName: "tagesschauLoading"
        anchors.centerIn: parent
        visible: root.controller.mode === "loading"
        running: visible
        palette.dark: "white"
    }

    Text {
        objectName: "tagesschauMessage"
        anchors.centerIn: parent
        visible: root.controller.mode === "message"
        text: root.controller.message
        textFormat: Text.PlainText
        color: root.controller.textColor
        font.pixelSize: Math.max(1, root.box.messageSize)
    }

    Repeater {
        model: 2

        Item {
            id: slide

            required property int index
            readonly property var article: root.controller.slides[slide.index]
            readonly property bool front: root.controller.frontSlide === slide.index
            readonly property bool linked: slide.article.hasLink === true

            objectName: "tagesschauSlide" + slide.index
            anchors.fill: parent
            visible: root.controller.mode === "article" && opacity > 0
            opacity: slide.front ? 1 : 0
            z: slide.front ? 1 : 0

            Behavior on opacity {
                NumberAnimation { duration: root.controller.fadeMs }
            }

            Item {
                x: root.box.imageX
                y: root.box.imageY
                width: root.box.imageWidth
                height: root.box.imageHeight
                visible: root.controller.displayImage

                Rectangle {
                    anchors.fill: parent
                    visible: slide.article.hasImage !== true
                    color: "grey"
                    radius: root.box.imageRadius
                }
                Image {
                    objectName: "tagesschauPicture"
                    anchors.fill: parent
                    visible: slide.article.hasImage === true
                    source: slide.article.hasImage === true ? slide.article.image : ""
                    fillMode: Image.Stretch
                    asynchronous: true
                }
            }

            Text {
                id: title
                objectName: "tagesschauTitle"
                x: root.box.textX
                y: root.box.titleY
                width: root.box.textWidth
                text: slide.article.title ?? ""
                textFormat: Text.PlainText
                color: root.controller.textColor
                font.bold: true
                font.pixelSize: Math.max(1, root.box.titleSize)
                lineHeight: root.box.titleLineHeight
                wrapMode: Text.Wrap
                maximumLineCount: root.box.titleLines
                elide: Text.ElideRight
            }

            Text {
                objectName: "tagesschauText"
                x: root.box.textX
                y: title.y + title.height + root.box.textGap
                width: root.box.textWidth
                height: Math.max(0, (slide.linked ? root.box.textBottomLinked : root.box.textBottomPlain) - y)
                visible: text !== ""
                text: slide.article.text ?? ""
                textFormat: Text.PlainText
                color: root.controller.textColor
                font.pixelSize: Math.max(1, root.box.textSize)
                lineHeight: root.box.textLineHeight
                wrapMode: Text.Wrap
                maximumLineCount: slide.linked ? root.box.textLinesLinked : root.box.textLinesPlain
                elide: Text.ElideRight
            }

            QrCodeItem {
                objectName: "tagesschauQr"
                visible: slide.linked
                x: root.box.qrX
                y: root.box.qrY
                width: root.box.qrSide
                height: root.box.qrSide
                text: slide.article.link ?? ""
            }
        }
    }

    Row {
        objectName: "tagesschauCorner"
        visible: root.controller.displayDateTime && root.controller.mode === "article"
        anchors.right: parent.right
        anchors.rightMargin: root.box.cornerRight
        y: root.box.cornerTop
        z: 2
        spacing: root.box.cornerGap

        Text {
            objectName: "tagesschauDate"
            text: root.controller.dateText
            textFormat: Text.PlainText
            color: root.controller.textColor
            opacity: 0.75
            font.weight: Font.Medium
            font.pixelSize: Math.max(1, root.box.cornerSize)
        }
        Text {
            objectName: "tagesschauTime"
            text: root.controller.timeText
            textFormat: Text.PlainText
            color: root.controller.textColor
            font.bold: true
            font.pixelSize: Math.max(1, root.box.cornerSize)
        }
    }
}
