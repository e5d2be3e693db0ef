#include "widgets/countdownconfig.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "base/jsontext.h"

using Json = nlohmann::ordered_json;

namespace {

struct Preset {
    const char *name;
    QRgb first;
    QRgb second;
};

const Preset kPresets[] = {
    {"midnight", 0xFF0F172A, 0xFF1E1B4B}, {"sunset", 0xFFF59E0B, 0xFFDC2626}, {"ocean", 0xFF0EA5E9, 0xFF10B981},
    {"aurora", 0xFF6366F1, 0xFFEC4899},   {"ember", 0xFFFF8A6B, 0xFFE0462D},  {"graphite", 0xFF1F2937, 0xFF374151},
};

std::array<QColor, 2> preset(const QString &name)
{
    for (const Preset &p : kPresets) {
        if (name == QLatin1String(p.name))
            return {QColor::fromRgba(p.first), QColor::fromRgba(p.second)};
    }
    return {QColor::fromRgba(kPresets[0].first), QColor::fromRgba(kPresets[0].second)};
}

[[noreturn]] void wrongKind(const char *key, const char *kind)
{
    throw CountdownConfigError(std::string("counter config key \"") + key + "\" is not " + kind);
}

// A key read as the kind the counter expects: absent or null is the default, another kind a failure.
std::optional<QString> text(const Json &config, const char *key)
{
    const auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        wrongKind(key, "a text");
    return QString::fromStdString(it->get<std::string>());
}

QString text(const Json &config, const char *key, const QString &fallback)
{
    return text(config, key).value_or(fallback);
}

bool flag(const Json &config, const char *key, bool fallback)
{
    const auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return fallback;
    if (!it->is_boolean())
        wrongKind(key, "a truth value");
    return it->get<bool>();
}

double number(const Json &config, const char *key, double fallback)
{
    const auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return fallback;
    if (!it->is_number())
        wrongKind(key, "a number");
    return it->get<double>();
}

std::optional<QColor> colour(const Json &config, const char *key, std::optional<QColor> fallback = std::nullopt)
{
    return parseColor(text(config, key), fallback);
}

int channel(const QString &part)
{
    bool ok = false;
    const int value = part.trimmed().toInt(&ok);
    return ok ? (value & 0xFF) : 0;
}

std::optional<QColor> functional(const QString &body, int parts, bool withAlpha, std::optional<QColor> fallback)
{
    const QStringList values = body.split(QLatin1Char(','));
    if (values.size() != parts)
        return fallback;
    QColor c(channel(values[0]), channel(values[1]), channel(values[2]));
    if (withAlpha) {
        bool ok = false;
        double alpha = values[3].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(alpha))
            alpha = 1.0;
        c.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    }
    return c;
}

QString textOf(const QDateTime &time)
{
    return time.isValid() ? time.toString(Qt::ISODateWithMs) : QStringLiteral("null");
}

QString textOf(const std::optional<QDateTime> &time)
{
    return time ? textOf(*time) : QStringLiteral("null");
}

QString rawText(const Json &config, const char *key)
{
    const auto it = config.find(key);
    return it == config.end() ? QStringLiteral("null") : textForm(*it);
}

} // namespace

QString countdownModeText(CountdownMode mode)
{
    return mode == CountdownMode::countingUp ? QStringLiteral("CountdownMode.countingUp")
                                             : QStringLiteral("CountdownMode.countdownToDate");
}

std::optional<QColor> parseColor(const std::optional<QString> &raw, std::optional<QColor> fallback)
{
    if (!raw || raw->isEmpty())
        return fallback;
    const QString s = raw->trimmed();
    if (s.startsWith(QLatin1String("rgba(")))
        return functional(s.mid(5, s.size() - 6), 4, true, fallback);
    if (s.startsWith(QLatin1String("rgb(")))
        return functional(s.mid(4, s.size() - 5), 3, false, fallback);
    if (!s.startsWith(QLatin1Char('#')))
        return fallback;
    QString hex = s.mid(1);
    if (hex.size() == 6)
        hex.prepend(QLatin1String("FF"));
    if (hex.size() != 8)
        return fallback;
    for (const QChar c : hex) {
        if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7F)
            return fallback;
    }
    return QColor::fromRgba(QRgb(hex.toUInt(nullptr, 16)));
}

std::optional<QDateTime> CountdownWidgetFromConfig::parseTarget(const QString &raw)
{
    const QString s = raw.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    if (s.size() == 10) {
        const QDate date = QDate::fromString(s, Qt::ISODate);
        if (date.isValid())
            return QDateTime(date, QTime(0, 0));
    }
    QString normalised = s;
    if (normalised.size() > 10 && normalised.at(10) == QLatin1Char(' '))
        normalised[10] = QLatin1Char('T');
    QDateTime parsed = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toLocalTime();
}

