#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "survey/localizedtext.h"

// How a survey presents itself: skipping, idle time-out, thank-you and welcome pages, languages,
// branding, emoji style and the pre-survey steps. Immutable once read.

enum class LogoPosition { topLeft, topCenter, topRight, bottomLeft, bottomCenter, bottomRight };
enum class TextSize { small, medium, large, extraLarge };
enum class EmojiShape { circle, roundedSquare, plain };
enum class BackgroundStyle { solidColor, image, gradient, unknown };

// "LogoPosition.topLeft" and so on: the enumeration, a full stop and the member.
QString enumText(LogoPosition value);
QString enumText(TextSize value);
QString enumText(EmojiShape value);
QString enumText(BackgroundStyle value);

// Six or eight hex digits after an optional "#", eight with the alpha first; anything else gives
// the fallback (or none; a blank text too).
QColor colorFromHex(const nlohmann::ordered_json &value, const QColor &fallback);
std::optional<QColor> colorFromHexOrNull(const nlohmann::ordered_json &value);
// The first "W x H" pair in the text (blanks and either case of x allowed).
std::pair<std::optional<int>, std::optional<int>> parseDimension(const std::optional<QString> &text);
LogoPosition logoPositionFromString(const QString &text);
// A name ("small", "large", "extraLarge") or a point size; anything else is medium.
TextSize textSizeFromJsonValue(const nlohmann::ordered_json &value);
EmojiShape emojiShapeFromString(const QString &text);
BackgroundStyle backgroundStyleFromString(const QString &text);

struct BrandingColors {
    QColor text{0xFF161618u};
    QColor accent{0xFFF5F5F7u};
    QColor primary{0xFFE0462Du};
    QColor background{0xFFFFFFFFu};
    QColor label{0xFF161618u};

    static BrandingColors fromJson(const nlohmann::ordered_json &value);
};

struct BrandingLogo {
    QString url;
    std::optional<QString> mediaId;
    LogoPosition position = LogoPosition::topCenter;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<qint64> sizeInBytes;

    // The empty logo when the object is null or its "url" is empty.
    static BrandingLogo fromJson(const nlohmann::ordered_json &value);
};

struct TextSizesConfig {
    TextSize question = TextSize::medium;
    TextSize option = TextSize::medium;
    TextSize scaleLabel = TextSize::medium;
    TextSize emoji = TextSize::medium;
    TextSize helper = TextSize::medium;

    static TextSizesConfig fromJson(const nlohmann::ordered_json &value);
};

struct BackgroundGradient {
    QColor from{0xFFFFFFFFu};
    QColor to{0xFFFFFFFFu};
    double angle = 0; // degrees, CSS-style

    static BackgroundGradient fromJson(const nlohmann::ordered_json &value);
};

struct SurveyBackgroundImage {
    QString url; // used unchanged
    std::optional<QString> mediaId;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<qint64> sizeInBytes;

    static SurveyBackgroundImage fromJson(const nlohmann::ordered_json &value);
};

struct SurveyBackground {
    std::optional<QColor> color; // none: the branding background colour
    SurveyBackgroundImage image;
    BackgroundStyle style = BackgroundStyle::solidColor;
    BackgroundGradient gradient;

    static SurveyBackground fromJson(const nlohmann::ordered_json &value);
};

struct BrandingConfig {
    BrandingColors colors;
    BrandingLogo logo;
    TextSizesConfig textSizes;
    SurveyBackground background;

    static BrandingConfig fromJson(const nlohmann::ordered_json &value);
    // The logo's position when it has a url, else top centre.
    LogoPosition logoPosition() const;
};

struct EmojiStyleConfig {
    EmojiShape shape = EmojiShape::circle;
    std::optional<QColor> color; // none: the branding primary colour

    static EmojiStyleConfig fromJson(const nlohmann::ordered_json &value);
};

struct WelcomeScreenItem {
    QString url; // used unchanged; an empty one is still an item

    static WelcomeScreenItem fromJson(const nlohmann::ordered_json &value);
};

struct WelcomeScreenConfig {
    bool enabled = false;
    LocalizedText message;
    std::vector<WelcomeScreenItem> items;
    std::optional<qint64> slideSeconds;
    std::optional<qint64> idleTimeoutSeconds;

    static constexpr qint64 kDefaultSlideMs = 3000;

    static WelcomeScreenConfig fromJson(const nlohmann::ordered_json &value);
    // The slideshow's period: slideSeconds when above 0, else 3 s; held inside a timer's range.
    qint64 slideIntervalMs() const;
};

struct QrCodeConfig {
    QColor color{0xFF000000u};
    qint64 pngSize = 512;

    static QrCodeConfig fromJson(const nlohmann::ordered_json &value);
};

struct PreSurveyStepConfig {
    bool enabled = false;

    static PreSurveyStepConfig fromJson(const nlohmann::ordered_json &value);
};

struct PreSurveyStepsConfig {
    PreSurveyStepConfig service;
    PreSurveyStepConfig employee;
    PreSurveyStepConfig department;
    bool skippable = true;

    static PreSurveyStepsConfig fromJson(const nlohmann::ordered_json &value);
    bool anyEnabled() const { return service.enabled || employee.enabled || department.enabled; }
};

struct SurveyConfiguration {
    bool allowSkip = true;
    bool showProgressBar = false;
    std::optional<qint64> idleTimeoutSeconds;
    std::optional<qint64> thankYouDurationSeconds;
    LocalizedText thankYouMessage;
    BrandingConfig branding;
    WelcomeScreenConfig welcomeScreen;
    EmojiStyleConfig emojiStyle;
    PreSurveyStepsConfig preSurveySteps;
    QStringList surveyLanguages;
    std::optional<qint64> version;

    // An object, the JSON text of one, or anything else (the defaults). Kind faults inside a
    // readable object throw surveyjson::SurveyParseError.
    static SurveyConfiguration fromJson(const nlohmann::ordered_json &value);

    // Seconds as given (zero and negative pass through); none when not set.
    std::optional<qint64> idleTimeout() const { return idleTimeoutSeconds; }
    std::optional<qint64> thankYouDuration() const { return thankYouDurationSeconds; }
};
