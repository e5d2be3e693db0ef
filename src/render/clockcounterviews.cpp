#include "render/clockcounterviews.h"

#include <QDebug>
#include <QHash>
#include <QPointer>

#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "media/assetmanager.h"
#include "render/contentdispatcher.h"
#include "render/elementstyle.h"
#include "render/templateclass.h"
#include "render/templateelementcontext.h"
#include "render/widgethost.h"
#include "widgets/countdownconfig.h"
#include "widgets/countdownview.h"

using Json = nlohmann::ordered_json;

namespace {

// A template key in lower camel case, else in upper camel case.
const Json &eitherCase(const Json &data, const char *lower, const char *upper)
{
    const Json &value = jsonMember(data, lower);
    return value.is_null() ? jsonMember(data, upper) : value;
}

ClockStyle clockStyleOf(const QString &text)
{
    if (text == QLatin1String("analog"))
        return ClockStyle::analog;
    if (text == QLatin1String("vertical_date"))
        return ClockStyle::vertical_date;
    return ClockStyle::digital;
}

// ---- counter background pictures -------------------------------------------------------------

CounterBackgroundResolver &resolverSetting()
{
    static CounterBackgroundResolver resolver;
    return resolver;
}

struct ResolvedBackground {
    QString location;
    bool isFile = false;
};

// Each picture source is resolved once; the counters that asked meanwhile hear of it together.
struct BackgroundMemo {
    QHash<QString, ResolvedBackground> resolved;
    QHash<QString, QList<std::function<void(const ResolvedBackground &)>>> waiting;
};

BackgroundMemo &memo()
{
    static BackgroundMemo backgrounds;
    return backgrounds;
}

QCoro::Task<> resolveBackground(QString source, ServerConnection server)
{
    std::optional<QString> location;
    try {
        const CounterBackgroundResolver &resolver = resolverSetting();
        // One co_await per statement: this compiler mishandles one inside a conditional expression.
        if (resolver)
            location = co_await resolver(source, server);
        else
            location =
                co_await AssetManager::instance().getAssetUrl(source, server.scheme, server.host, server.port, true);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❗ Counter background failed for ") + source + QStringLiteral(": ") +
                      QString::fromUtf8(error.what()),
                  1);
    }
    safePrint(QStringLiteral("resolved path for counter: ") + location.value_or(QStringLiteral("null")), 3);
    ResolvedBackground result;
    result.location = location.value_or(QString());
    result.isFile =
        location && !location->startsWith(QLatin1String("http://")) && !location->startsWith(QLatin1String("https://"));
    BackgroundMemo &backgrounds = memo();
    backgrounds.resolved.insert(source, result);
    const auto callbacks = backgrounds.waiting.take(source);
    for (const auto &callback : callbacks)
        callback(result);
}

// What a counter is built from besides the times its container hands it.
struct CounterSpec {
    Json config = Json::object();
    QString key;
    QString finishedLine;
    QString instanceId;
    std::optional<QDateTime> publishedAt;
    QString background;
};

CountdownWidget describe(const CounterSpec &spec, const std::optional<QDateTime> &assignedAt,
                         const std::optional<ResolvedBackground> &background)
{
    const QString line = spec.finishedLine;
    std::optional<QString> location;
    if (background && !background->location.isEmpty())
        location = background->location;
    return CountdownWidgetFromConfig::fromConfig(
        spec.config, assignedAt, spec.key, [line] { safePrint(line, 3); }, location,
        background ? background->isFile : false, spec.instanceId, spec.publishedAt);
}

std::optional<ResolvedBackground> knownBackground(const QString &source)
{
    const auto it = memo().resolved.constFind(source);
    return it == memo().resolved.constEnd() ? std::nullopt : std::optional<ResolvedBackground>(*it);
}

// Asks for the picture once per source and hands it to the counter when it arrives.
void followBackground(CountdownWidgetState *state, const CounterSpec &spec, const ContentArgs &args)
{
    if (spec.background.isEmpty() || knownBackground(spec.background))
        return;
    BackgroundMemo &backgrounds = memo();
    const bool running = backgrounds.waiting.contains(spec.background);
    const QPointer<CountdownWidgetState> guard(state);
    const std::optional<QDateTime> assignedAt = state->widget().assignedAt;
    backgrounds.waiting[spec.background].append([guard, spec, assignedAt](const ResolvedBackground &resolved) {
        if (guard)
            guard->update(describe(spec, assignedAt, resolved));
    });
    if (!running)
        UncaughtErrors::runDetached(resolveBackground(spec.background, args.server));
}

