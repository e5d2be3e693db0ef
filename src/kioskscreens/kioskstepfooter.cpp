/*
 * Reads a step's footer settings into button kinds and a note, and converts the kinds to and from
 * the names the frame uses. Nothing is stored; each answer depends on the arguments alone.
 */
#include "kioskscreens/kioskstepfooter.h"

#include "kiosk/kioskdesign.h"

namespace kioskscreens {

namespace {

bool isTrue(const OrderedJson &value)
{
    // The type is checked before the value is read. A missing or non-boolean setting is therefore
    // neither true nor false, and each caller's choice of test sets the default.
    return value.is_boolean() && value.get<bool>();
}

bool isFalse(const OrderedJson &value)
{
    return value.is_boolean() && !value.get<bool>();
}

} // namespace

bool notesOnSteps(const KioskCtx &ctx)
{
    // A missing setting, or one of another type, leaves the notes on.
    return kiosk::jget(ctx.design(), QStringLiteral("layout.footerNote.onSteps")) != OrderedJson(false);
}

QString stepNote(const KioskCtx &ctx, const QString &step)
{
    // An empty text counts as no note of its own, so the welcome note can take its place.
    const QString own = ctx.t(kiosk::jget(ctx.step(step), QStringLiteral("footer.note")));
    if (!own.isEmpty())
        return own;
    const OrderedJson welcome = ctx.step(QStringLiteral("welcome"));
    if (kiosk::jget(welcome, QStringLiteral("footer.enabled")) == OrderedJson(true))
        return ctx.t(kiosk::jget(welcome, QStringLiteral("footer.text")));
    return {};
}

StepFooter stepFooter(const OrderedJson &step, bool bookingHidden, bool first)
{
    StepFooter out;
    // The footer must be switched on with a real true; otherwise booking is left out as well.
    if (!isTrue(kiosk::jget(step, QStringLiteral("footer.enabled"))))
        return out;
    // On the first step neither button appears, whatever the settings say. On a later step
    // {"enabled": true, "back": false} gives startAgain at the start and, unless hidden, booking
    // at the end.
    if (!first) {
        if (!isFalse(kiosk::jget(step, QStringLiteral("footer.back"))))
            out.start.push_back(kiosk::FooterKind::back);
        if (!isFalse(kiosk::jget(step, QStringLiteral("footer.startAgain"))))
            out.start.push_back(kiosk::FooterKind::startAgain);
    }
    if (!bookingHidden)
        out.end.push_back(kiosk::FooterKind::booking);
    return out;
}

QStringList footerNames(const std::vector<kiosk::FooterKind> &kinds)
{
    QStringList out;
    // The last case is a catch-all: a kind that is neither back nor startAgain is named "booking".
    for (const kiosk::FooterKind kind : kinds)
        out.append(kind == kiosk::FooterKind::back         ? QStringLiteral("back")
                   : kind == kiosk::FooterKind::startAgain ? QStringLiteral("startAgain")
                                                           : QStringLiteral("booking"));
    return out;
}

std::optional<kiosk::FooterKind> footerKindNamed(const QString &name)
{
    if (name == QLatin1String("back"))
        return kiosk::FooterKind::back;
    if (name == QLatin1String("startAgain"))
        return kiosk::FooterKind::startAgain;
    if (name == QLatin1String("booking"))
        return kiosk::FooterKind::booking;
    // Names match exactly, case included; others give no kind.
    return std::nullopt;
}

} // namespace kioskscreens
