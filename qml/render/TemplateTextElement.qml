import QtQuick
import Vitrana.Media
import Vitrana.Render

// A template's text inside the element's padded box: wrapped at the inner width, shrunk onto one
// line, or scrolling. The controller decides the mode, the fonts and where the text block sits.
Item {
    id: root
    required property TemplateTextElement controller

    // The element's own direction and alignment place its text; an Arabic player language must not
    // mirror them.
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    Item {
        id: inner
        objectName: "textInner"
        anchors.fill: parent
        anchors.margins: root.controller.padding

        Text {
            id: wrapped
            objectName: "textWrapped"
            visible: root.controller.mode === "wrap"
            width: Math.min(implicitWidth, inner.width)
            x: (inner.width - width) * root.controller.blockPosition
            y: (inner.height - height) / 2
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: visible ? root.controller.text : ""
            font: root.controller.font
            color: root.controller.color
            lineHeight: 1.5
            horizontalAlignment: root.controller.lineAlignment
            transform: Translate { y: root.controller.leadingShift }
        }

        Text {
            id: fitted
            objectName: "textFitted"
            visible: root.controller.mode === "fit"
            x: (inner.width - width * scale) * root.controller.blockPosition
            y: (inner.height - height * scale) / 2
            width: implicitWidth
            height: implicitHeight
            scale: implicitWidth > 0 && implicitHeight > 0
                   ? Math.min(1, inner.width / implicitWidth, inner.height / implicitHeight) : 1
            transformOrigin: Item.TopLeft
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            textFormat: Text.PlainText
            text: visible ? root.controller.text : ""
            font: root.controller.font
            color: root.controller.color
            lineHeight: 1.5
            horizontalAlignment: root.controller.lineAlignment
            transform: Translate { y: root.controller.leadingShift * fitted.scale }
        }

        Loader {
            objectName: "textScrolling"
            anchors.fill: parent
            active: root.controller.mode === "scroll" && root.controller.scroller !== null
            sourceComponent: ScrollingTextView {
                controller: root.controller.scroller
            }
        }
    }
}