std::optional<QDateTime> assignedAtOf(const ContentArgs &args)
{
    if (args.element && args.element->assignedAt)
        return args.element->assignedAt;
    return args.assignedAt.isValid() ? std::optional<QDateTime>(args.assignedAt) : std::nullopt;
}

QUrl emptyBox()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Widgets/CounterEmpty.qml"));
}

ContentViewType counterViewType(const CounterSpec &spec)
{
    ContentViewType view;
    // A configuration of the wrong kinds makes no counter: its box stays empty.
    try {
        CountdownWidgetFromConfig::fromConfig(spec.config, std::nullopt, spec.key, {}, std::nullopt, false,
                                              spec.instanceId);
    } catch (const CountdownConfigError &error) {
        safePrint(QStringLiteral("❗ Counter ") + spec.key + QStringLiteral(" not built: ") +
                      QString::fromUtf8(error.what()),
                  1);
        view.component = emptyBox();
        view.create = [](const ContentArgs &) { return new QObject; };
        return view;
    }
    view.component = CountdownWidgetState::component();
    view.create = [spec](const ContentArgs &args) -> QObject * {
        auto *state = new CountdownWidgetState(describe(spec, assignedAtOf(args), knownBackground(spec.background)));
        followBackground(state, spec, args);
        return state;
    };
    view.update = [spec](QObject *controller, const ContentArgs &args) {
        auto *state = qobject_cast<CountdownWidgetState *>(controller);
        if (!state)
            return;
        state->update(describe(spec, assignedAtOf(args), knownBackground(spec.background)));
        followBackground(state, spec, args);
    };
    return view;
}

ContentViewType clockViewType(const ClockInputs &inputs)
{
    ContentViewType view;
    view.component = ClockWidget::component();
    view.create = [inputs](const ContentArgs &) -> QObject * { return new ClockWidget(inputs); };
    view.update = [inputs](QObject *controller, const ContentArgs &) {
        if (auto *clock = qobject_cast<ClockWidget *>(controller))
            clock->setInputs(inputs);
    };
    return view;
}

CounterSpec widgetCounterSpec(const WidgetViewRequest &request, const QString &key)
{
    const Json &object = request.object;
    const QString pr = keyText(object, "publishedRefId");
    const Json &config = jsonMember(object, "config");
    CounterSpec spec;
    spec.config = config.is_object() ? config : Json::object();
    spec.key = key;
    spec.finishedLine = QStringLiteral("⏰ Countdown finished for ") + pr;
    spec.instanceId = key;
    spec.background = readString(spec.config, "animatedBackgroundImage");
    if (request.container == WidgetContainer::Dispatch) {
        const QString published = readString(object, "publishedAt");
        spec.publishedAt = CountdownWidgetFromConfig::parseTarget(published);
        safePrint(QStringLiteral("🧩 Building counter widget — publishedRefId:") + pr +
                      QStringLiteral(" targetDateTime:") + readString(spec.config, "targetDateTime", "null") +
                      QStringLiteral(" publishedAt:") + (published.isEmpty() ? QStringLiteral("null") : published),
                  3);
        qDebug().noquote() << QStringLiteral("publish ref id: ") + pr;
    }
    return spec;
}

ElementFraming clockFraming(const ContentArgs &args)
{
    const Json data = readObject(args.object, "elementData");
    const double scale = args.element ? args.element->box.designScale : 1.0;
    ElementFraming framing;
    framing.style = ElementStyle::of(data, Qt::white, Qt::black, true, scale);
    const ClockInputs inputs = clockInputsFor(WidgetContainer::Template, args.object, WidgetColours());
    // The dial paints its own face; the other clocks stand on the element's gradient or fill.
    if (inputs.style == ClockStyle::analog)
        framing.background = QColor(Qt::transparent);
    return framing;
}

} // namespace

