/*
 * Decides which view a widget gets, under which key and on which page, for all four containers. A
 * template element is settled first by its elementType and returns early; the others share a check
 * against the known types, then a key made to the container's own pattern. A neutral panel is
 * prepared with that key and its type is replaced when a real view exists, so the key stays the
 * same whichever view is drawn. Tables go through a replaceable factory, and their font loader
 * waits a limited time for a family.
 */
#include "render/widgetdispatch.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/signalwait.h"
#include "base/uncaughterrors.h"
#include "core/csscolors.h"
#include "core/fontservice.h"
#include "render/animatedtextwidget.h"
#include "render/clockcounterviews.h"
#include "render/contentdispatcher.h"
#include "render/html5widgetview.h"
#include "render/serverwidgetviews.h"
#include "render/templateclass.h"
#include "render/templateelementcontext.h"
#include "render/widgethost.h"
#include "render/youtubewidgetviews.h"

using Json = nlohmann::ordered_json;

namespace {

// A function-local static is built at first use, so the factory can be set or read during start-up
// whatever the initialisation order of other globals.
TableViewFactory &tableFactory()
{
    static TableViewFactory factory;
    return factory;
}

// The widgets every container knows besides the table, in the order the table tests them.
const QStringList kWidgetTypes = {QStringLiteral("clock"),           QStringLiteral("news"),
                                  QStringLiteral("productcatalog"),  QStringLiteral("weather"),
                                  QStringLiteral("stock"),           QStringLiteral("html"),
                                  QStringLiteral("counter"),         QStringLiteral("animatedtext"),
                                  QStringLiteral("youtube"),         QStringLiteral("tagesschaunews"),
                                  QStringLiteral("restaurantorder"), QStringLiteral("koneelevatorwidget")};

// Compared exactly, case included: "splittext" is not a match and gets the unsupported text.
const QStringList kAnimationVariants = {QStringLiteral("circularText"),      QStringLiteral("splitText"),
                                        QStringLiteral("blurText"),          QStringLiteral("textType"),
                                        QStringLiteral("trueFocus"),         QStringLiteral("rotatingText"),
                                        QStringLiteral("scrollingVelocity"), QStringLiteral("curvedLoop")};

// Full screen: the word of a widget's key and the page it stands on.
struct DispatchRow {
    // Both words point at string literals, so a row copied out of the local table in dispatchRow
    // stays valid.
    const char *type;
    const char *keyWord;
    QColor page;
};

// The rows are built at each call because the news page depends on the layout passed in. A type
// without a row gives nullopt, and the caller then keeps the default page and a key without a
// word.
std::optional<DispatchRow> dispatchRow(const QString &type, const WidgetColours &colours)
{
    const DispatchRow rows[] = {
        {"clock", "clock_", Qt::white},
        // The news box is filled with the layout's background.
        {"news", "news_", colours.background},
        {"productcatalog", "widget_", Qt::white},
        {"weather", "weather_", Qt::white},
        {"stock", "stock_", Qt::white},
        {"html", "html_", Qt::white},
        {"counter", "countdown_", Qt::transparent},
        {"animatedtext", "animatedtext_", Qt::white},
        {"youtube", "youtube_", Qt::black},
        {"tagesschaunews", "tagesschaunews_", Qt::white},
        {"restaurantorder", "restaurantorder_", Qt::white},
        {"koneelevatorwidget", "koneelevatorwidget_", Qt::transparent},
    };
    for (const DispatchRow &row : rows) {
        if (type == QLatin1String(row.type))
            return row;
    }
    return std::nullopt;
}

// A schedule item's value key: a word and the object's reference.
QString scheduleKey(const QString &type, const QString &pr, qint64 nowMs)
{
    // The time makes each key new, so a rebuild starts the news over: reference 5 at 1700000000000
    // gives "news_5_timestamp_1700000000000". The keys below hold no time and stay equal between
    // builds.
    if (type == QLatin1String("news"))
        return QStringLiteral("news_") + pr + QStringLiteral("_timestamp_") + QString::number(nowMs);
    if (type == QLatin1String("counter"))
        return QStringLiteral("countdown_") + pr;
    if (type == QLatin1String("youtube"))
        return QStringLiteral("schedule_youtube_") + pr;
    // Other types use their own name, so a stock widget with reference 5 gets "stock_5".
    return type + QLatin1Char('_') + pr;
}

// A playlist item's stable key kind for the type (the variant name for animated texts).
QString playlistKind(const QString &type, const Json &config)
{
    // The key word for a counter is "countdown" in all three containers that come here, not the
    // type name.
    if (type == QLatin1String("counter"))
        return QStringLiteral("countdown");
    if (type == QLatin1String("youtube"))
        return QStringLiteral("YouTube");
    if (type == QLatin1String("animatedtext"))
        return readString(config, "animationVariant");
    return type;
}

// The catalogue library registers its board for each container that shows one.
const ContentViewType *catalogueBoard(const QString &type, WidgetContainer container)
{
    // Null means no board: another type, a template, or nothing registered under the name. The
    // caller then keeps the neutral panel.
    if (type != QLatin1String("productcatalog") || container == WidgetContainer::Template)
        return nullptr;
    // A playlist, for example, looks up "playlist:productcatalog".
    const char *prefix = container == WidgetContainer::Dispatch   ? "widget:"
                         : container == WidgetContainer::Playlist ? "playlist:"
                                                                  : "schedule:";
    return ContentViewRegistry::instance().find(QLatin1String(prefix) + type);
}

// The message is a view like any other, with its own key, so it can stand where the widget would.
// The supported flag is what tells the container that it is not the widget itself.
WidgetView unsupported(const QString &message, const QString &key)
{
    WidgetView view;
    view.type = WidgetMessage::view(message);
    view.objectType = QStringLiteral("widget");
    view.key = key;
    view.supported = false;
    return view;
}

// Gives the neutral panel under the widget's real type and key. The page and colours keep their
// defaults until the caller sets them.
WidgetView placeholder(const QString &type, const QString &key)
{
    WidgetView view;
    view.type = ContentViewRegistry::instance().placeholder();
    view.objectType = type;
    view.key = key;
    return view;
}

// A table on a transparent page: whatever it draws over shows through its empty cells.
WidgetView tableWidget(const TableViewRequest &request)
{
    WidgetView view;
    view.type = tableView(request);
    view.objectType = QStringLiteral("table");
    view.key = request.key;
    view.page = Qt::transparent;
    return view;
}

// The full-screen table. A config that is no object becomes an empty one here, while the layout is
// handed on in whatever form it has. The absentList flag stays false, as only a template's queue
// part can set it.
WidgetView dispatchTable(const Json &object, const QString &pr)
{
    const Json &config = jsonMember(object, "config");
    TableViewRequest request;
    request.config = config.is_object() ? config : Json::object();
    request.layoutConfig = jsonMember(object, "layoutConfig");
    request.scale = 1.0;
    request.fromQueue = readString(config, "source") == QLatin1String("queue");
    request.deskView = jsonMember(config, "deskView") == Json(true);
    request.fontLoader = tableFontLoader();
    request.key = QStringLiteral("table_") + pr;
    return tableWidget(request);
}

// The table inside a template: it reads its data under elementData and draws at the design scale
// of the element's box, or at 1 without a context. Config and layout are both passed on unchanged,
// even when they are no objects.
WidgetView templateTable(const Json &element, const TemplateElementContext *context)
{
    const Json data = readObject(element, "elementData");
    const Json &config = jsonMember(data, "config");
    TableViewRequest request;
    request.config = config;
    request.layoutConfig = jsonMember(data, "layoutConfig");
    request.scale = context ? context->box.designScale : 1.0;
    request.fromQueue = config.is_object() && readString(config, "source") == QLatin1String("queue");
    // In a template these two flags count for queue tables only; a static table keeps both false
    // even if its config has deskView set. Full screen, deskView is read for either kind.
    if (request.fromQueue) {
        request.deskView = jsonMember(config, "deskView") == Json(true);
        const Json &part = jsonMember(data, "queuePart");
        request.absentList = part.is_object() && readString(part, "kind") == QLatin1String("listAbsent");
    }
    request.fontLoader = tableFontLoader();
    // An element without an id gets the bare key "table_".
    request.key = QStringLiteral("table_") + Templateclass::elementIdOf(element).value_or(QString());
    return tableWidget(request);
}

// Completes once the family's load is over, or throws when the wait runs out first.
class FontLoadWait : public QObject {
    Q_OBJECT
public:
    // Set by whichever comes first, the load or the timer. It also records an end reached before
    // anyone awaits the signal.
    bool ended = false;
    bool timedOut = false;
    // The first call wins, so a timeout firing after the load cannot turn success into failure.
    // Both flags are set before the signal, because the waiting coroutine may resume inside the
    // emit and read them.
    void finish(bool late)
    {
        if (ended)
            return;
        ended = true;
        timedOut = late;
        Q_EMIT over();
    }
Q_SIGNALS:
    void over();
};

// The parameters are taken by value so that the coroutine owns them across its suspension;
// references could outlive the caller's strings.
QCoro::Task<> loadTableFont(QPointer<FontManager> manager, Clock *clock, QString family, QString fontPath)
{
    // A manager that was never given, or has been destroyed since the loader was made, is replaced
    // by the shared instance.
    FontManager &fonts = manager ? *manager : FontManager::instance();
    if (fonts.isLoaded(family))
        co_return;
    // The coroutine owns the wait object, and the timer is its child, so both go away when the
    // coroutine ends. The timer and the load hold a guarded pointer, which turns null at that
    // moment.
    auto wait = std::make_unique<FontLoadWait>();
    const QPointer<FontLoadWait> guard(wait.get());
    ClockTimer *timer = (clock ? clock : Clock::instance())->createTimer(wait.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, wait.get(), [guard] { guard->finish(true); });
    // The clock starts before the load does, so time the load spends before its first suspension
    // counts towards the limit.
    timer->start(kTableFontWaitMs);
    // The load runs on its own so that the timer can end this wait first; awaiting it directly
    // would last as long as the load. After a timeout it carries on and finds the guard null. If
    // it throws, finish(false) is not reached and the timer ends the wait. The lambda captures
    // nothing and takes parameters, because a coroutine keeps copies of its parameters but not of
    // the closure it was called on.
    UncaughtErrors::runDetached(
        [](FontManager *loader, QString name, QString url, QPointer<FontLoadWait> waiting) -> QCoro::Task<> {
            co_await loader->loadFont(std::move(name), std::move(url));
            if (waiting)
                waiting->finish(false);
        }(&fonts, family, getFontUrl(fontPath), guard));
    // A font already in the cache may have loaded before this wait began.
    if (!wait->ended)
        co_await waitForSignal(wait.get(), &FontLoadWait::over);
    // The 10 s in the text is written out by hand, apart from kTableFontWaitMs (10000), so a
    // change to one needs the other.
    if (wait->timedOut)
        throw std::runtime_error(("Font " + family + " did not load within 10 s").toStdString());
}

} // namespace

