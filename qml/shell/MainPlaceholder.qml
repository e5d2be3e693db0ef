import QtQuick

// Stands where the main screen goes until it is built.
Rectangle {
    objectName: "mainScreen"
    color: "#0F172A"

    Text {
        anchors.centerIn: parent
        text: window.shell.title
        color: "white"
        font.pixelSize: 32
        textFormat: Text.PlainText
    }
}