CountdownWidget CountdownWidgetFromConfig::fromConfig(const Json &configIn, std::optional<QDateTime> assignedAt,
                                                      QString key, std::function<void()> onFinished,
                                                      std::optional<QString> resolvedBackgroundImage,
                                                      bool resolvedBackgroundIsFile, const QVariant &runtimeInstanceId,
                                                      std::optional<QDateTime> publishedAt)
{
    const Json config = configIn.is_object() ? configIn : Json::object();
    qDebug().noquote() << QStringLiteral("fromConfig() called — runtimeInstanceId:") + runtimeInstanceId.toString() +
                              QStringLiteral(" assignedAt:") + textOf(assignedAt) + QStringLiteral(" publishedAt:") +
                              textOf(publishedAt) + QStringLiteral(" counterMode:") + rawText(config, "counterMode") +
                              QStringLiteral(" targetDateTime:") + rawText(config, "targetDateTime");

    CountdownWidget w;
    w.counterMode = text(config, "counterMode", QStringLiteral("countdownToDate")) == QLatin1String("countUpFromDate")
                        ? CountdownMode::countingUp
                        : CountdownMode::countdownToDate;

    const std::optional<QString> rawTarget = text(config, "targetDateTime");
    qDebug().noquote() << QStringLiteral("from config, raw date: ") + rawTarget.value_or(QStringLiteral("null"));
    if (rawTarget && !rawTarget->isEmpty()) {
        w.targetDateTime = parseTarget(*rawTarget);
        if (w.targetDateTime)
            qDebug().noquote() << QStringLiteral("from config, target date: ") + textOf(*w.targetDateTime);
    }

    const QString style = text(config, "counterStyle", QStringLiteral("glass"));
    w.counterStyle = style == QLatin1String("card")      ? CountdownStyle::card
                     : style == QLatin1String("flip")    ? CountdownStyle::flip
                     : style == QLatin1String("minimal") ? CountdownStyle::minimal
                                                         : CountdownStyle::glass;

    const QString background = text(config, "animatedBackgroundType", QStringLiteral("gradient"));
    if (background == QLatin1String("solid")) {
        w.animatedBackgroundType = BackgroundType::solid;
        w.animatedSolidColor = colour(config, "animatedSolidColor", QColor::fromRgba(0xFF0F172A));
    } else if (background == QLatin1String("image")) {
        w.animatedBackgroundType = BackgroundType::image;
        // Only checked: the builder has resolved the picture already.
        text(config, "animatedBackgroundImage");
    } else {
        w.animatedBackgroundType = BackgroundType::gradient;
        w.gradientPreset = preset(text(config, "gradientPreset", QStringLiteral("midnight")));
    }

    w.animatedBackgroundFit = text(config, "animatedBackgroundFit", QStringLiteral("cover")) == QLatin1String("contain")
                                  ? ImageFit::contain
                                  : ImageFit::cover;
    w.animatedBackgroundTintEnabled = flag(config, "animatedBackgroundTintEnabled", false);
    w.animatedBackgroundTintColor = *colour(config, "animatedBackgroundTintColor", QColor(0, 0, 0));
    w.animatedBackgroundTintOpacity = std::clamp(number(config, "animatedBackgroundTintOpacity", 50) / 100.0, 0.0, 1.0);
    w.cardBackgroundColor = colour(config, "cardBackgroundColor");
    const double opacity = number(config, "cardOpacity", 22);
    w.cardOpacity = std::isfinite(opacity) ? int(std::clamp(std::trunc(opacity), -1e9, 1e9)) : 22;
    w.badgeColor = colour(config, "badgeColor");
    w.titleColor = *colour(config, "titleColor", QColor(0xFF, 0xFF, 0xFF));
    w.subtitleColor = colour(config, "subtitleColor");
    w.numbersColor = *colour(config, "numbersColor", QColor(0xFF, 0xFF, 0xFF));
    w.labelsColor = colour(config, "labelsColor");
    w.dateLabelColor = colour(config, "dateLabelColor");
    w.finishedMessage = text(config, "finishedMessage", QStringLiteral("We're live!"));
    w.confettiOnComplete = flag(config, "confettiOnComplete", false);
    w.counterTitle = text(config, "counterTitle", QStringLiteral("Countdown"));
    w.counterSubtitle = text(config, "counterSubtitle", QString());
    w.circularDigits = flag(config, "circularDigits", false);
    w.showDays = flag(config, "showDays", true);
    w.showHours = flag(config, "showHours", true);
    w.showMinutes = flag(config, "showMinutes", true);
    w.showSeconds = flag(config, "showSeconds", true);
    w.showUnitLabels = flag(config, "showUnitLabels", true);
    w.padWithZeros = flag(config, "padWithZeros", true);

    w.onFinished = std::move(onFinished);
    w.assignedAt = std::move(assignedAt);
    w.publishedAt = std::move(publishedAt);
    w.resolvedBackgroundImage = std::move(resolvedBackgroundImage);
    w.resolvedBackgroundIsFile = resolvedBackgroundIsFile;
    w.key = std::move(key);
    return w;
}