Json widgetLayoutConfig(const Json &value)
{
    return objectOrObjectText(value);
}

// The struct's own defaults serve as fallbacks, so a layout without colours gives white text on
// black.
WidgetColours widgetColours(const Json &layout)
{
    WidgetColours colours;
    colours.background =
        readColour(jsonMember(layout, "backgroundColor"), colours.background, QStringLiteral("widget backgroundColor"));
    colours.text = readColour(jsonMember(layout, "textColor"), colours.text, QStringLiteral("widget textColor"));
    return colours;
}

TableFontLoader tableFontLoader(FontManager *fonts, Clock *clock)
{
    // The manager is held by a guarded pointer, but the clock by a plain one: a clock passed in
    // must live as long as the loader and the waits it starts.
    return [manager = QPointer<FontManager>(fonts), clock](QString family, QString fontPath) {
        return loadTableFont(manager, clock, std::move(family), std::move(fontPath));
    };
}

// Affects table views asked for afterwards; those already built keep their type. An empty function
// brings back the neutral panel.
void setTableViewFactory(TableViewFactory factory)
{
    tableFactory() = std::move(factory);
}

// The factory is looked up at each call, so nothing here remembers an earlier one.
ContentViewType tableView(const TableViewRequest &request)
{
    if (const TableViewFactory &factory = tableFactory())
        return factory(request);
    return ContentViewRegistry::instance().placeholder();
}

