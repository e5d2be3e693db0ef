#include "render/templatersselement.h"

#include <cmath>

#include <QFont>

#include "base/jsontext.h"
#include "core/csscolors.h"
#include "core/fontservice.h"
#include "core/textfonts.h"
#include "render/elementstyle.h"
#include "render/templateelementcontext.h"
#include "render/templategeometry.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kRefreshIntervalMs = 600000;

Json entry(const Json &map, const char *key)
{
    if (!map.is_object())
        return Json();
    const auto it = map.find(key);
    return it == map.end() ? Json() : *it;
}

Json elementDataOf(const Json &element)
{
    const Json data = entry(element, "elementData");
    return data.is_object() ? data : Json::object();
}

double scaleOf(const ContentArgs &args)
{
    return args.element ? args.element->box.designScale : 1.0;
}

ElementStyle styleOf(const Json &data, double scale)
{
    return ElementStyle::of(data, Qt::transparent, Qt::transparent, false, scale);
}

// Whole hundreds downwards (450 is 400); below 100 is normal, 900 and above black.
int weightBucket(double weight)
{
    if (!(weight >= 100))
        return QFont::Normal;
    if (weight >= 900)
        return QFont::Black;
    return int(std::floor(weight / 100)) * 100;
}

std::optional<int> itemCountOf(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    bool ok = false;
    const int count = textForm(value).trimmed().toInt(&ok);
    return ok ? std::optional<int>(count) : std::nullopt;
}

// The arguments are copies: the coroutine outlives the loader that started it.
QCoro::Task<std::optional<TickerFont>> loadTickerFont(Json data, QPointer<FontManager> manager)
{
    FontManager &fonts = manager ? *manager : FontManager::instance();
    const FontRecord record = co_await loadElementFonts(std::move(data), fonts);
    TickerFont font;
    if (!record.family.isEmpty())
        font.family = record.family;
    font.fallback = record.fallback;
    co_return font;
}

} // namespace

TemplateRssElement::TemplateRssElement(const ContentArgs &args, FontManager *fonts, QObject *parent)
    : QObject(parent), m_fonts(fonts)
{
    NewsTickerParams params = tickerParams(args, m_fonts);
    m_feedUrl = params.feedUrl;
    m_ticker = new NewsTicker(std::move(params), this);
}

TemplateRssElement::~TemplateRssElement() = default;

QUrl TemplateRssElement::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/TemplateRssElement.qml"));
}

NewsTickerParams TemplateRssElement::tickerParams(const ContentArgs &args, FontManager *fonts)
{
    const Json data = elementDataOf(args.object);
    const double s = scaleOf(args);
    NewsTickerParams params;
    Json url = entry(data, "src");
    if (url.is_null())
        url = entry(data, "url");
    params.feedUrl = url.is_null() ? QString() : textForm(url).trimmed();
    params.height = args.element ? args.element->box.height : 0;
    const QSizeF box = args.element ? QSizeF(args.element->box.width, args.element->box.height) : QSizeF();
    // A gradient is the frame's to draw; the ticker lets it through.
    params.backgroundColor = buildElementGradient(data, box) ? QColor(Qt::transparent) : styleOf(data, s).background;
    params.textStyle.color = parseCssColor(entry(data, "color"), QColor(Qt::black));
    params.textStyle.pixelSize = toDouble(entry(data, "fontSize"), 16) * s;
    params.textStyle.weight = weightBucket(toDouble(entry(data, "fontWeight"), 400));
    params.gap = 100 * s;
    params.velocity = toDouble(entry(data, "speed"), 50) * s;
    params.pauseBetweenPassesMs = 1000;
    params.startPadding = 0;
    params.accelerationMs = 1000;
    params.decelerationMs = 500;
    params.itemCount = itemCountOf(entry(data, "itemCount"));
    params.refreshIntervalMs = kRefreshIntervalMs;
    params.fontLoader = [data, manager = QPointer<FontManager>(fonts)] { return loadTickerFont(data, manager); };
    return params;
}

void TemplateRssElement::update(const ContentArgs &args)
{
    NewsTickerParams params = tickerParams(args, m_fonts);
    if (m_ticker && m_feedUrl == params.feedUrl) {
        m_ticker->update(std::move(params));
        return;
    }
    // Another feed is another ticker: nothing of the old one's headlines or motion carries over.
    if (m_ticker)
        m_ticker->deleteLater();
    m_feedUrl = params.feedUrl;
    m_ticker = new NewsTicker(std::move(params), this);
    Q_EMIT tickerChanged();
}

ElementFraming TemplateRssElement::framing(const ContentArgs &args)
{
    ElementFraming framing;
    framing.style = styleOf(elementDataOf(args.object), scaleOf(args));
    return framing;
}

void registerTemplateRssElements()
{
    ContentViewRegistry::instance().registerView(
        QStringLiteral("element:rss"),
        {TemplateRssElement::component(),
         [](const ContentArgs &args) -> QObject * { return new TemplateRssElement(args); },
         [](QObject *controller, const ContentArgs &args) {
             static_cast<TemplateRssElement *>(controller)->update(args);
         },
         &TemplateRssElement::framing});
}
