import QtQuick
import Vitrana.Catalogue

// The menu board; its controller builds everything in it.
Item {
    id: root
    required property ProductsCatalogWidget controller
    objectName: "catalogBoard"

    Item {
        objectName: "catalogBoardHost"
        anchors.fill: parent
        Component.onCompleted: root.controller.attachBoard(this)
    }
}
