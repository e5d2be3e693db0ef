/*
 * Turns a widget's settings and records into a scene of placed parts and paints that scene.
 * Changes to inputs, records, size, clock or width function end in relayout, which rebuilds the
 * scene; paint only replays it. Until loadFonts has finished, the scene stays empty and nothing is
 * drawn. Value animations need no relayout: a swapped frame asks for another paint while they run.
 */
#include "widgets/tablewidgetrenderer.h"

#include <QFutureInterface>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>

#include <memory>
#include <stdexcept>
#include <utility>

#include <qcoro/qcorofuture.h>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "core/fontservice.h"
#include "widgets/tabletext.h"

namespace {

// Handed out by reference for absent keys, so it has to outlive each call.
const nlohmann::ordered_json kNull;

const nlohmann::ordered_json &at(const nlohmann::ordered_json &map, const char *key)
{
    if (!map.is_object())
        return kNull;
    const auto it = map.find(key);
    return it == map.end() ? kNull : *it;
}

} // namespace

TableWidgetRenderer::TableWidgetRenderer(QQuickItem *parent)
    : QQuickPaintedItem(parent), m_clock(Clock::instance()), m_measure(std::make_unique<table::Measure>()),
      m_animations(std::make_unique<table::TableAnimations>(m_clock))
{
    setAntialiasing(true);
    m_model.emplace(m_config, m_layoutConfig);
}

TableWidgetRenderer::~TableWidgetRenderer() = default;

// The loader must be set before start(), which reads it as soon as the font coroutine begins.
// start() is called by hand because componentComplete() comes only from the QML engine.
TableWidgetRenderer *TableWidgetRenderer::create(const Json &widget, double scale, FontLoader fontLoader,
                                                 QQuickItem *parent)
{
    auto *view = new TableWidgetRenderer(parent);
    view->setInputs(at(widget, "config"), at(widget, "layoutConfig"), scale);
    view->setFontLoader(std::move(fontLoader));
    view->start();
    return view;
}

void TableWidgetRenderer::setInputs(const Json &config, const Json &layoutConfig, double scale)
{
    m_config = config;
    m_layoutConfig = layoutConfig;
    // Zero, a negative scale, infinity and NaN (for which > 0 is false) all become 1.
    m_scale = scale > 0 && std::isfinite(scale) ? scale : 1;
    m_model.emplace(m_config, m_layoutConfig);
    // Handlers of this signal already see the new model but still the previous scene and fit;
    // laidOut follows once the new scene is built.
    Q_EMIT inputsChanged();
    relayout();
}

void TableWidgetRenderer::setRecords(const Json &records)
{
    m_records = records.is_array() ? records : Json::array();
    relayout();
}

void TableWidgetRenderer::setRecordsJson(const QString &records)
{
    setRecords(parseJson(records.toUtf8()).value_or(Json::array()));
}

void TableWidgetRenderer::setWidgetJson(const QString &json)
{
    // Stored before setInputs, whose inputsChanged makes QML read this property again. The text is
    // kept as given even when it does not parse and the table falls back to empty settings.
    m_widgetJson = json;
    const Json widget = parseJsonObject(json.toUtf8()).value_or(Json::object());
    setInputs(at(widget, "config"), at(widget, "layoutConfig"), m_scale);
}

void TableWidgetRenderer::setDesignScale(qreal scale)
{
    setInputs(m_config, m_layoutConfig, scale);
}

void TableWidgetRenderer::setWidthFunction(table::WidthFn width)
{
    m_measure = std::make_unique<table::Measure>(std::move(width));
    relayout();
}

void TableWidgetRenderer::setClock(Clock *clock)
{
    // The clock is held as a plain pointer and not owned, so it must outlive its use here. The
    // time limit in tableFontLoader runs on Clock::instance(), not on this clock.
    m_clock = clock;
    m_animations = std::make_unique<table::TableAnimations>(clock);
    relayout();
}

void TableWidgetRenderer::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // QML has assigned the initial properties by now, so the font list is taken from the real
    // settings.
    start();
}

void TableWidgetRenderer::start()
{
    if (m_started)
        return;
    // Set before the coroutine is launched, so a second call, from create() or QML, cannot begin
    // another load.
    m_started = true;
    UncaughtErrors::runDetached(loadFonts());
}

QCoro::Task<> TableWidgetRenderer::loadFonts()
{
    // The view can be destroyed while a load is suspended; after each wait this pointer is tested
    // before a member is touched.
    QPointer<TableWidgetRenderer> self(this);
    const table::Model model(m_config, m_layoutConfig);
    QList<Json> fonts;
    for (const Json *group : {&model.header, &model.rows}) {
        for (const char *key : {"font", "extraFont"}) {
            if (at(*group, key).is_object())
                fonts << at(*group, key);
        }
    }
    for (const table::Col &col : model.cols) {
        if (col.font)
            fonts << *col.font;
        if (col.extraFont)
            fonts << *col.extraFont;
    }
    // A copy in the coroutine's frame, since setFontLoader may replace the member, or the view may
    // go, during a wait.
    const FontLoader loader = m_fontLoader ? m_fontLoader : FontLoader(&tableFontLoader);
    QSet<QString> seen;
    for (const Json &font : fonts) {
        const QString path = table::str(at(font, "customFontPath"));
        const QString family = table::str(at(font, "fontFamily"));
        // The first path for a family wins, header and row fonts before column fonts. A family is
        // marked before its attempt, so a failed one is not tried again under another path.
        if (path.isEmpty() || family.isEmpty() || seen.contains(family))
            continue;
        seen.insert(family);
        try {
            co_await loader(family, path);
        } catch (...) {
            // A font that does not load leaves the fallback families; the next font is tried.
        }
        if (!self)
            co_return;
    }
    // A width cached while a family was missing would be that of its fallback.
    m_measure->clearCache();
    m_fontsReady = true;
    Q_EMIT fontsReadyChanged();
    relayout();
}

