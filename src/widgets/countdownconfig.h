#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

enum class CountdownMode { countdownToDate, countingUp };
enum class CountdownStyle { glass, card, flip, minimal };
enum class BackgroundType { gradient, solid, image };
enum class ImageFit { cover, contain };

// "CountdownMode.countdownToDate" / "CountdownMode.countingUp"
QString countdownModeText(CountdownMode mode);

// The counter's colour reader: "#RRGGBB", "#AARRGGBB" (alpha first), "rgb(r, g, b)" and
// "rgba(r, g, b, a)"; anything else gives the fallback.
std::optional<QColor> parseColor(const std::optional<QString> &text, std::optional<QColor> fallback = std::nullopt);

// The immutable description a counter view runs on.
struct CountdownWidget {
    QString counterTitle = QStringLiteral("Countdown");
    QString counterSubtitle;
    CountdownMode counterMode = CountdownMode::countdownToDate;
    std::optional<QDateTime> targetDateTime;
    bool showDays = true;
    bool showHours = true;
    bool showMinutes = true;
    bool showSeconds = true;
    bool showUnitLabels = true;
    bool padWithZeros = true;
    CountdownStyle counterStyle = CountdownStyle::glass;
    bool circularDigits = false;
    std::optional<QColor> badgeColor;
    QColor titleColor = QColor(0xFF, 0xFF, 0xFF);
    std::optional<QColor> subtitleColor;
    QColor numbersColor = QColor(0xFF, 0xFF, 0xFF);
    std::optional<QColor> labelsColor;
    std::optional<QColor> dateLabelColor;
    std::optional<QColor> cardBackgroundColor;
    int cardOpacity = 22;
    BackgroundType animatedBackgroundType = BackgroundType::gradient;
    std::optional<std::array<QColor, 2>> gradientPreset;
    std::optional<QColor> animatedSolidColor;
    ImageFit animatedBackgroundFit = ImageFit::cover;
    bool animatedBackgroundTintEnabled = false;
    QColor animatedBackgroundTintColor = QColor(0, 0, 0);
    double animatedBackgroundTintOpacity = 0.5;
    QString finishedMessage = QStringLiteral("We're live!");
    bool confettiOnComplete = false;
    std::function<void()> onFinished;
    std::optional<QDateTime> assignedAt;
    std::optional<QDateTime> publishedAt;
    std::optional<QString> resolvedBackgroundImage;
    bool resolvedBackgroundIsFile = false;
    QString key;
};

// A configuration key holding a value of another JSON kind than the counter reads there.
class CountdownConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace CountdownWidgetFromConfig {
// Throws CountdownConfigError for a malformed configuration.
CountdownWidget fromConfig(const nlohmann::ordered_json &config, std::optional<QDateTime> assignedAt, QString key,
                           std::function<void()> onFinished, std::optional<QString> resolvedBackgroundImage,
                           bool resolvedBackgroundIsFile, const QVariant &runtimeInstanceId,
                           std::optional<QDateTime> publishedAt = std::nullopt);
// An ISO 8601 date or date-time in local time; a date alone is local midnight.
std::optional<QDateTime> parseTarget(const QString &text);
} // namespace CountdownWidgetFromConfig
