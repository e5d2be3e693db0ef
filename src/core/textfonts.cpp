#include "core/textfonts.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/signalwait.h"
#include "base/uncaughterrors.h"
#include "core/appconfig.h"
#include "core/fontservice.h"

namespace {

constexpr qint64 kFontWaitMs = 10000;
const QString kArabicFamily = QStringLiteral("Noto Sans Arabic");

std::optional<QString> aliasFor(const QString &lowerName)
{
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("arial"), QStringLiteral("Arimo")},
        {QStringLiteral("helvetica"), QStringLiteral("Arimo")},
        {QStringLiteral("sf pro"), QStringLiteral("Arimo")},
        {QStringLiteral("sans-serif"), QStringLiteral("Arimo")},
        {QStringLiteral("times new roman"), QStringLiteral("Tinos")},
        {QStringLiteral("serif"), QStringLiteral("Tinos")},
        {QStringLiteral("courier new"), QStringLiteral("Cousine")},
        {QStringLiteral("monospace"), QStringLiteral("Cousine")},
    };
    const auto it = aliases.constFind(lowerName);
    if (it == aliases.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<double> numberOf(const nlohmann::ordered_json &value)
{
    if (value.is_null())
        return std::nullopt;
    double number = 0;
    if (value.is_number()) {
        number = value.get<double>();
    } else {
        bool ok = false;
        number = textForm(value).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// Ends the wait for a font: the load finished or the time ran out.
class FontWait : public QObject {
    Q_OBJECT
public:
    bool ended = false;
    void end()
    {
        if (ended)
            return;
        ended = true;
        Q_EMIT over();
    }
Q_SIGNALS:
    void over();
};

} // namespace

QStringList withFontSubstitutes(const QStringList &names)
{
    // A downloaded family draws through the substitution to the file's own family; the text engine
    // tries substitutes only after the whole list, so a fallback the system has (Arimo for Arial)
    // would win. Each family's substitutes follow it directly.
    QStringList families;
    for (const QString &name : names) {
        families << name;
        for (const QString &substitute : QFont::substitutes(name)) {
            if (!families.contains(substitute))
                families << substitute;
        }
    }
    return families;
}

QFont FontRecord::font() const
{
    QFont font;
    font.setFamilies(withFontSubstitutes(QStringList{family} + fallback));
    return font;
}

const QStringList &alwaysAvailableFontFamilies()
{
    static const QStringList families = {QStringLiteral("Inter"), QStringLiteral("Arimo"), QStringLiteral("Tinos"),
                                         QStringLiteral("Cousine"), kArabicFamily};
    return families;
}

std::pair<std::optional<QString>, QStringList> splitFontFamily(const std::optional<QString> &fontFamily)
{
    QStringList pieces;
    for (QString piece : fontFamily.value_or(QString()).split(QLatin1Char(','))) {
        piece = piece.trimmed();
        piece.remove(QLatin1Char('"'));
        piece.remove(QLatin1Char('\''));
        if (!piece.isEmpty())
            pieces << piece;
    }
    if (pieces.isEmpty())
        return {std::nullopt, {}};
    const QString primary = pieces.takeFirst();
    return {primary, pieces};
}

FontRecord resolveTextFonts(const std::optional<QString> &fontFamily, bool hasCustomFont)
{
    const auto [primary, rest] = splitFontFamily(fontFamily);
    QStringList candidates;
    if (primary)
        candidates << *primary;
    candidates << rest;
    if (!hasCustomFont)
        candidates << QStringLiteral("sans-serif");

    QStringList out;
    const auto append = [&out](const QString &name) {
        if (!out.contains(name))
            out << name;
    };
    for (const QString &candidate : candidates) {
        if (alwaysAvailableFontFamilies().contains(candidate) || FontService::loadedFonts().contains(candidate))
            append(candidate);
        else if (const auto alias = aliasFor(candidate.toLower()))
            append(*alias);
        else if (hasCustomFont)
            append(candidate);
    }
    // A declared family that is no alias comes first even before it is loaded: it may still arrive.
    if (primary && !out.contains(*primary) && !aliasFor(primary->toLower()))
        out.prepend(*primary);
    out << kArabicFamily;
    FontRecord record;
    record.family = out.takeFirst();
    record.fallback = out;
    return record;
}

std::optional<QString> fontFamilyOf(const nlohmann::ordered_json &elementData)
{
    if (!elementData.is_object())
        return std::nullopt;
    const auto it = elementData.find("fontFamily");
    if (it == elementData.end() || it->is_null())
        return std::nullopt;
    return textForm(*it);
}

bool hasCustomFont(const nlohmann::ordered_json &elementData)
{
    if (!elementData.is_object())
        return false;
    const auto it = elementData.find("customFontPath");
    return it != elementData.end() && !it->is_null() && !textForm(*it).isEmpty();
}

std::optional<QString> builtInFontUrl(const QString &family)
{
    static const QHash<QString, QString> paths = {
        {QStringLiteral("Arial"), QStringLiteral("/media/fonts/arial.ttf")},
        {QStringLiteral("Courier New"), QStringLiteral("/media/fonts/CourierNew.ttf")},
        {QStringLiteral("Verdana"), QStringLiteral("/media/fonts/Verdana.ttf")},
        {QStringLiteral("Georgia"), QStringLiteral("/media/fonts/georgia.ttf")},
        {QStringLiteral("Times New Roman"), QStringLiteral("/media/fonts/times.ttf")},
    };
    const auto it = paths.constFind(family);
    if (it == paths.constEnd())
        return std::nullopt;
    QString host = AppConfig::get(QStringLiteral("builtInFontHost"));
    if (host.isEmpty())
        return std::nullopt;
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + *it;
}

std::optional<QString> elementFontUrl(const nlohmann::ordered_json &elementData, const FontManager &manager)
{
    const auto primary = splitFontFamily(fontFamilyOf(elementData)).first;
    if (!primary || manager.isLoaded(*primary))
        return std::nullopt;
    if (hasCustomFont(elementData))
        return getFontUrl(textForm(elementData.at("customFontPath")));
    return builtInFontUrl(*primary);
}

QCoro::Task<> downloadElementFont(nlohmann::ordered_json elementData, QString url, FontManager &manager)
{
    const QString family = splitFontFamily(fontFamilyOf(elementData)).first.value_or(QString());
    safePrint(QStringLiteral("⬇️ Loading font \"") + family + QStringLiteral("\" from: ") + url, 3);
    auto wait = std::make_unique<FontWait>();
    QPointer<FontWait> gate(wait.get());
    QPointer<FontManager> owner(&manager);
    // The load is not cancelled by the time-out: a family that arrives later is drawn from then on.
    UncaughtErrors::runDetached(
        [](QPointer<FontManager> owner, QString family, QString url, QPointer<FontWait> gate) -> QCoro::Task<> {
            if (owner)
                co_await owner->loadFont(family, url);
            if (gate)
                gate->end();
        }(owner, family, url, gate));
    if (!gate || gate->ended)
        co_return;
    bool timedOut = false;
    ClockTimer *timer = Clock::instance()->createTimer(wait.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &ClockTimer::timeout, wait.get(), [&timedOut, gate] {
        timedOut = !gate->ended;
        gate->end();
    });
    timer->start(kFontWaitMs);
    co_await waitForSignal(wait.get(), &FontWait::over);
    if (timedOut)
        safePrint(QStringLiteral("❌ Font load failed for \"") + family +
                      QStringLiteral("\": the font did not load within 10 seconds"),
                  3);
}

QCoro::Task<FontRecord> loadElementFonts(nlohmann::ordered_json elementData, FontManager &manager)
{
    if (const auto url = elementFontUrl(elementData, manager))
        co_await downloadElementFont(elementData, *url, manager);
    co_return resolveTextFonts(fontFamilyOf(elementData), hasCustomFont(elementData));
}

double cssOpacity(const nlohmann::ordered_json &value)
{
    double opacity = numberOf(value).value_or(100);
    if (opacity > 1)
        opacity /= 100;
    return std::clamp(opacity, 0.0, 1.0);
}

QFont::Weight cssFontWeight(const nlohmann::ordered_json &value)
{
    const double raw = numberOf(value).value_or(400);
    const int step = int(std::clamp(std::round(raw / 100), 1.0, 9.0));
    qDebug().noquote() << QStringLiteral("Font weight: ") + QString::number(step) + QStringLiteral("  for  ") +
                              (value.is_null() ? QStringLiteral("null") : textForm(value));
    return QFont::Weight(step * 100);
}

#include "textfonts.moc"
