import QtQuick
import Vitrana.Media
import Vitrana.Render

// Inline graphics of a template: SVG markup fitted as the controller says, or a raster picture fitted
// inside the box.
Item {
    id: root
    required property TemplateSvgElement controller

    PictureItem {
        objectName: "templateInlinePicture"
        anchors.fill: parent
        image: root.controller.picture
        stretch: false
    }

    SvgView {
        objectName: "templateInlineSvg"
        anchors.fill: parent
        visible: root.controller.svg !== ""
        svg: root.controller.svg
        fit: root.controller.fit
        onReadyChanged: if (ready) root.controller.drawn()
        Component.onCompleted: if (ready) root.controller.drawn()
    }
}
