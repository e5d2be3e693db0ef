import QtQuick
import Vitrana.Media
import Vitrana.Render

// A template's feed element: its ticker across the whole box. A new ticker (another feed) gets a
// new view, so no motion of the old line carries over.
Item {
    id: root
    required property TemplateRssElement controller

    Repeater {
        model: root.controller.ticker ? [root.controller.ticker] : []
        NewsTickerView {
            required property NewsTicker modelData
            objectName: "rssTicker"
            width: root.width
            height: root.height
            controller: modelData
        }
    }
}
