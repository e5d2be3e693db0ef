#include "render/templatetextelement.h"

#include <cmath>

#include <QFontMetricsF>

#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "core/fontservice.h"
#include "render/elementstyle.h"
#include "render/queuetextsource.h"
#include "render/templateelementcontext.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr double kLineHeight = 1.5;

Json entry(const Json &map, const char *key)
{
    if (!map.is_object())
        return Json();
    const auto it = map.find(key);
    return it == map.end() ? Json() : *it;
}

// A number as it is, anything else read from its text; the fallback when that does not read.
double numberOr(const Json &value, double fallback)
{
    if (value.is_number()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? number : fallback;
    }
    if (value.is_null())
        return fallback;
    bool ok = false;
    const double number = textForm(value).trimmed().toDouble(&ok);
    return ok && std::isfinite(number) ? number : fallback;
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

} // namespace

TemplateTextElement::TemplateTextElement(const ContentArgs &args, FontManager *fonts, QObject *parent)
    : QObject(parent), m_manager(fonts ? fonts : &FontManager::instance())
{
    take(args);
    if (m_manager) {
        // A family that registers late (after a time-out, or for another element) is drawn from then on.
        connect(m_manager, &FontManager::familyAttempted, this, [this] { refresh(); });
    }
    if (QueueTextSource *source = QueueTextSource::instance(); source && !m_queueKey.isEmpty()) {
        source->hold(m_queueKey);
        connect(source, &QueueTextSource::dataChanged, this, [this] { refresh(); });
    }
    initFont();
    refresh();
}

TemplateTextElement::~TemplateTextElement()
{
    if (QueueTextSource *source = QueueTextSource::instance(); source && !m_queueKey.isEmpty())
        source->release(m_queueKey);
}

QUrl TemplateTextElement::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Render/TemplateTextElement.qml"));
}

void TemplateTextElement::take(const ContentArgs &args)
{
    m_element = args.object;
    m_data = elementDataOf(m_element);
    m_scale = scaleOf(args);
    m_fixedText = args.element ? args.element->contentText : textForm(entry(m_data, "content"));
    if (m_data.contains("content") && m_data.at("content").is_null())
        m_fixedText.clear();
    const Json key = entry(m_data, "elementKey");
    const std::optional<QString> elementKey = key.is_null() ? std::nullopt : std::optional<QString>(textForm(key));
    if (m_queueKey.isEmpty() && QueueTextSource::isTextKey(elementKey)) {
        m_queueKey = *elementKey;
        m_fitSingleLine = true;
    }
    m_minDigits = int(std::trunc(numberOr(entry(m_data, "minDigits"), 0)));
}

void TemplateTextElement::update(const ContentArgs &args)
{
    take(args);
    // Every build of the element is a new text view: a marquee starts again from its beginning.
    if (m_scroller) {
        m_scroller->deleteLater();
        m_scroller = nullptr;
        Q_EMIT contentChanged();
    }
    initFont();
    refresh();
}

void TemplateTextElement::initFont()
{
    if (m_fontReady || m_loading)
        return;
    const std::optional<QString> url = m_manager ? elementFontUrl(m_data, *m_manager) : std::nullopt;
    if (!url) {
        // Text whose font needs no loading is drawn from the first frame on.
        setFontReady();
        return;
    }
    m_loading = true;
    UncaughtErrors::runDetached(loadFont(*url));
}

QCoro::Task<> TemplateTextElement::loadFont(QString url)
{
    QPointer<TemplateTextElement> self(this);
    QPointer<FontManager> manager = m_manager;
    if (manager)
        co_await downloadElementFont(m_data, url, *manager);
    if (!self)
        co_return;
    m_loading = false;
    setFontReady();
}

void TemplateTextElement::setFontReady()
{
    if (m_fontReady)
        return;
    m_fontReady = true;
    refresh();
    Q_EMIT fontReadyChanged();
}

