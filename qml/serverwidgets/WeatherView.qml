import QtQuick
import QtQuick.Controls
import Vitrana.Media
import Vitrana.Serverwidgets

// The weather card: a progress indicator, the error panel, or the place's weather on its gradient.
Item {
    id: root
    required property WeatherWidget controller
    readonly property var m: root.controller.metrics
    readonly property var v: root.controller.view
    readonly property bool portrait: root.controller.portrait

    Binding {
        target: root.controller
        property: "viewSize"
        value: Qt.size(root.width, root.height)
    }

    WeatherBackground {
        objectName: "weatherCard"
        anchors.fill: parent
    }

    BusyIndicator {
        objectName: "weatherLoading"
        anchors.centerIn: parent
        visible: root.controller.state === 0
        running: visible
        palette.dark: "white"
    }

    Rectangle {
        objectName: "weatherError"
        anchors.centerIn: parent
        visible: root.controller.state === 1
        width: errorColumn.implicitWidth + 2 * root.m.errorPadX
        height: errorColumn.implicitHeight + 2 * root.m.errorPadY
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.15)
        border.width: 2
        border.color: Qt.rgba(1, 1, 1, 0.3)
        Column {
            id: errorColumn
            anchors.centerIn: parent
            spacing: root.m.errorGap
            SvgView {
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.m.errorIcon
                height: root.m.errorIcon
                opacity: 0.8
                svg: root.controller.cloudOffIcon
            }
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Failed to load weather data"
                color: "white"
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Math.max(1, root.m.errorText)
            }
        }
    }

    Item {
        objectName: "weatherMain"
        anchors.fill: parent
        visible: root.controller.state === 2

        Text {
            objectName: "weatherLocation"
            visible: root.v.showLocation
            anchors.top: parent.top
            anchors.topMargin: root.m.margin
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: root.m.margin
            anchors.rightMargin: root.m.margin
            horizontalAlignment: root.portrait ? Text.AlignHCenter : Text.AlignLeft
            text: root.v.location
            textFormat: Text.PlainText
            color: "white"
            font.weight: Font.Medium
            font.pixelSize: Math.max(1, root.m.small)
        }

        Text {
            textFormat: Text.PlainText
            objectName: "weatherBottom"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: root.m.margin
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: root.m.margin
            anchors.rightMargin: root.m.margin
            horizontalAlignment: root.portrait ? Text.AlignHCenter : Text.AlignRight
            text: root.v.bottom
            color: "white"
            opacity: 0.7
            font.pixelSize: Math.max(1, root.m.small)
        }

        Column {
            id: column
            anchors.centerIn: parent
            width: root.m.columnWidth
            height: Math.min(implicitHeight, root.m.columnHeight)

            component Fitted: Text {
                property real size: 10
                width: Math.min(implicitWidth, column.width)
                anchors.horizontalCenter: parent.horizontalCenter
                color: "white"
                textFormat: Text.PlainText
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 1
                font.pixelSize: Math.max(1, size)
            }

            SvgView {
                objectName: "weatherIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.v.showIcons
                width: root.m.icon
                height: visible ? root.m.icon : 0
                svg: root.v.icon
            }
            Fitted {
                objectName: "weatherTemperature"
                text: root.v.temperature
                size: root.m.temperature
                font.weight: Font.DemiBold
            }
            Item { width: 1; height: root.m.gapAfterTemperature }
            Fitted {
                objectName: "weatherMaxMin"
                visible: root.v.showMaxMin
                text: root.v.maxMin
                size: root.m.maxMin
            }
            Item { width: 1; height: root.m.gap }
            Rectangle {
                objectName: "weatherDetails"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.v.showDetails
                width: details.implicitWidth + 3 * root.m.unit
                height: details.implicitHeight + 1.6 * root.m.unit
                radius: 20
                color: Qt.rgba(0, 0, 0, 0.25)
                Row {
                    id: details
                    anchors.centerIn: parent
                    // The gap g between the items and inside each of them.
                    readonly property real gap: 0.02 * root.m.columnWidth
                    spacing: gap

                    component Detail: Row {
                        property string icon
                        property string label
                        spacing: details.gap
                        SvgView {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 1.2 * root.m.unit
                            height: 1.2 * root.m.unit
                            svg: parent.icon
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: parent.label
                            color: "white"
                            font.pixelSize: Math.max(1, 0.9 * root.m.unit)
                        }
                    }
                    Detail { visible: root.v.showHumidity; icon: root.v.humidityIcon; label: root.v.humidity }
                    Detail { visible: root.v.showPrecipitation; icon: root.v.rainIcon; label: root.v.precipitation }
                    Detail { visible: root.v.showWind; icon: root.v.windIcon; label: root.v.wind }
                }
            }
            Item { width: 1; height: root.m.gap }
            Fitted {
                visible: root.v.showPrecipitationsLabel
                text: "Precipitations"
                size: root.m.unit
            }
            Rectangle {
                objectName: "weatherForecast"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.v.showForecast
                width: root.m.forecastWidth
                height: forecastColumn.implicitHeight + 2 * root.m.unit
                radius: 20
                color: Qt.rgba(0, 0, 0, 0.25)
                Column {
                    id: forecastColumn
                    x: root.m.unit
                    y: root.m.unit
                    width: parent.width - 2 * root.m.unit
                    Text {
                        textFormat: Text.PlainText
                        text: "Next Forecast"
                        color: "white"
                        font.bold: true
                        font.pixelSize: Math.max(1, root.m.unit)
                    }
                    Item { width: 1; height: root.m.unit }
                    Repeater {
                        model: root.controller.forecast
                        delegate: Item {
                            required property var modelData
                            width: forecastColumn.width
                            height: 2 * root.m.unit + root.m.unit
                            Text {
                                textFormat: Text.PlainText
                                objectName: "forecastDay"
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width * 3 / 8
                                text: parent.modelData.day
                                color: "white"
                                font.pixelSize: Math.max(1, root.m.unit)
                            }
                            SvgView {
                                visible: root.v.showIcons
                                x: parent.width * 3 / 8 + (parent.width * 2 / 8 - width) / 2
                                anchors.verticalCenter: parent.verticalCenter
                                width: 2 * root.m.unit
                                height: 2 * root.m.unit
                                svg: parent.modelData.icon
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: parent.modelData.temps
                                color: "white"
                                font.pixelSize: Math.max(1, root.m.unit)
                            }
                        }
                    }
                }
            }
        }
    }
}
