import QtQuick
import Vitrana.Survey

// The branding logo at its corner or edge of the page, logo height high, 20 from every edge.
Item {
    id: root
    property string link
    property string position: "topCenter"
    property real logoHeight: 54
    readonly property url source: SurveyLook.picture(link)

    Image {
        id: logo
        objectName: "logoImage"
        height: root.logoHeight
        fillMode: Image.PreserveAspectFit
        source: root.source
        asynchronous: true
        visible: status === Image.Ready
        x: root.position.endsWith("Left") ? 20 : root.position.endsWith("Right") ? root.width - width - 20 : (root.width - width) / 2
        y: root.position.startsWith("bottom") ? root.height - height - 20 : 20
        onStatusChanged: if (status === Image.Error) SurveyLook.logoFailed(root.link, "the picture could not be loaded")
    }
    Component.onCompleted: if (link !== "" && source == "") SurveyLook.logoFailed(link, "not an http or https address")
}