void TemplateTextElement::refresh()
{
    const double s = m_scale;
    if (!m_queueKey.isEmpty()) {
        QueueTextSource *source = QueueTextSource::instance();
        m_text = source ? source->value(m_queueKey, m_minDigits) : QString();
    } else {
        m_text = m_fixedText;
    }

    const bool rtl = textForm(entry(m_data, "direction")) == u"rtl";
    const QString align = textForm(entry(m_data, "textAlign"));
    if (align == u"right") {
        m_lineAlignment = Qt::AlignRight;
        m_blockAlignment = rtl ? Qt::AlignLeft : Qt::AlignRight;
    } else if (align == u"center") {
        m_lineAlignment = Qt::AlignHCenter;
        m_blockAlignment = Qt::AlignHCenter;
    } else {
        m_lineAlignment = Qt::AlignLeft;
        m_blockAlignment = rtl ? Qt::AlignRight : Qt::AlignLeft;
    }

    m_fonts = resolveTextFonts(fontFamilyOf(m_data), hasCustomFont(m_data));
    m_font = m_fonts.font();
    m_font.setPixelSize(std::max(1, int(std::lround(numberOr(entry(m_data, "fontSize"), 16) * s))));
    m_font.setWeight(cssFontWeight(entry(m_data, "fontWeight")));
    m_color = parseCssColor(entry(m_data, "color"), QColor(Qt::black));
    m_padding = 8 * s;

    const Json scroll = entry(m_data, "scroll");
    const bool scrolls =
        scroll.is_object() && entry(scroll, "enabled").is_boolean() && entry(scroll, "enabled").get<bool>();
    if (m_text.isEmpty() || !m_fontReady)
        m_mode = QStringLiteral("empty");
    else if (scrolls)
        m_mode = QStringLiteral("scroll");
    else
        m_mode = m_fitSingleLine ? QStringLiteral("fit") : QStringLiteral("wrap");

    if (m_mode == u"scroll") {
        ScrollingText::Params params;
        params.text = m_text;
        params.font = m_font;
        params.color = m_color;
        params.rightToLeft = rtl;
        params.horizontalAlignment = m_lineAlignment;
        const Json direction = entry(scroll, "direction");
        params.direction = direction.is_null() ? QStringLiteral("horizontal") : textForm(direction);
        params.speed = numberOr(entry(scroll, "speed"), 30) * s;
        params.gap = numberOr(entry(scroll, "gap"), 30) * s;
        if (m_scroller)
            m_scroller->update(std::move(params));
        else
            m_scroller = new ScrollingText(std::move(params), this);
    }
    Q_EMIT contentChanged();
}

double TemplateTextElement::leadingShift() const
{
    return QFontMetricsF(m_font).height() * (kLineHeight - 1) / 2;
}

ElementFraming TemplateTextElement::framing(const ContentArgs &args)
{
    const Json data = elementDataOf(args.object);
    const double s = scaleOf(args);
    ElementStyle style = ElementStyle::of(data, Qt::transparent, Qt::transparent, true, s);
    style.opacity = cssOpacity(entry(data, "opacity"));
    style.borderWidth = numberOr(entry(data, "borderWidth"), 0) * s;
    if (style.borderWidth > 0) {
        style.border = parseCssColor(entry(data, "borderColor"), Qt::transparent);
    } else {
        style.borderWidth = 0;
        style.border.reset();
    }
    ElementFraming framing;
    framing.style = style;
    return framing;
}

void registerTemplateTextElements()
{
    ContentViewRegistry::instance().registerView(
        QStringLiteral("element:text"),
        {TemplateTextElement::component(),
         [](const ContentArgs &args) -> QObject * { return new TemplateTextElement(args); },
         [](QObject *controller, const ContentArgs &args) {
             static_cast<TemplateTextElement *>(controller)->update(args);
         },
         &TemplateTextElement::framing});
}