// The order of the tests matters. Template elements are read by elementType and never reach the
// type table below. For the rest, the table and unknown types are settled first, then the types
// whose builders work out their own key, and last those that start from the neutral panel.
WidgetView widgetView(const WidgetViewRequest &request)
{
    const Json &object = request.object;
    if (request.container == WidgetContainer::Template) {
        const QString elementType = readString(object, "elementType");
        if (elementType == QLatin1String("table"))
            return templateTable(object, request.element);
        if (elementType == QLatin1String("youtube") || elementType == QLatin1String("pictureinpicture"))
            return youtubeOrHdmiElementView(object);
        // A template element has no published reference to offer, so the builder gets an empty one
        // along with the whole request.
        if (elementType == QLatin1String("animatedtext"))
            return animatedTextWidget(request, QString());
        // The clock and server builders answer nullopt for what they do not draw, which lets the
        // next test run.
        if (std::optional<WidgetView> own = clockCounterElementView(request))
            return *own;
        if (elementType == QLatin1String("html"))
            return html5WidgetView(request);
        if (std::optional<WidgetView> own = serverWidgetElementView(request))
            return *own;
        // The last resort for an elementType that nothing above took: the neutral panel names it,
        // and "element_" plus the type is its key.
        return placeholder(elementType, QStringLiteral("element_") + elementType);
    }

    const QString type = readString(object, "type");
    const QString pr = keyText(object, "publishedRefId");
    const Json &config = jsonMember(object, "config");
    // Read once into an object, whatever form the layout had, so the colours can be taken from it
    // without further checks.
    const Json layout = widgetLayoutConfig(jsonMember(object, "layoutConfig"));
    const WidgetColours colours = widgetColours(layout);
    const bool fullScreen = request.container == WidgetContainer::Dispatch;
    if (fullScreen)
        safePrint(QStringLiteral("layoutConfig: ") + textForm(layout), 3);

    // Handled before the list of known types, which leaves the table out: a table in a playlist or
    // schedule falls through to the unsupported text.
    if (fullScreen && type == QLatin1String("table"))
        return dispatchTable(object, pr);
    // The players show no table.
    if (!kWidgetTypes.contains(type))
        return unsupported(QStringLiteral("Unsupported widget type: ") + type,
                           QStringLiteral("widget_unsupported_") + type);
    if (type == QLatin1String("animatedtext")) {
        const QString variant = readString(config, "animationVariant");
        // Checked before the builder is called, so an unknown variant is reported under its own
        // key, such as "animatedtext_unsupported_wave", and not drawn.
        if (!kAnimationVariants.contains(variant))
            return unsupported(QStringLiteral("Unsupported animation variant: ") + variant,
                               QStringLiteral("animatedtext_unsupported_") + variant);
        WidgetView view = animatedTextWidget(request, pr);
        // The layout's colours are added here because the common assignment further down is not
        // reached on this path.
        view.colours = colours;
        return view;
    }

    // These two return the builder's view as it is, without the layout's colours.
    if (type == QLatin1String("youtube"))
        return youtubeWidgetView(request, pr);
    if (type == QLatin1String("html"))
        return html5WidgetView(request);

    // The views of these widgets come with their own libraries; meanwhile the neutral panel names them.
    WidgetView view;
    switch (request.container) {
    case WidgetContainer::Dispatch: {
        const std::optional<DispatchRow> row = dispatchRow(type, colours);
        // The key joins the row's word and the reference: a counter with reference 42 gets
        // "countdown_42".
        view = placeholder(type, (row ? QString::fromLatin1(row->keyWord) : QString()) + pr);
        if (row)
            view.page = row->page;
        break;
    }
    case WidgetContainer::Playlist: {
        const QString kind = playlistKind(type, config);
        // The catalogue is keyed by its reference. Other types use the container's stable key for
        // their kind, or "playlist_" plus the kind, such as "playlist_countdown", when no function
        // was given.
        view = placeholder(type, type == QLatin1String("productcatalog") ? QStringLiteral("productcatalog_") + pr
                                 : request.stableKey                     ? request.stableKey(kind)
                                                                         : QStringLiteral("playlist_") + kind);
        break;
    }
    case WidgetContainer::Schedule:
    case WidgetContainer::Template:
        view = placeholder(type, scheduleKey(type, pr, request.nowMs));
        break;
    }
    // Set before the views below are chosen. From here just the type is replaced; key, page,
    // colours and objectType stay as prepared, and the neutral panel remains if none of the three
    // has a view.
    view.colours = colours;
    // Clocks and counters draw their own views under the key worked out above.
    if (std::optional<ContentViewType> own = clockCounterWidgetType(request, type, view.key))
        view.type = *own;
    else if (std::optional<ContentViewType> live = serverWidgetType(type, request.container))
        view.type = std::move(*live);
    else if (const ContentViewType *board = catalogueBoard(type, request.container))
        view.type = *board;
    return view;
}

#include "widgetdispatch.moc"
