#pragma once

#include <QColor>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "render/contentview.h"

class Clock;
class FontManager;
struct TemplateElementContext;

// Who shows a widget: the main screen for a "widget" assignment, a template's element, or an item of
// a playlist or schedule. Each reads the same widget table with its own keys, defaults and frames.
enum class WidgetContainer { Dispatch, Template, Playlist, Schedule };

// A widget's layout settings: a map as it is; a text that is not blank is read as JSON and used when it
// holds a map; anything else, a decoding failure included, is an empty map.
nlohmann::ordered_json widgetLayoutConfig(const nlohmann::ordered_json &value);

// The two colours of a widget's layout; a colour that does not read is logged and takes its default.
struct WidgetColours {
    QColor background = QColor(0x00, 0x00, 0x00);
    QColor text = QColor(0xFF, 0xFF, 0xFF);
};
WidgetColours widgetColours(const nlohmann::ordered_json &layout);

// Loads a font family a table names from its font file path. Nothing to do when the family is there;
// otherwise it waits for the load at most 10 s and throws when that passes.
using TableFontLoader = std::function<QCoro::Task<>(QString family, QString fontPath)>;
// nullptr: FontManager::instance() and Clock::instance() at each use.
TableFontLoader tableFontLoader(FontManager *fonts = nullptr, Clock *clock = nullptr);
inline constexpr qint64 kTableFontWaitMs = 10000;

// Everything a table view is built from, full screen or in a template's table element.
struct TableViewRequest {
    // Both exactly as the widget or element carries them: the table reads them itself.
    nlohmann::ordered_json config = nlohmann::ordered_json::object();
    nlohmann::ordered_json layoutConfig;
    // 1 full screen; the design scale in a template.
    double scale = 1.0;
    // Records from the queue feed (the config's source is "queue"); otherwise a static table.
    bool fromQueue = false;
    bool deskView = false;
    bool absentList = false;
    TableFontLoader fontLoader;
    QString key;
};

// The table library offers its view here at start-up (app/contentwiring.cpp); until one is set the
// table shows the neutral panel naming it.
using TableViewFactory = std::function<ContentViewType(const TableViewRequest &)>;
void setTableViewFactory(TableViewFactory factory);
ContentViewType tableView(const TableViewRequest &request);

// What a container asks for.
struct WidgetViewRequest {
    WidgetContainer container = WidgetContainer::Dispatch;
    // The widget object; for a template, the element map.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Template: the element being built.
    const TemplateElementContext *element = nullptr;
    // Playlist: the view key of a kind of view at the item's index, the same on every rebuild.
    std::function<QString(const QString &kind)> stableKey;
    // Schedule: a news view is made anew at every build, keyed by the time.
    qint64 nowMs = 0;
};

// The view a widget gets and how its container shows it.
struct WidgetView {
    ContentViewType type;
    // What the view is given as its args' objectType (the neutral panel names it).
    QString objectType;
    // The view's own key: the same key keeps it running through a rebuild.
    QString key;
    // What the view is given as its args' object when it shows another object than the widget's (a
    // template's playlist element shows its playlist); it is then no element view itself.
    std::optional<nlohmann::ordered_json> object;
    // The page behind the view (full screen only).
    QColor page = Qt::white;
    // The layout's colours, for the widget's view.
    WidgetColours colours;
    bool supported = true;
};

// The one reading of the widget table: a built widget's view, the table's factory, the neutral panel
// for a widget whose view comes later, or the red "Unsupported widget type: " text.
WidgetView widgetView(const WidgetViewRequest &request);
