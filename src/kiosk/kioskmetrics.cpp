#include "kiosk/kioskmetrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/csscolors.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kioskcolours.h"
#include "kiosk/kiosklanguages.h"

namespace kiosk {

namespace {

const QColor kInk(0x16, 0x16, 0x16);

double num(const OrderedJson &value, const QString &path, double fallback)
{
    return jn(value, path).value_or(fallback);
}

std::optional<QString> textAt(const OrderedJson &value, const QString &path)
{
    const OrderedJson v = jget(value, path);
    if (v.is_null())
        return std::nullopt;
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : textForm(v);
}

OrderedJson overlaid(const OrderedJson &base, const OrderedJson &own)
{
    OrderedJson out = jmap(base);
    const OrderedJson members = jmap(own);
    for (auto it = members.begin(); it != members.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

} // namespace

std::vector<KShadow> liftShadows(const OrderedJson &design)
{
    std::vector<KShadow> out;
    const OrderedJson list = jget(design, QStringLiteral("layout.buttonShadow"));
    if (!list.is_array())
        return out;
    for (const OrderedJson &entry : list) {
        KShadow shadow;
        shadow.x = jn(entry, QStringLiteral("x")).value_or(0);
        shadow.y = jn(entry, QStringLiteral("y")).value_or(0);
        shadow.blur = jn(entry, QStringLiteral("blur")).value_or(0);
        shadow.spread = jn(entry, QStringLiteral("spread")).value_or(0);
        shadow.color = css(jget(entry, QStringLiteral("color")));
        out.push_back(shadow);
    }
    return out;
}

std::optional<RingDecoration> ringDecoration(const QColor &color, double radius, double width)
{
    if (!(width > 0) || !std::isfinite(width))
        return std::nullopt;
    return RingDecoration{color, radius, width};
}

double FooterMetrics::read(const char *key, double fallback) const
{
    return jn(m_metrics, QString::fromLatin1(key)).value_or(fallback);
}
double FooterMetrics::height() const
{
    return read("height", 76);
}
double FooterMetrics::text() const
{
    return read("text", 26);
}
double FooterMetrics::gap() const
{
    return read("gap", 13.68);
}
double FooterMetrics::icon() const
{
    return read("icon", 27);
}
double FooterMetrics::padding() const
{
    return read("padding", 29);
}
double FooterMetrics::ring() const
{
    return read("ring", 1.976);
}

FrameMetrics::FrameMetrics(OrderedJson design, bool landscape, QMap<QString, double> cornerWidths)
    : m_design(std::move(design)), m_landscape(landscape), m_cornerWidths(std::move(cornerWidths))
{
}

OrderedJson FrameMetrics::layout() const
{
    return jmap(jget(m_design, QStringLiteral("layout")));
}

double FrameMetrics::margin() const
{
    return num(m_design, QStringLiteral("layout.margin"), 84);
}

double FrameMetrics::noteInset() const
{
    return noteInsetOf(layout());
}

double FrameMetrics::corner(const char *key) const
{
    return m_cornerWidths.value(QString::fromLatin1(key), 0);
}

std::pair<double, double> FrameMetrics::headingInsets(double titleTop) const
{
    const OrderedJson l = layout();
    const double m = margin();
    double start = m;
    double end = m;
    if (m_landscape) {
        const double W = num(l, QStringLiteral("screen.width"), 1080);
        const double startWidth = num(l, QStringLiteral("split.startWidth"), W - 2 * m);
        end = W - m - startWidth;
    }
    const double logoLine = num(l, QStringLiteral("logo.top"), 0) + num(l, QStringLiteral("logo.height"), 0) / 2 + 30;
    if (titleTop < logoLine) {
        const double topStart = corner("topStart");
        const double topEnd = corner("topEnd");
        if (topStart > 0)
            start = m + topStart + 32;
        if (topEnd > 0)
            end = std::max(end, m + topEnd + 32);
    }
    return {start, end};
}

double FrameMetrics::footTop(bool welcome) const
{
    const OrderedJson l = layout();
    const double H = num(l, QStringLiteral("screen.height"), 1920);
    const OrderedJson note = jmap(jget(l, QStringLiteral("footerNote")));
    const double inset = noteInsetOf(l);
    if (welcome) {
        if (jget(note, QStringLiteral("onWelcome")) == OrderedJson(false))
            return H;
        const OrderedJson band = jget(note, QStringLiteral("welcomeBand"));
        if (band.is_object())
            return H - num(band, QStringLiteral("bottom"), 0) - num(band, QStringLiteral("height"), 0);
        return num(note, QStringLiteral("welcomeTop"), H) + inset;
    }
    const double noteTop = jget(note, QStringLiteral("onSteps")) == OrderedJson(false)
                               ? std::numeric_limits<double>::infinity()
                               : num(note, QStringLiteral("top"), H) + inset;
    const double buttons = num(l, QStringLiteral("footerButtons.top"), H);
    return std::min(noteTop, buttons);
}

HeadingType::HeadingType(const OrderedJson &design, bool welcome, const OrderedJson &titleStyle, const QString &screen)
{
    const OrderedJson layout = jmap(jget(design, QStringLiteral("layout")));
    OrderedJson own = OrderedJson::object();
    if (welcome)
        own = jmap(jget(layout, QStringLiteral("welcome")));
    else if (!screen.isEmpty()) {
        const OrderedJson screens = jmap(jget(layout, QStringLiteral("screens")));
        const std::string key = screen.toStdString();
        own = screens.contains(key) ? jmap(screens[key]) : OrderedJson::object();
    }
    m_titleLayout = overlaid(jget(layout, QStringLiteral("title")), jget(own, QStringLiteral("title")));
    m_subtitleLayout = overlaid(jget(layout, QStringLiteral("subtitle")), jget(own, QStringLiteral("subtitle")));
    const OrderedJson styleMap = jmap(titleStyle);
    m_titleSize = num(m_titleLayout, QStringLiteral("size"), 100) * textScale(jget(styleMap, QStringLiteral("size")));
    const OrderedJson color = jget(styleMap, QStringLiteral("color"));
    if (!color.is_null())
        m_titleColor = css(color);
    else
        m_titleColor = css(jget(design, QStringLiteral("colors.text")), kInk);
    if (const auto weight = styleWeight(jget(styleMap, QStringLiteral("weight"))))
        m_titleWeight = *weight;
    else
        m_titleWeight = int(std::lround(std::clamp(num(m_titleLayout, QStringLiteral("weight"), 400), 1.0, 1000.0)));
    m_gap = num(m_subtitleLayout, QStringLiteral("top"), 0) - num(m_titleLayout, QStringLiteral("top"), 0) -
            num(m_titleLayout, QStringLiteral("height"), 0);
}

double HeadingType::titleHeight() const
{
    return num(m_titleLayout, QStringLiteral("height"), 0);
}
double HeadingType::titleTop() const
{
    return num(m_titleLayout, QStringLiteral("top"), 0);
}
double HeadingType::subtitleHeight() const
{
    return num(m_subtitleLayout, QStringLiteral("height"), 0);
}
double HeadingType::subtitleTop() const
{
    return num(m_subtitleLayout, QStringLiteral("top"), 0);
}
bool HeadingType::subtitleHidden() const
{
    return jget(m_subtitleLayout, QStringLiteral("hidden")) == OrderedJson(true);
}

HeadingText HeadingType::title(const QString &text, const QString &family, bool dropMaxWidth) const
{
    HeadingText out;
    out.text = text;
    out.style.family = family;
    out.style.color = m_titleColor;
    out.style.weight = m_titleWeight;
    out.style.size = m_titleSize;
    out.style.lineHeight = num(m_titleLayout, QStringLiteral("lineHeight"), 1.05);
    out.style.letterSpacing = num(m_titleLayout, QStringLiteral("tracking"), 0) * m_titleSize;
    out.blockHeight = titleHeight();
    if (!dropMaxWidth)
        out.maxWidth = jn(m_titleLayout, QStringLiteral("maxWidth"));
    return out;
}

HeadingText HeadingType::subtitle(const QString &text, const QString &family, const QColor &muted,
                                  bool dropMaxWidth) const
{
    HeadingText out;
    out.text = text;
    out.style.family = family;
    out.style.color = muted;
    out.style.weight = int(std::lround(std::clamp(num(m_subtitleLayout, QStringLiteral("weight"), 400), 1.0, 1000.0)));
    out.style.size = num(m_subtitleLayout, QStringLiteral("size"), 36);
    out.style.lineHeight = num(m_subtitleLayout, QStringLiteral("lineHeight"), 1.05);
    out.blockHeight = subtitleHeight();
    if (!dropMaxWidth)
        out.maxWidth = jn(m_subtitleLayout, QStringLiteral("maxWidth"));
    return out;
}

FooterButtonLook footerButtonLook(const OrderedJson &design, FooterKind kind)
{
    const OrderedJson footer = jmap(jget(design, QStringLiteral("buttons.footer")));
    const FooterMetrics metrics(jget(design, QStringLiteral("layout.footerButtons.metrics")));
    FooterButtonLook look;
    const QString style = textAt(footer, QStringLiteral("style")).value_or(QStringLiteral("button"));
    const bool iconOnly = style == QLatin1String("iconOnly");
    const bool boxed = style == QLatin1String("button");
    look.showIcon = jget(footer, QStringLiteral("icons")) == OrderedJson(true) || iconOnly;
    look.showLabel = !iconOnly;
    switch (kind) {
    case FooterKind::back:
        look.labelKey = QStringLiteral("back");
        look.icon = KioskIcon::arrowLeft;
        look.mirrored = true;
        break;
    case FooterKind::startAgain:
        look.labelKey = QStringLiteral("startAgain");
        look.icon = KioskIcon::rotateCcw;
        break;
    case FooterKind::booking:
        look.labelKey = QStringLiteral("haveBooking");
        look.icon = KioskIcon::calendarCheck;
        break;
    }
    look.height = metrics.height();
    const OrderedJson corners = footer.contains("corners") ? footer["corners"] : OrderedJson("pill");
    look.radius = cornerPx(corners);
    if (look.radius >= 999)
        look.radius = look.height / 2;
    if (boxed) {
        OrderedJson fill = jget(footer, QStringLiteral("fill"));
        if (fill.is_null())
            fill = jget(design, QStringLiteral("colors.surface"));
        look.fill = css(OrderedJson(withAlpha(fill, num(footer, QStringLiteral("fillOpacity"), 1)).toStdString()));
        const double ringOpacity = num(footer, QStringLiteral("ringOpacity"), 0);
        if (ringOpacity > 0) {
            look.ringWidth = metrics.ring();
            look.ringColor =
                css(OrderedJson(withAlpha(jget(design, QStringLiteral("colors.text")), ringOpacity).toStdString()));
        }
    }
    look.gap = look.showIcon && !iconOnly ? metrics.gap() : 0;
    look.paddingX = boxed ? metrics.padding() : 0;
    if (iconOnly)
        look.minWidth = look.height;
    look.iconSize = metrics.icon();
    look.textSize = metrics.text();
    look.ink = css(jget(design, QStringLiteral("colors.text")), kInk);
    return look;
}

} // namespace kiosk
