import QtQuick
import Vitrana.Media

// The pages of a document: two slide pages or one scrolling column, placed where the controller says.
// The controller decodes each page at the size drawn here.
Item {
    id: root
    required property PdfPagesWidget controller
    readonly property real pixelRatio: Screen.devicePixelRatio
    clip: true

    onWidthChanged: controller.setViewSize(width, height, pixelRatio)
    onHeightChanged: controller.setViewSize(width, height, pixelRatio)
    onPixelRatioChanged: controller.setViewSize(width, height, pixelRatio)
    Component.onCompleted: controller.setViewSize(width, height, pixelRatio)

    // One page, with the placeholder in its place when it cannot be loaded.
    component PageImage: Item {
        id: page
        property int pageIndex: -1
        property bool column: false
        readonly property bool failed: pageIndex >= 0 && root.controller.failedPages[pageIndex] === true

        PdfPageItem {
            objectName: "pdfPage"
            anchors.fill: parent
            controller: root.controller
            page: page.pageIndex
            stretch: root.controller.fillMode === Image.Stretch
        }
        Image {
            visible: page.failed
            source: visible ? root.controller.placeholder : ""
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            height: parent.height
            width: page.column ? parent.width : parent.height
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Item {
        anchors.fill: parent
        visible: !root.controller.scrollDisplay

        PageImage {
            visible: root.controller.outgoingPage >= 0
            pageIndex: root.controller.outgoingPage
            width: root.width
            height: root.height
            x: root.controller.outgoingX * root.width
            y: root.controller.outgoingY * root.height
            opacity: root.controller.outgoingOpacity
        }
        PageImage {
            visible: root.controller.pageSources.length > 0
            pageIndex: root.controller.incomingPage
            width: root.width
            height: root.height
            x: root.controller.incomingX * root.width
            y: root.controller.incomingY * root.height
            opacity: root.controller.incomingOpacity
            scale: root.controller.incomingScale
        }
    }

    Column {
        visible: root.controller.scrollDisplay
        width: root.width
        y: -root.controller.scrollY
        onHeightChanged: root.controller.setContentHeight(height)

        Repeater {
            // By count: new sources for the same pages keep the pages drawn.
            model: root.controller.scrollDisplay ? root.controller.pageSources.length : 0
            delegate: PageImage {
                required property int index
                pageIndex: index
                column: true
                width: root.width
                height: root.controller.pageHeights[index] ?? 0
            }
        }
    }
}
