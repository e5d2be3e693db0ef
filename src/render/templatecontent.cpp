#include "render/templatecontent.h"

#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "base/rendercounters.h"
#include "core/appsettings.h"
#include "core/csscolors.h"
#include "render/contentslot.h"
#include "render/templateclass.h"
#include "render/templategeometry.h"

#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <cmath>

using Json = nlohmann::ordered_json;

TemplateBackground::TemplateBackground(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void TemplateBackground::setScreenSettings(const Json &screenSettings)
{
    if (m_screenSettings == screenSettings)
        return;
    m_screenSettings = screenSettings;
    update();
}

void TemplateBackground::setHexColourOnly(bool hexOnly)
{
    if (m_hexOnly == hexOnly)
        return;
    m_hexOnly = hexOnly;
    update();
}

void TemplateBackground::paint(QPainter *painter)
{
    const QRectF box(QPointF(0, 0), size());
    if (m_hexOnly) {
        QColor colour = Qt::white;
        const QString text = readString(m_screenSettings, "backgroundColor");
        if (!text.isEmpty()) {
            try {
                colour = HexColor(text);
            } catch (const std::exception &) {
                // Not a hex colour: the plain white the view stands on.
            }
        }
        rendercounters::add(rendercounters::Counter::framePaints);
        painter->fillRect(box, colour);
        return;
    }
    const BackgroundDecoration decoration = screenBackgroundDecoration(m_screenSettings, box.size());
    if (decoration.gradient) {
        rendercounters::add(rendercounters::Counter::gradientPaints);
        painter->fillRect(box, decoration.gradient->brushFor(box));
    } else {
        rendercounters::add(rendercounters::Counter::framePaints);
        painter->fillRect(box, decoration.color);
    }
}

TemplateContent::TemplateContent(const ContentArgs &args, AppSettings *settings, QObject *parent)
    : TemplateContent(args, TemplateLayout(), settings, parent)
{
}

TemplateContent::TemplateContent(const ContentArgs &args, TemplateLayout layout, AppSettings *settings, QObject *parent)
    : QObject(parent), m_args(args), m_layout(layout), m_settings(settings ? settings : &AppSettings::instance())
{
    // Only the template follows the content fit; the screen around it stays.
    connect(m_settings, &AppSettings::contentFitChanged, this, [this] { rebuild(); });
    rebuild();
}

TemplateContent::~TemplateContent()
{
    // The element views go before the canvas they sit on.
    for (const QPointer<ContentSlot> &slot : std::as_const(m_slots)) {
        if (slot)
            slot->clear();
    }
}

QUrl TemplateContent::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/TemplateView.qml"));
}

void TemplateContent::update(const ContentArgs &args)
{
    m_args = args;
    rebuild();
}

void TemplateContent::attachCanvas(QQuickItem *canvas)
{
    m_canvas = canvas;
    connect(canvas, &QQuickItem::widthChanged, this, &TemplateContent::fitSlots);
    connect(canvas, &QQuickItem::heightChanged, this, &TemplateContent::fitSlots);
    rebuild();
}

void TemplateContent::attachBackground(TemplateBackground *background)
{
    m_background = background;
    if (m_background) {
        m_background->setHexColourOnly(m_layout.hexBackgroundOnly || inPlaylist());
        m_background->setScreenSettings(readObject(m_args.object, "screenSettings"));
    }
}

double TemplateContent::aspectRatioOf(const Json &screenSettings, QString *text)
{
    const Json none;
    const Json &value =
        screenSettings.is_object() && screenSettings.contains("aspectRatio") ? screenSettings.at("aspectRatio") : none;
    if (value.is_number()) {
        // A bare number is width to 1, as the design canvas reads it.
        const double ratio = value.get<double>();
        if (text)
            *text = textForm(value);
        return std::isfinite(ratio) && ratio > 0 ? ratio : parseAspectRatio(QString());
    }
    const QString aspect = value.is_null() ? QStringLiteral("16:9") : textForm(value);
    if (text)
        *text = aspect;
    return parseAspectRatio(aspect);
}

Json TemplateContent::sortedElements(const Json &templateElements)
{
    Json elements = Json::array();
    if (templateElements.is_array())
        elements = templateElements;
    const auto zIndexOf = [](const Json &element) {
        const Json data = readObject(element, "elementData");
        return data.contains("zIndex") ? toIntOrNull(data.at("zIndex")).value_or(0) : 0;
    };
    std::stable_sort(elements.begin(), elements.end(),
                     [&](const Json &a, const Json &b) { return zIndexOf(a) < zIndexOf(b); });
    return elements;
}

QString TemplateContent::elementKey(const Json &element)
{
    return Templateclass::elementKey(element);
}

