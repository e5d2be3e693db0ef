import QtQuick

// The header above the pages. The catalogue places its logo, title block, rule, counter and note
// from the start edge; texts inside follow the board's direction.
Item {
    id: header

    property bool rtl: false

    LayoutMirroring.enabled: rtl
    LayoutMirroring.childrenInherit: true
}
