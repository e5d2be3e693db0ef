import QtQuick
import Vitrana.Media

// The pages of a document: two slide pages or one scrolling column, placed where the controller says.
Item {
    id: root
    required property PdfPagesWidget controller
    clip: true

    onWidthChanged: controller.setViewSize(width, height)
    onHeightChanged: controller.setViewSize(width, height)
    Component.onCompleted: controller.setViewSize(width, height)

    // One page image, with the placeholder in its place when it cannot be loaded.
    component PageImage: Item {
        id: page
        property int pageIndex: -1
        property url source
        property bool column: false
        readonly property bool failed: image.status === Image.Error
        readonly property real imageWidth: image.implicitWidth
        readonly property real imageHeight: image.implicitHeight

        Image {
            id: image
            anchors.fill: parent
            source: page.source
            fillMode: root.controller.fillMode
            smooth: true
            onStatusChanged: if (status === Image.Ready || status === Image.Error) root.controller.pageStatus(page.pageIndex, status === Image.Ready, page.source)
        }
        Image {
            visible: page.failed
            source: visible ? root.controller.placeholder : ""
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
            source: visible ? root.controller.outgoingSource : ""
            width: root.width
            height: root.height
            x: root.controller.outgoingX * root.width
            y: root.controller.outgoingY * root.height
            opacity: root.controller.outgoingOpacity
        }
        PageImage {
            visible: root.controller.pageSources.length > 0
            pageIndex: root.controller.incomingPage
            source: root.controller.incomingSource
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
            model: root.controller.scrollDisplay ? root.controller.pageSources : []
            delegate: PageImage {
                required property int index
                required property string modelData
                pageIndex: index
                source: modelData
                column: true
                width: root.width
                height: root.controller.pageHeight(root.width, root.height, imageWidth, imageHeight, failed)
            }
        }
    }
}