double TemplateContent::playlistAspectRatioOf(const Json &screenSettings)
{
    constexpr double kDefault = 16.0 / 9.0;
    const Json value = screenSettings.is_object() ? screenSettings.value("aspectRatio", Json()) : Json();
    if (value.is_number())
        return value.get<double>();
    if (!value.is_string())
        return kDefault;
    const QStringList parts = QString::fromStdString(value.get<std::string>()).split(QLatin1Char('/'));
    if (parts.size() != 2)
        return kDefault;
    bool okW = false;
    bool okH = false;
    const double w = parts.at(0).trimmed().toDouble(&okW);
    const double h = parts.at(1).trimmed().toDouble(&okH);
    return okW && okH && h != 0 ? w / h : kDefault;
}

bool TemplateContent::inPlaylist() const
{
    return readString(m_args.detail, "source") == QLatin1String("playlist");
}

void TemplateContent::rebuild()
{
    const Json screenSettings = readObject(m_args.object, "screenSettings");
    // A playlist's template keeps its elements in list order and its box whatever the content fit.
    const bool inPlaylist = this->inPlaylist();
    QString aspectText;
    const double ratio =
        inPlaylist ? playlistAspectRatioOf(screenSettings) : aspectRatioOf(screenSettings, &aspectText);
    safePrint(QStringLiteral("Parsed aspect ratio: ") + realTextForm(ratio) + QStringLiteral(" from string: ") +
                  aspectText,
              3);
    const bool stretch =
        m_layout.fillArea || (!inPlaylist && m_settings && m_settings->contentFit() == QLatin1String("stretch"));
    if (ratio != m_aspectRatio || stretch != m_stretch) {
        m_aspectRatio = ratio;
        m_stretch = stretch;
        Q_EMIT layoutChanged();
    }
    if (m_background) {
        m_background->setHexColourOnly(m_layout.hexBackgroundOnly || inPlaylist);
        m_background->setScreenSettings(screenSettings);
    }
    if (!m_canvas)
        return;

    const Json listed = readArray(m_args.object, "templateElements");
    const Json elements =
        m_layout.byZIndex && !inPlaylist ? sortedElements(listed) : (listed.is_array() ? listed : Json::array());
    TemplateclassParams base;
    base.sessionTracker = m_args.tracker;
    base.templateId = readString(m_args.object, "templateId");
    base.screenSettings = screenSettings;
    base.server = m_args.server;
    if (m_args.object.is_object() && m_args.object.contains("publishedRefId") &&
        !m_args.object.at("publishedRefId").is_null())
        base.publishedRefId = textForm(m_args.object.at("publishedRefId"));
    if (m_args.assignedAt.isValid())
        base.assignedAt = m_args.assignedAt;

    QStringList order;
    QHash<QString, int> seen;
    for (const Json &element : elements) {
        if (!element.is_object())
            continue;
        QString key = elementKey(element);
        // Two elements of one identity still need a state each.
        if (const int repeats = seen[key]++; repeats > 0)
            key += QLatin1Char('#') + QString::number(repeats);
        order << key;
    }
    // Elements that left the design go with their state.
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        if (!order.contains(it.key())) {
            if (it.value()) {
                it.value()->clear();
                it.value()->deleteLater();
                it.value()->setParentItem(nullptr);
            }
            it = m_slots.erase(it);
        } else {
            ++it;
        }
    }
    int index = 0;
    for (const Json &element : elements) {
        if (!element.is_object())
            continue;
        const QString key = order.at(index);
        QPointer<ContentSlot> &slot = m_slots[key];
        if (!slot) {
            slot = new ContentSlot(m_canvas);
            QQmlEngine::setContextForObject(slot, qmlContext(m_canvas));
            slot->setSize(m_canvas->size());
        }
        // Later elements are drawn over earlier ones.
        slot->setZ(index);
        TemplateclassParams params = base;
        params.element = element;
        slot->show(
            key, Templateclass::component(), [params] { return new Templateclass(params); },
            [params](QObject *controller) { static_cast<Templateclass *>(controller)->update(params); });
        ++index;
    }
    m_order = order;
}

void TemplateContent::fitSlots()
{
    if (!m_canvas)
        return;
    for (const QPointer<ContentSlot> &slot : std::as_const(m_slots)) {
        if (slot)
            slot->setSize(m_canvas->size());
    }
}

ContentViewType templateContentView(TemplateLayout layout)
{
    ContentViewType view;
    view.component = TemplateContent::component();
    view.create = [layout](const ContentArgs &args) -> QObject * { return new TemplateContent(args, layout); };
    view.update = [](QObject *controller, const ContentArgs &args) {
        static_cast<TemplateContent *>(controller)->update(args);
    };
    return view;
}
