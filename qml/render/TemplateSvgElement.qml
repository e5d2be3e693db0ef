import QtQuick
import Vitrana.Render

// Inline graphics of a template: a raster picture fitted inside the box, or SVG markup.
Item {
    id: root
    required property TemplateSvgElement controller

    PictureItem {
        objectName: "templateInlinePicture"
        anchors.fill: parent
        image: root.controller.picture
        stretch: false
    }
}
