import QtQuick
import Vitrana.Survey

// The assigned survey on a white page; the page stays white while there is no survey to show.
Rectangle {
    id: root
    required property SurveyContentView controller
    color: "white"

    Loader {
        objectName: "surveyLoader"
        anchors.fill: parent
        active: root.controller.flow !== null
        sourceComponent: Component { SurveyView { objectName: "surveyView"; flow: root.controller.flow } }
    }
}
