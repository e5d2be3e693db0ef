import QtQuick
import QtQuick.Controls
import Vitrana.Serverwidgets

// The news card: a spinner while the first reply is awaited, the article slides cross-fading into
// each other, or a message. Every choice and size comes from the controller.
Item {
    id: root
    required property NewsWidget controller
    readonly property var metrics: root.controller.metrics

    onWidthChanged: root.controller.setBoxSize(width, height)
    onHeightChanged: root.controller.setBoxSize(width, height)
    Component.onCompleted: root.controller.setBoxSize(width, height)

    BusyIndicator {
        objectName: "newsLoading"
        anchors.centerIn: parent
        visible: root.controller.mode === NewsWidget.Loading
        running: visible
    }

    Text {
        objectName: "newsMessage"
        anchors.centerIn: parent
        visible: root.controller.mode === NewsWidget.Message
        text: root.controller.message
        textFormat: Text.PlainText
        color: root.controller.textColor
        font.pixelSize: 14
    }

    Item {
        anchors.fill: parent
        visible: root.controller.mode === NewsWidget.Slides

        Slide {
            objectName: "newsPreviousSlide"
            slide: root.controller.previousSlide
            visible: root.controller.fading
            opacity: 1 - root.controller.fadeProgress
        }
        Slide {
            objectName: "newsSlide"
            slide: root.controller.currentSlide
            opacity: root.controller.fading ? root.controller.fadeProgress : 1
        }
    }

    component Picture: Image {
        property url picture
        source: picture
        fillMode: Image.PreserveAspectCrop
        clip: true
        asynchronous: true
        sourceSize.width: width
        sourceSize.height: height
        onStatusChanged: if (status === Image.Error) root.controller.pictureFailed(source)
    }

    component Line: Text {
        textFormat: Text.PlainText
        color: root.controller.textColor
        width: parent.width
    }

    component Slide: Rectangle {
        id: card
        property var slide: ({})
        readonly property bool landscape: root.metrics.landscape ?? false
        readonly property bool showPicture: card.slide?.showPicture ?? false
        width: root.width
        height: root.height
        color: root.controller.backgroundColor

        // Portrait: the picture across the top, the texts below it.
        Item {
            anchors.fill: parent
            visible: !card.landscape
            Picture {
                id: portraitPicture
                objectName: "newsPicture"
                visible: card.showPicture && !card.landscape
                width: parent.width
                height: visible ? root.metrics.pictureHeight ?? 0 : 0
                picture: visible ? (card.slide?.picture ?? "") : ""
            }
            Item {
                anchors.top: portraitPicture.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: root.metrics.padding ?? 0
                Column {
                    width: parent.width
                    Line {
                        visible: card.slide?.showSource ?? false
                        text: card.slide?.source ?? ""
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        opacity: 0.7
                        font.pixelSize: root.metrics.sourceSize ?? 1
                        font.weight: 600
                    }
                    Item {
                        width: 1
                        height: root.metrics.sourceGap ?? 0
                    }
                    Line {
                        objectName: "newsTitle"
                        text: card.slide?.title ?? ""
                        wrapMode: Text.Wrap
                        font.pixelSize: root.metrics.titleSize ?? 1
                        font.weight: Font.Bold
                    }
                    Item {
                        width: 1
                        height: root.metrics.titleGap ?? 0
                    }
                }
                Line {
                    anchors.bottom: parent.bottom
                    visible: card.slide?.showDate ?? false
                    text: card.slide?.relativeTime ?? ""
                    opacity: 0.6
                    font.pixelSize: root.metrics.dateSize ?? 1
                }
            }
        }

        // Landscape: the picture on the left (5 of 11 shares), the texts on the right.
        Row {
            anchors.fill: parent
            visible: card.landscape
            Picture {
                objectName: "newsLandscapePicture"
                visible: card.showPicture && card.landscape
                width: visible ? root.metrics.pictureWidth ?? 0 : 0
                height: parent.height
                picture: visible ? (card.slide?.picture ?? "") : ""
            }
            Item {
                width: parent.width - (card.showPicture ? root.metrics.pictureWidth ?? 0 : 0)
                height: parent.height
                Column {
                    id: landscapeTexts
                    anchors.fill: parent
                    anchors.margins: root.metrics.padding ?? 0
                    Item {
                        width: 1
                        height: root.metrics.topGap ?? 0
                    }
                    Line {
                        id: landscapeSource
                        visible: card.slide?.showSource ?? false
                        text: card.slide?.source ?? ""
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        opacity: 0.7
                        font.pixelSize: root.metrics.sourceSize ?? 1
                        font.weight: 600
                    }
                    Item {
                        width: 1
                        height: root.metrics.titleGap ?? 0
                    }
                    // The title wraps to the area's width and shrinks as a whole when it is still too tall.
                    Item {
                        id: titleArea
                        width: parent.width
                        height: Math.max(0, landscapeTexts.height - (root.metrics.topGap ?? 0)
                                         - (landscapeSource.visible ? landscapeSource.height : 0)
                                         - (root.metrics.titleGap ?? 0)
                                         - (landscapeDate.visible ? landscapeDate.height + (root.metrics.dateGap ?? 0) : 0))
                        Line {
                            id: landscapeTitle
                            objectName: "newsLandscapeTitle"
                            text: card.slide?.title ?? ""
                            wrapMode: Text.Wrap
                            lineHeight: 1.1
                            font.pixelSize: root.metrics.titleSize ?? 1
                            font.weight: Font.Bold
                            transformOrigin: Item.TopLeft
                            scale: Math.min(1, titleArea.height / Math.max(1, implicitHeight))
                        }
                    }
                    Item {
                        width: 1
                        height: landscapeDate.visible ? root.metrics.dateGap ?? 0 : 0
                    }
                    Line {
                        id: landscapeDate
                        visible: card.slide?.showDate ?? false
                        text: card.slide?.relativeTime ?? ""
                        opacity: 0.6
                        font.pixelSize: root.metrics.dateSize ?? 1
                    }
                }
            }
        }
    }
}
