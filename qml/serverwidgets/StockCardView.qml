import QtQuick
import QtQuick.Controls
import Vitrana.Media
import Vitrana.Serverwidgets

// Stock cards: a progress indicator while loading, the error view, the empty panel or one card per quote.
Item {
    id: root
    required property StockCardWidget controller
    readonly property var m: root.controller.metrics

    Binding {
        target: root.controller
        property: "viewSize"
        value: Qt.size(root.width, root.height)
    }

    BusyIndicator {
        objectName: "stockLoading"
        anchors.centerIn: parent
        visible: root.controller.loading
        running: visible
        palette.dark: "white"
    }

    // The error view: the background at 80 % and a framed panel in the middle.
    Rectangle {
        objectName: "stockError"
        anchors.fill: parent
        visible: !root.controller.loading && root.controller.errorText !== ""
        color: Qt.rgba(root.controller.backgroundColor.r, root.controller.backgroundColor.g,
                       root.controller.backgroundColor.b, 0.8)
        Rectangle {
            anchors.centerIn: parent
            width: errorColumn.implicitWidth + 0.1 * root.width
            height: errorColumn.implicitHeight + 0.1 * root.height
            color: "transparent"
            border.color: root.controller.textColor
            radius: 12
            Column {
                id: errorColumn
                anchors.centerIn: parent
                spacing: 8
                SvgView {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: root.m.errorIcon
                    height: root.m.errorIcon
                    svg: root.controller.chartIcon
                }
                Text {
                    objectName: "stockErrorText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.controller.errorText
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    color: root.controller.textColor
                    font.pixelSize: Math.max(1, root.m.errorText)
                }
            }
        }
    }

    Rectangle {
        objectName: "stockBoard"
        anchors.fill: parent
        visible: !root.controller.loading && root.controller.errorText === ""
        color: root.controller.backgroundColor

        // Nothing to show: the framed empty panel.
        Rectangle {
            objectName: "stockEmpty"
            anchors.centerIn: parent
            visible: root.controller.cards.length === 0
            width: emptyColumn.implicitWidth + 48
            height: emptyColumn.implicitHeight + 48
            color: "transparent"
            border.color: root.controller.textColor
            radius: 12
            Column {
                id: emptyColumn
                anchors.centerIn: parent
                spacing: 8
                SvgView {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 64
                    height: 64
                    svg: root.controller.chartIcon
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No Stocks Chosen"
                    color: root.controller.textColor
                    font.bold: true
                    font.pixelSize: Math.max(1, root.m.symbol)
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Please choose stocks to display"
                    color: root.controller.textColor
                    opacity: 0.7
                    font.pixelSize: Math.max(1, root.m.price)
                }
            }
        }

        Column {
            objectName: "stockColumn"
            anchors.centerIn: parent
            visible: root.controller.cards.length > 0
            Item { width: 1; height: root.controller.showTitle ? 0.3 * root.m.gap : 0 }
            Text {
                objectName: "stockTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.controller.showTitle
                text: root.controller.title
                textFormat: Text.PlainText
                color: root.controller.textColor
                font.bold: true
                font.pixelSize: Math.max(1, root.m.title)
            }
            Item { width: 1; height: root.m.gap }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                Repeater {
                    model: root.controller.cards
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        width: root.m.card
                        height: (root.controller.columnCard ? columnCard.implicitHeight : rowCard.implicitHeight) + 24
                        radius: 12
                        color: Qt.tint(root.controller.backgroundColor, Qt.rgba(1, 1, 1, 0.15))

                        component Badge: Rectangle {
                            visible: root.controller.showChange
                            width: badgeText.implicitWidth + 12
                            height: badgeText.implicitHeight + 4
                            radius: 4
                            color: card.modelData.badge
                            Text {
                                textFormat: Text.PlainText
                                id: badgeText
                                anchors.centerIn: parent
                                text: card.modelData.change
                                color: "white"
                                font.weight: Font.Medium
                                font.pixelSize: Math.max(1, root.m.small)
                            }
                        }

                        Column {
                            id: columnCard
                            visible: root.controller.columnCard
                            anchors.centerIn: parent
                            spacing: 4
                            Image {
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: source != "" && status === Image.Ready
                                source: card.modelData.logo
                                height: visible ? 1.2 * root.m.logoHeight : 0
                                fillMode: Image.PreserveAspectFit
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: card.modelData.symbol
                                textFormat: Text.PlainText
                                color: root.controller.textColor
                                font.bold: true
                                font.pixelSize: Math.max(1, 1.4 * root.m.symbol)
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Math.min(implicitWidth, card.width - 24)
                                text: card.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: root.controller.textColor
                                opacity: 0.7
                                font.pixelSize: Math.max(1, root.m.small)
                            }
                            Badge { anchors.horizontalCenter: parent.horizontalCenter }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: card.modelData.price
                                textFormat: Text.PlainText
                                color: root.controller.textColor
                                font.bold: true
                                font.pixelSize: Math.max(1, 1.3 * root.m.price)
                            }
                        }

                        Item {
                            id: rowCard
                            visible: !root.controller.columnCard
                            anchors.fill: parent
                            anchors.margins: 12
                            implicitHeight: Math.max(left.implicitHeight, right.implicitHeight)
                            Row {
                                id: left
                                anchors.left: parent.left
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - right.width - 12
                                spacing: 8
                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: source != "" && status === Image.Ready
                                    source: card.modelData.logo
                                    width: visible ? root.m.logoWidth : 0
                                    height: root.m.logoHeight
                                    fillMode: Image.PreserveAspectFit
                                }
                                Column {
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text {
                                        objectName: "stockSymbol"
                                        text: card.modelData.symbol
                                        textFormat: Text.PlainText
                                        color: root.controller.textColor
                                        font.bold: true
                                        font.pixelSize: Math.max(1, root.m.symbol)
                                    }
                                    Text {
                                        width: Math.min(implicitWidth, left.width - root.m.logoWidth - 8)
                                        text: card.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: root.controller.textColor
                                        opacity: 0.7
                                        font.pixelSize: Math.max(1, root.m.small)
                                    }
                                }
                            }
                            Column {
                                id: right
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                Text {
                                    anchors.right: parent.right
                                    text: card.modelData.price
                                    textFormat: Text.PlainText
                                    color: root.controller.textColor
                                    font.bold: true
                                    font.pixelSize: Math.max(1, root.m.price)
                                }
                                Badge { anchors.right: parent.right }
                            }
                        }
                    }
                }
            }
            Item { width: 1; height: root.m.gap }
            Text {
                textFormat: Text.PlainText
                objectName: "stockUpdated"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.controller.updatedText !== ""
                text: root.controller.updatedText
                color: root.controller.textColor
                font.pixelSize: Math.max(1, root.m.small)
            }
        }
    }
}