void TableWidgetRenderer::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The scene is in item coordinates, so a mere move needs no new layout.
    if (newGeometry.size() != oldGeometry.size())
        relayout();
}

void TableWidgetRenderer::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    // Without this, an item moved to another window would still be driven by the old window's
    // frames. When the item leaves its scene, value.window is null and no new connection is made.
    disconnect(m_frames);
    // The display's frames drive the value animations: while one runs, every frame asks for the next.
    if (value.window)
        m_frames = connect(value.window, &QQuickWindow::frameSwapped, this, [this] {
            // One more frame after the clocks stop, so that the rest frame is what stays drawn.
            if (m_animatingAtPaint)
                update();
        });
}

void TableWidgetRenderer::relayout()
{
    if (!m_fontsReady || !m_model) {
        // An empty scene replaces the old one, and laidOut is not emitted on this path.
        m_scene = table::Scene{};
        update();
        return;
    }
    const QList<table::Row> rows = table::viewRecords(*m_model, m_records);
    table::Layout layout(*m_model, *m_measure, m_animations.get(), m_scale);
    m_scene = layout.build(size(), rows);
    update();
    Q_EMIT laidOut();
}

void TableWidgetRenderer::paintText(QPainter &painter, const table::TextItem &text) const
{
    painter.save();
    if (!text.animId.isEmpty()) {
        if (const auto frame = m_animations->frame(text.animId, text.box)) {
            // Combined with the current transform, so the animation acts on the text after it is
            // placed and scaled below.
            painter.setTransform(frame->transform, true);
            painter.setOpacity(painter.opacity() * frame->opacity);
        }
    }
    // With box left 30, baseline 50 and scale 0.5, a glyph point at (10, -4) lands at (35, 48).
    painter.translate(text.box.left(), text.baseline);
    painter.scale(text.scale, text.scale);
    table::drawText(painter, text.text, text.style, QPointF(0, 0), text.rtl);
    painter.restore();
}

void TableWidgetRenderer::paint(QPainter *painter)
{
    if (!m_fontsReady)
        return;
    // Sampled here rather than asked at the frame swap: an animation that ends in between still
    // gets its closing repaint.
    m_animatingAtPaint = m_animations->running();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    for (const table::SceneItem &item : m_scene.items) {
        switch (item.kind) {
        case table::SceneItem::Kind::PushClip: {
            // Matched by the restore() of PopClip, so the scene must hold the two in balanced
            // pairs. Intersecting keeps a nested clip inside the outer one.
            painter->save();
            QPainterPath path;
            path.addRoundedRect(item.rect, item.radius, item.radius);
            painter->setClipPath(path, Qt::IntersectClip);
            break;
        }
        case table::SceneItem::Kind::PopClip:
            painter->restore();
            break;
        case table::SceneItem::Kind::Fill:
        case table::SceneItem::Kind::Separator:
            if (item.radius > 0) {
                QPainterPath path;
                path.addRoundedRect(item.rect, item.radius, item.radius);
                painter->fillPath(path, item.color);
            } else {
                painter->fillRect(item.rect, item.color);
            }
            break;
        case table::SceneItem::Kind::Text:
            paintText(*painter, item.text);
            break;
        }
    }
}

// Waits for whichever comes first, the manager's signal or the timer. Both arguments are taken by
// value because the coroutine outlives the call that started it.
QCoro::Task<> tableFontLoader(QString family, QString path)
{
    FontManager &manager = FontManager::instance();
    if (manager.isLoaded(family))
        co_return;
    // The attempt is over when the manager says so, or after 10 seconds; a slow font server must not
    // keep the table blank. The load itself goes on and the family may still arrive later.
    QFutureInterface<void> over;
    over.reportStarted();
    // Copies of a QFutureInterface share one state, so each handler's copy finishes the same
    // future. The check ignores whichever of the two arrives second.
    auto finish = [over]() mutable {
        if (!over.isFinished())
            over.reportFinished();
    };
    auto timedOut = std::make_shared<bool>(false);
    // Destroyed with the coroutine, which disconnects both handlers.
    const auto context = std::make_unique<QObject>();
    QObject::connect(&manager, &FontManager::familyAttempted, context.get(),
                     [family, finish](const QString &done) mutable {
                         if (done == family)
                             finish();
                     });
    ClockTimer *timer = Clock::instance()->createTimer(context.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, context.get(), [finish, timedOut]() mutable {
        *timedOut = true;
        finish();
    });
    timer->start(10000);
    // Started after the handlers are connected, so an attempt that ends during this very call is
    // noticed; the future is then already finished and the wait below is skipped.
    UncaughtErrors::runDetached(manager.loadFont(family, getFontUrl(path)));
    if (!over.isFinished())
        co_await over.future();
    // loadFonts swallows this exception and moves on to its next font.
    if (*timedOut)
        throw std::runtime_error("font load timed out");
}

void registerTableTypes()
{
    // Must run before a QML document importing this module is loaded.
    qmlRegisterType<TableWidgetRenderer>("Vitrana.Table", 1, 0, "TableWidgetRenderer");
}