ClockInputs clockInputsFor(WidgetContainer container, const Json &object, const WidgetColours &colours)
{
    ClockInputs inputs;
    if (container == WidgetContainer::Template) {
        const Json data = readObject(object, "elementData");
        inputs.style = clockStyleOf(textForm(eitherCase(data, "clockStyle", "ClockStyle")));
        inputs.format = textForm(eitherCase(data, "clockFormat", "ClockFormat")) == QLatin1String("24")
                            ? ClockFormat::h24
                            : ClockFormat::h12;
        inputs.showSeconds = textForm(eitherCase(data, "displaySeconds", "DisplaySeconds")) != QLatin1String("false");
        inputs.showDate = textForm(eitherCase(data, "displayDate", "DisplayDate")) != QLatin1String("false");
        const Json &zone = eitherCase(data, "timezone", "Timezone");
        inputs.timeZone = zone.is_null() ? QStringLiteral("device") : textForm(zone);
        inputs.textColor = parseCssColor(jsonMember(data, "textColor"), Qt::black);
        const QColor background = ElementStyle::of(data, Qt::white, Qt::black, true, 1.0).background;
        inputs.backgroundColor = inputs.style == ClockStyle::analog ? background : QColor(Qt::transparent);
        inputs.compact = false;
        return inputs;
    }
    const Json &config = jsonMember(object, "config");
    QString style = readString(config, "clockStyle");
    if (container == WidgetContainer::Schedule)
        style = style.toLower();
    inputs.style = clockStyleOf(style);
    inputs.format = readString(config, "clockFormat") == QLatin1String("24") ? ClockFormat::h24 : ClockFormat::h12;
    inputs.showDate = jsonMember(config, "displayDate") == Json(true);
    inputs.showSeconds = jsonMember(config, "displaySeconds") == Json(true);
    const Json &zone = jsonMember(config, "timezone");
    if (!zone.is_null())
        inputs.timeZone = textForm(zone);
    inputs.textColor = colours.text;
    inputs.backgroundColor = colours.background;
    inputs.compact = true;
    return inputs;
}

std::optional<ContentViewType> clockCounterWidgetType(const WidgetViewRequest &request, const QString &type,
                                                      const QString &key)
{
    if (type == QLatin1String("clock"))
        return clockViewType(
            clockInputsFor(request.container, request.object,
                           widgetColours(widgetLayoutConfig(jsonMember(request.object, "layoutConfig")))));
    if (type == QLatin1String("counter"))
        return counterViewType(widgetCounterSpec(request, key));
    return std::nullopt;
}

std::optional<WidgetView> clockCounterElementView(const WidgetViewRequest &request)
{
    const Json &element = request.object;
    const QString elementType = readString(element, "elementType");
    WidgetView view;
    view.objectType = elementType;
    view.page = Qt::transparent;
    if (elementType == QLatin1String("clock")) {
        view.key = QStringLiteral("clock_") + keyText(element, "publishedRefId");
        view.type = clockViewType(clockInputsFor(WidgetContainer::Template, element, WidgetColours()));
        return view;
    }
    if (elementType == QLatin1String("counter")) {
        const Json data = readObject(element, "elementData");
        const QString id = Templateclass::elementIdOf(element).value_or(QStringLiteral("null"));
        CounterSpec spec;
        spec.config = data;
        spec.key = QStringLiteral("counter_") + id;
        spec.finishedLine = QStringLiteral("⏰ Countdown finished for element ") + id;
        spec.instanceId = id;
        spec.background = readString(data, "animatedBackgroundImage");
        view.key = spec.key;
        view.type = counterViewType(spec);
        return view;
    }
    return std::nullopt;
}

void setCounterBackgroundResolver(CounterBackgroundResolver resolver)
{
    resolverSetting() = std::move(resolver);
    memo().resolved.clear();
}

void registerClockCounterElements()
{
    ContentViewRegistry &registry = ContentViewRegistry::instance();
    auto element = [](const ContentArgs &args) {
        WidgetViewRequest request;
        request.container = WidgetContainer::Template;
        request.object = args.object;
        request.element = args.element;
        return widgetView(request);
    };
    ContentViewType clock = widgetHostView(element);
    clock.framing = &clockFraming;
    registry.registerView(QStringLiteral("element:clock"), std::move(clock));
    registry.registerView(QStringLiteral("element:counter"), widgetHostView(element));
}
