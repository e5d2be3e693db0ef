/*
 * Gives screens one read-only view of the design, the configuration and the visitor's language,
 * with a default for values that are missing. The getters look values up by path in the JSON on
 * each call, so nothing is cached apart from the strings built in the constructor. A changed
 * design means a new context: withDesign copies the inputs, and forScreen uses it to derive the
 * context for one screen.
 */
#include "kioskscreens/kioskctx.h"

#include <algorithm>
#include <cmath>

#include "kiosk/kioskdesign.h"
#include "kiosk/kiosklandscape.h"
#include "kiosk/kioskcolours.h"
#include "kiosk/kiosklanguages.h"

namespace kioskscreens {

namespace {

QString asText(const OrderedJson &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : textForm(value);
}

} // namespace

// m_strings is built from m_in, so m_in must stay declared before it in the class; the argument
// itself has been moved from by then.
KioskCtx::KioskCtx(Inputs inputs) : m_in(std::move(inputs)), m_strings(m_in.strings, m_in.language)
{
    // Anything but an object is replaced by an empty one, so later lookups find nothing and fall
    // back to their defaults.
    if (!m_in.design.is_object())
        m_in.design = OrderedJson::object();
    if (!m_in.config.is_object())
        m_in.config = OrderedJson::object();
}

KioskCtx KioskCtx::forSpace(Inputs inputs, const QSizeF &space)
{
    // Overrides whatever orientation the inputs carried; a square space is portrait.
    inputs.landscape = space.width() > space.height();
    return KioskCtx(std::move(inputs));
}

void KioskCtx::pickLanguage(const QString &code) const
{
    if (m_in.onLanguage)
        m_in.onLanguage(code);
}

// Tells a missing value from a present one, which the QColor getters cannot do because they fill
// in a default. A number or other non-string comes back as its text form.
std::optional<QString> KioskCtx::textAt(const char *path) const
{
    const OrderedJson value = kiosk::jget(m_in.design, QString::fromLatin1(path));
    if (value.is_null())
        return std::nullopt;
    return asText(value);
}

std::optional<QString> KioskCtx::cText() const
{
    return textAt("colors.text");
}
std::optional<QString> KioskCtx::cSurface() const
{
    return textAt("colors.surface");
}
std::optional<QString> KioskCtx::cAccent() const
{
    return textAt("colors.accent");
}
std::optional<QString> KioskCtx::cMuted() const
{
    return textAt("colors.muted");
}

QColor KioskCtx::text() const
{
    return kiosk::css(kiosk::jget(m_in.design, QStringLiteral("colors.text")), QColor(0x16, 0x16, 0x16));
}
QColor KioskCtx::surface() const
{
    return kiosk::css(kiosk::jget(m_in.design, QStringLiteral("colors.surface")), QColor(Qt::white));
}
QColor KioskCtx::accent() const
{
    return kiosk::css(kiosk::jget(m_in.design, QStringLiteral("colors.accent")), QColor(0xE4, 0x57, 0x2E));
}
QColor KioskCtx::muted() const
{
    return kiosk::css(kiosk::jget(m_in.design, QStringLiteral("colors.muted")), QColor(0x77, 0x71, 0x6A));
}

bool KioskCtx::rtl() const
{
    return kiosk::dirOf(m_in.language) == Qt::RightToLeft;
}

QString KioskCtx::family() const
{
    return kiosk::familyFor(m_in.design, m_in.language);
}

double KioskCtx::margin() const
{
    return kiosk::jn(m_in.design, QStringLiteral("layout.margin")).value_or(84);
}
double KioskCtx::screenW() const
{
    return kiosk::jn(m_in.design, QStringLiteral("layout.screen.width")).value_or(1080);
}
double KioskCtx::screenH() const
{
    return kiosk::jn(m_in.design, QStringLiteral("layout.screen.height")).value_or(1920);
}

// Follows the orientation alone; the design's layout.screen values, read by screenW and screenH,
// play no part.
QSizeF KioskCtx::canvasSize() const
{
    return m_in.landscape ? QSizeF(1920, 1080) : QSizeF(1080, 1920);
}

QString KioskCtx::defaultLanguage() const
{
    const OrderedJson value = kiosk::jget(m_in.config, QStringLiteral("defaultLanguage"));
    return value.is_null() ? QStringLiteral("en") : asText(value);
}

QStringList KioskCtx::languages() const
{
    QStringList out;
    const OrderedJson value = kiosk::jget(m_in.config, QStringLiteral("languages"));
    // A missing or malformed list yields no languages, not the default one.
    if (!value.is_array())
        return out;
    for (const OrderedJson &entry : value)
        out.append(asText(entry));
    return out;
}

OrderedJson KioskCtx::steps() const
{
    return kiosk::jmap(kiosk::jget(m_in.config, QStringLiteral("steps")));
}

OrderedJson KioskCtx::step(const QString &name) const
{
    const OrderedJson all = steps();
    const std::string key = name.toStdString();
    // The contains check must come first: operator[] on a const JSON object has no defined result
    // for a missing key. An unknown step gives an empty object.
    return all.contains(key) ? kiosk::jmap(all[key]) : OrderedJson::object();
}

kiosk::KioskTextStyle KioskCtx::style(double size, const StyleArgs &args) const
{
    kiosk::KioskTextStyle style;
    style.family = args.family.value_or(family());
    style.size = size;
    style.color = args.color.value_or(text());
    style.lineHeight = args.lineHeight;
    style.tabular = args.tabular;
    // Tracking is given in ems and stored as a length: 0.02 at size 50 becomes 1.
    style.letterSpacing = args.trackingEm * size;
    // The weight the family carries that serves the asked one best.
    style.weight = kiosk::cssWeight(
        style.family, std::isfinite(args.weight) ? int(std::lround(std::clamp(args.weight, 1.0, 1000.0))) : 400);
    return style;
}

QString KioskCtx::t(const OrderedJson &value) const
{
    return kiosk::kioskText(value, m_in.language, defaultLanguage());
}

KioskCtx KioskCtx::withDesign(OrderedJson design) const
{
    Inputs in = m_in;
    in.design = std::move(design);
    return KioskCtx(std::move(in));
}

KioskCtx forScreen(const KioskCtx &ctx, const std::optional<OrderedJson> &clock)
{
    // Works on a copy, so the caller's context keeps its design. Room for the clock is made first
    // because the landscape step then rearranges a design that already includes it.
    OrderedJson design = ctx.design();
    if (clock)
        design = kiosk::withRoomForClock(design, kiosk::jmap(*clock));
    if (ctx.landscape())
        design = kiosk::landscapeDesign(design);
    return ctx.withDesign(std::move(design));
}

} // namespace kioskscreens
