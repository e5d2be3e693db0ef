/*
 * Builds the survey's configuration from JSON: branding, welcome screen, pre-survey steps,
 * time-outs and languages. The reader at the end of the file takes the whole configuration and
 * hands each section to that section's own reader, which does the same for its parts. A section
 * that cannot be read keeps its defaults and does not stop the others. The small parsers at the
 * top turn colours, dimensions and names into values; some answer with a default and others with
 * none, where the caller has to tell "not given" from a real value.
 */
#include "survey/surveyconfiguration.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <tuple>

#include "base/jsontext.h"
#include "survey/surveyjson.h"

using Json = nlohmann::ordered_json;
using namespace surveyjson;

namespace {

// Takes six or eight hex digits with an optional "#", alpha first when there are eight. Anything
// else gives none, which lets the two public functions below differ: one puts a fallback in its
// place, the other passes the none on.
std::optional<QColor> parseHex(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    // Six digits carry no alpha, so full opacity is put in front: "#1A2B3C" becomes "FF1A2B3C".
    // Without it the alpha byte would be 0 and the colour invisible.
    if (text.size() == 6)
        text.prepend(QStringLiteral("FF"));
    if (text.size() != 8)
        return std::nullopt;
    // The digits are checked one by one because the conversion below is more lenient: it also
    // takes a "0x" prefix, and "0x123456" has the right length of eight.
    for (const QChar c : text) {
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
            !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            return std::nullopt;
    }
    bool ok = false;
    const uint argb = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(argb);
}

// Digits alone do not make an int: "99999999999" overflows and gives none.
std::optional<int> toInt(const QString &digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// The array is indexed by the enum's value, so a new or moved enumerator needs the same change
// here. This also holds for the three overloads that follow.
QString enumText(LogoPosition value)
{
    static const char *const names[] = {"topLeft",    "topCenter",    "topRight",
                                        "bottomLeft", "bottomCenter", "bottomRight"};
    return QStringLiteral("LogoPosition.") + QLatin1String(names[int(value)]);
}

QString enumText(TextSize value)
{
    static const char *const names[] = {"small", "medium", "large", "extraLarge"};
    return QStringLiteral("TextSize.") + QLatin1String(names[int(value)]);
}

QString enumText(EmojiShape value)
{
    static const char *const names[] = {"circle", "roundedSquare", "plain"};
    return QStringLiteral("EmojiShape.") + QLatin1String(names[int(value)]);
}

QString enumText(BackgroundStyle value)
{
    static const char *const names[] = {"solidColor", "image", "gradient", "unknown"};
    return QStringLiteral("BackgroundStyle.") + QLatin1String(names[int(value)]);
}

QColor colorFromHex(const Json &value, const QColor &fallback)
{
    return parseHex(value).value_or(fallback);
}

std::optional<QColor> colorFromHexOrNull(const Json &value)
{
    return parseHex(value);
}

// Finds the first "number x number" anywhere in the text, so "1200 x 630 px" gives 1200 and 630.
// The result is both numbers or neither, never one alone.
std::pair<std::optional<int>, std::optional<int>> parseDimension(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return {};
    // Static, so the pattern is built once and not on each call.
    static const QRegularExpression pattern(QStringLiteral("(\\d+)\\s*[xX]\\s*(\\d+)"));
    const auto match = pattern.match(*text);
    if (!match.hasMatch())
        return {};
    // A pair of digits too long for an int is no dimension.
    const auto width = toInt(match.captured(1));
    const auto height = toInt(match.captured(2));
    if (!width || !height)
        return {};
    return {width, height};
}

// Matched by name, so unlike in enumText the order of the table does not matter. The match is
// case-sensitive, and an unknown or empty text means topCenter.
LogoPosition logoPositionFromString(const QString &text)
{
    static const std::pair<const char *, LogoPosition> names[] = {
        {"topLeft", LogoPosition::topLeft},         {"topRight", LogoPosition::topRight},
        {"topCenter", LogoPosition::topCenter},     {"bottomLeft", LogoPosition::bottomLeft},
        {"bottomRight", LogoPosition::bottomRight}, {"bottomCenter", LogoPosition::bottomCenter}};
    for (const auto &[name, position] : names) {
        if (text == QLatin1String(name))
            return position;
    }
    return LogoPosition::topCenter;
}

// Takes a size name or a number. Each limit belongs to the smaller size: 11 is small, 16 is
// medium, 16.5 and 22 are large, 23 is extraLarge. A text that is not one of the names is medium,
// even if it holds digits.
TextSize textSizeFromJsonValue(const Json &value)
{
    if (value.is_string()) {
        const std::string &s = value.get_ref<const std::string &>();
        if (s == "small")
            return TextSize::small;
        if (s == "large")
            return TextSize::large;
        if (s == "extraLarge")
            return TextSize::extraLarge;
        return TextSize::medium;
    }
    if (value.is_number()) {
        const double size = value.get<double>();
        if (size <= 11)
            return TextSize::small;
        if (size <= 16)
            return TextSize::medium;
        if (size <= 22)
            return TextSize::large;
        return TextSize::extraLarge;
    }
    return TextSize::medium;
}

// Two names lead to each of the shapes tested here; every other text, the empty one included, is a
// circle.
EmojiShape emojiShapeFromString(const QString &text)
{
    if (text == QLatin1String("roundedSquare") || text == QLatin1String("square"))
        return EmojiShape::roundedSquare;
    if (text == QLatin1String("plain") || text == QLatin1String("none"))
        return EmojiShape::plain;
    return EmojiShape::circle;
}

// An unrecognised style stays visible as unknown and is not replaced by one of the real styles.
BackgroundStyle backgroundStyleFromString(const QString &text)
{
    if (text == QLatin1String("gradient"))
        return BackgroundStyle::gradient;
    if (text == QLatin1String("image"))
        return BackgroundStyle::image;
    if (text == QLatin1String("color") || text == QLatin1String("solidColor"))
        return BackgroundStyle::solidColor;
    return BackgroundStyle::unknown;
}

BrandingColors BrandingColors::fromJson(const Json &value)
{
    BrandingColors out;
    if (value.is_null())
        return out;
    // Each field's present value is passed as its own fallback, so a colour that cannot be parsed
    // keeps its default while the others are still read.
    out.text = colorFromHex(member(value, "text"), out.text);
    out.accent = colorFromHex(member(value, "accent"), out.accent);
    out.primary = colorFromHex(member(value, "primary"), out.primary);
    out.background = colorFromHex(member(value, "background"), out.background);
    out.label = colorFromHex(member(value, "label"), out.label);
    return out;
}

BrandingLogo BrandingLogo::fromJson(const Json &value)
{
    BrandingLogo out;
    if (!value.is_object())
        return out;
    const QString url = text(value, "url");
    // The url decides whether there is a logo at all: without one the media id, position and size
    // are not read, even if they are given.
    if (url.isEmpty())
        return out;
    out.url = url;
    out.mediaId = textOrNull(value, "mediaId");
    out.position = logoPositionFromString(text(value, "position"));
    std::tie(out.width, out.height) = parseDimension(textOrNull(value, "dimension"));
    out.sizeInBytes = integer(value, "sizeInBytes");
    return out;
}

TextSizesConfig TextSizesConfig::fromJson(const Json &value)
{
    TextSizesConfig out;
    if (!value.is_object())
        return out;
    // Once the section is an object, each size is overwritten: an entry that is neither a text nor
    // a number becomes medium, whatever the field's default is.
    out.question = textSizeFromJsonValue(member(value, "question"));
    out.option = textSizeFromJsonValue(member(value, "option"));
    out.scaleLabel = textSizeFromJsonValue(member(value, "scaleLabel"));
    out.emoji = textSizeFromJsonValue(member(value, "emoji"));
    out.helper = textSizeFromJsonValue(member(value, "helper"));
    return out;
}

BackgroundGradient BackgroundGradient::fromJson(const Json &value)
{
    BackgroundGradient out;
    if (!value.is_object())
        return out;
    out.from = colorFromHex(member(value, "from"), out.from);
    out.to = colorFromHex(member(value, "to"), out.to);
    // The angle is read from its text form, so 45 and "45" agree; anything that is not a plain
    // decimal is 0.
    out.angle = plainDecimal(text(value, "angle")).value_or(0.0);
    return out;
}

SurveyBackgroundImage SurveyBackgroundImage::fromJson(const Json &value)
{
    SurveyBackgroundImage out;
    if (!value.is_object())
        return out;
    const QString url = text(value, "url");
    // As with the logo, an image without a url is no image, and its other members are ignored.
    if (url.isEmpty())
        return out;
    out.url = url;
    out.mediaId = textOrNull(value, "mediaId");
    std::tie(out.width, out.height) = parseDimension(textOrNull(value, "dimension"));
    out.sizeInBytes = integer(value, "sizeInBytes");
    return out;
}

SurveyBackground SurveyBackground::fromJson(const Json &value)
{
    SurveyBackground out;
    if (!value.is_object())
        return out;
    // Kept as none when it is absent or malformed, so that "no colour given" can be told from a
    // colour that was chosen.
    out.color = colorFromHexOrNull(member(value, "color"));
    out.image = SurveyBackgroundImage::fromJson(object(value, "image"));
    out.style = backgroundStyleFromString(text(value, "style"));
    out.gradient = BackgroundGradient::fromJson(object(value, "gradient"));
    return out;
}

BrandingConfig BrandingConfig::fromJson(const Json &value)
{
    BrandingConfig out;
    if (!value.is_object())
        return out;
    out.colors = BrandingColors::fromJson(object(value, "colors"));
    out.logo = BrandingLogo::fromJson(object(value, "logo"));
    out.textSizes = TextSizesConfig::fromJson(object(value, "textSizes"));
    out.background = SurveyBackground::fromJson(object(value, "background"));
    return out;
}

// Without a logo the answer is topCenter, independent of what the position field holds, so callers
// should ask here and not read logo.position themselves.
LogoPosition BrandingConfig::logoPosition() const
{
    return logo.url.isEmpty() ? LogoPosition::topCenter : logo.position;
}

EmojiStyleConfig EmojiStyleConfig::fromJson(const Json &value)
{
    EmojiStyleConfig out;
    if (!value.is_object())
        return out;
    out.shape = emojiShapeFromString(text(value, "shape"));
    out.color = colorFromHexOrNull(member(value, "color"));
    return out;
}

WelcomeScreenItem WelcomeScreenItem::fromJson(const Json &value)
{
    WelcomeScreenItem out;
    out.url = text(value, "url");
    (void)integer(value, "sizeInBytes");
    return out;
}

WelcomeScreenConfig WelcomeScreenConfig::fromJson(const Json &value)
{
    WelcomeScreenConfig out;
    if (!value.is_object())
        return out;
    out.enabled = flag(value, "enabled");
    out.message = LocalizedText::fromJson(object(value, "message"));
    for (const Json &item : list(value, "items")) {
        if (item.is_object())
            out.items.push_back(WelcomeScreenItem::fromJson(item));
    }
    // Both periods are stored as given, without a range check. slideIntervalMs() deals with a
    // missing, zero or negative slide period.
    out.slideSeconds = integer(value, "slideSeconds");
    out.idleTimeoutSeconds = integer(value, "idleTimeoutSeconds");
    return out;
}

qint64 WelcomeScreenConfig::slideIntervalMs() const
{
    // A period of 0 or less would turn the slides without pause.
    if (!slideSeconds || *slideSeconds <= 0)
        return kDefaultSlideMs;
    // Capped in seconds before multiplying, so the result still fits an int: 5 gives 5000, and
    // anything above 2147483 seconds gives 2147483000 ms.
    return std::min<qint64>(*slideSeconds, INT_MAX / 1000) * 1000;
}

QrCodeConfig QrCodeConfig::fromJson(const Json &value)
{
    QrCodeConfig out;
    if (!value.is_object())
        return out;
    out.color = colorFromHex(member(value, "color"), out.color);
    // value_or keeps the default size when no integer can be read.
    out.pngSize = integer(value, "pngSize").value_or(out.pngSize);
    return out;
}

PreSurveyStepConfig PreSurveyStepConfig::fromJson(const Json &value)
{
    PreSurveyStepConfig out;
    // A step has to be switched on explicitly: a section that is not an object leaves it disabled.
    out.enabled = value.is_object() && flag(value, "enabled");
    return out;
}

PreSurveyStepsConfig PreSurveyStepsConfig::fromJson(const Json &value)
{
    PreSurveyStepsConfig out;
    if (!value.is_object())
        return out;
    out.service = PreSurveyStepConfig::fromJson(object(value, "service"));
    out.employee = PreSurveyStepConfig::fromJson(object(value, "employee"));
    out.department = PreSurveyStepConfig::fromJson(object(value, "department"));
    out.skippable = strictFlag(value, "skippable", true);
    return out;
}

SurveyConfiguration SurveyConfiguration::fromJson(const Json &value)
{
    SurveyConfiguration out;
    const Json config = objectOrObjectText(value);
    // An empty object is treated like a missing configuration: the defaults are returned and none
    // of the readers below runs.
    if (!config.is_object() || config.empty())
        return out;
    out.allowSkip = strictFlag(config, "allowSkip", true);
    out.showProgressBar = flag(config, "showProgressBar");
    out.welcomeScreen = WelcomeScreenConfig::fromJson(object(config, "welcomeScreen"));
    out.idleTimeoutSeconds = integer(config, "idleTimeoutSeconds");
    // The survey's own time-out wins and the welcome screen's is the substitute, so the welcome
    // screen must have been read before this. With none here and 90 there the result is 90; a 0
    // given here counts as a value and stays.
    if (!out.idleTimeoutSeconds)
        out.idleTimeoutSeconds = out.welcomeScreen.idleTimeoutSeconds;
    const Json &thankYou = object(config, "thankYou");
    // Any other kind of value leaves both the duration and the message at their defaults.
    if (thankYou.is_object()) {
        out.thankYouDurationSeconds = integer(thankYou, "durationSeconds");
        out.thankYouMessage = LocalizedText::fromJson(object(thankYou, "message"));
    }
    out.branding = BrandingConfig::fromJson(object(config, "branding"));
    out.emojiStyle = EmojiStyleConfig::fromJson(object(config, "emojiStyle"));
    out.preSurveySteps = PreSurveyStepsConfig::fromJson(object(config, "preSurveySteps"));
    // Each entry is added in its text form and in the given order; blanks and duplicates are not
    // filtered out.
    for (const Json &language : list(config, "surveyLanguages"))
        out.surveyLanguages.append(textOf(language));
    out.version = integer(config, "version");
    (void)QrCodeConfig::fromJson(object(config, "qrCode"));
    return out;
}
