import QtQuick
import Vitrana.Catalogue

// A product's prices: every option side by side, or, while the card rotates them, the options
// layered in one slot that cross-fades to the current one.
Item {
    id: price

    property bool rtl: false
    property bool rotating: false
    property real paddingTop: 0
    property real paddingBottom: 0
    property real spacing: 0
    // The hero's options wrap within this width; 0 keeps them on one line.
    property real wrapWidth: 0
    readonly property alias row: row
    readonly property alias slot: slot

    implicitWidth: rotating ? slot.implicitWidth : row.implicitWidth
    implicitHeight: (rotating ? slot.implicitHeight : row.implicitHeight) + paddingTop + paddingBottom
    width: implicitWidth
    height: implicitHeight

    CatalogFlow {
        id: row
        objectName: "priceRow"
        y: price.paddingTop
        visible: !price.rotating
        width: price.wrapWidth > 0 ? price.wrapWidth : undefined
        rtl: price.rtl
        spacing: price.spacing
    }
    CatalogRotatingSlot {
        id: slot
        objectName: "priceSlot"
        y: price.paddingTop
        visible: price.rotating
        rtl: price.rtl
        alignEnd: true
    }
}
