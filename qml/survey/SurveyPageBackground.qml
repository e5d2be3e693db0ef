import QtQuick
import Vitrana.Survey

// A page's background: its colour or its gradient, and a picture over the network scaled to cover the
// page (http and https only), with a darkening scrim where the page asks for one.
Item {
    id: root
    // "solidColor", "image", "gradient" or anything else (drawn as a colour).
    property string style: "solidColor"
    property color color: "white"
    property color from: "white"
    property color to: "white"
    property real angle: 0
    property string imageUrl
    property bool scrim: false
    readonly property url picture: style === "image" ? SurveyLook.picture(imageUrl) : ""

    SurveyBackgroundFill {
        anchors.fill: parent
        gradient: root.style === "gradient"
        color: root.color
        from: root.from
        to: root.to
        angle: root.angle
    }
    Image {
        objectName: "backgroundPicture"
        anchors.fill: parent
        visible: source != ""
        source: root.picture
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
    }
    Rectangle {
        anchors.fill: parent
        visible: root.scrim && root.picture != ""
        color: "black"
        opacity: 0.25
    }
}
