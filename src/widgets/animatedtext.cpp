/*
 * Turns a JSON settings object into an AnimatedTextView and supplies the CSS and JavaScript text
 * that the animated pages are built from. readAnimatedText finds the variant's row in kVariants,
 * reads the settings through Reader with that row's defaults, and fills the canvas, the typography
 * and one effect. The view's own methods then write the background and font CSS, sending colours
 * through TextEffects::cssColor and AnimatedPage::cssValue so that free text from the settings
 * can't break out of its declaration. A variant needs both a table row and a branch in
 * readAnimatedText, because the table decides which names are accepted and the branch decides what
 * is read.
 */
#include "widgets/animatedtext.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "core/appconfig.h"

using Json = nlohmann::ordered_json;

namespace {

// Cuts an address down to scheme, host and any written port, dropping path and query: the default
// font service address loses its "/css". Anything but http or https with a host gives an empty
// string.
QString originOf(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return {};
    QString origin = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
    // QUrl gives -1 when the address names no port, so a default port is not added; a written 8443
    // is kept as ":8443".
    if (url.port() >= 0)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

// Returns 0 to 15, or -1 for a character that is no hex digit, which hexPair relies on to reject
// the pair.
int hexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

// Reads two hex digits as one byte: "7c" gives 7 * 16 + 12 = 124. There is no bounds check here,
// so the caller must know that at + 1 lies inside the text; cssColor checks the length first.
std::optional<int> hexPair(const QString &text, qsizetype at)
{
    const int high = hexDigit(text.at(at));
    const int low = hexDigit(text.at(at + 1));
    if (high < 0 || low < 0)
        return std::nullopt;
    return high * 16 + low;
}

// A missing key, an explicit null and settings that are no object all come back as null, so
// Reader's fallbacks treat them alike. The reference points into the object itself and lasts only
// as long as that object stays unchanged.
const Json &member(const Json &object, const char *key)
{
    // Static because it is returned by reference; a local null would be gone when the caller reads
    // it.
    static const Json kNull;
    if (!object.is_object())
        return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

// One container's reading of the settings.
class Reader {
public:
    Reader(const Json &settings, bool lenient) : m_settings(settings), m_lenient(lenient) {}

    // Only a missing or null value gives the fallback. An empty string is not null, so it is used
    // as the user's choice, and numbers or booleans go through textForm.
    QString text(const char *key, const QString &fallback) const
    {
        const Json &value = member(m_settings, key);
        return value.is_null() ? fallback : textForm(value);
    }
    // A JSON number is taken as it is; a string such as " 12.5 " counts as 12.5 only in lenient
    // mode, and gives the fallback otherwise.
    double number(const char *key, double fallback) const
    {
        const Json &value = member(m_settings, key);
        if (value.is_number())
            return finite(value.get<double>(), fallback);
        if (m_lenient && value.is_string()) {
            bool ok = false;
            const double parsed = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
            if (ok)
                return finite(parsed, fallback);
        }
        return fallback;
    }
    // Cut toward zero; far out of range is held at a billion either way.
    int whole(const char *key, int fallback) const
    {
        const double value = number(key, fallback);
        // The clamp has to come before the cast, since converting a double that int can't hold is
        // undefined. 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int>(std::trunc(std::clamp(value, -1e9, 1e9)));
    }
    // Takes JSON booleans only: 1 or "true" gives the fallback, in lenient mode too.
    bool flag(const char *key, bool fallback) const
    {
        const Json &value = member(m_settings, key);
        return value.is_boolean() ? value.get<bool>() : fallback;
    }
    // A list gives its entries, a text its lines; blank entries dropped; nothing left: the defaults.
    QStringList lines(const char *key, const QStringList &defaults) const
    {
        const Json &value = member(m_settings, key);
        QStringList entries;
        if (value.is_array()) {
            for (const Json &entry : value)
                entries << textForm(entry);
        } else if (value.is_string()) {
            entries = QString::fromStdString(value.get<std::string>()).split(QLatin1Char('\n'));
        }
        // The blank test looks at a trimmed copy, while the kept entries hold on to their own
        // spaces: "Hello", an empty line and " World" become "Hello" and " World".
        entries.removeIf([](const QString &entry) { return entry.trimmed().isEmpty(); });
        return entries.isEmpty() ? defaults : entries;
    }
    // Differs from lines() on purpose-relevant points: a list is taken whole, with blank entries,
    // and an empty list stays empty instead of giving the default. A text is one phrase even if it
    // has line breaks. Any other non-null value becomes a phrase only in lenient mode.
    QStringList phrases() const
    {
        const Json &value = member(m_settings, "textTypePhrases");
        if (value.is_array()) {
            QStringList phrases;
            for (const Json &entry : value)
                phrases << textForm(entry);
            return phrases;
        }
        if (value.is_string() || (m_lenient && !value.is_null()))
            return {textForm(value)};
        return {QStringLiteral("Hello World")};
    }

private:
    static double finite(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

    // Held by reference, not copied, so the settings must outlive the Reader.
    const Json &m_settings;
    // Lets number() parse numeric strings and phrases() take a value that is neither list nor
    // text.
    bool m_lenient;
};

// What the variants differ in besides their own keys.
struct VariantDefaults {
    // Compared exactly, case included, with the "animationVariant" setting.
    const char *name;
    const char *fontPreset;
    int weight;
    // The settings key the size is read from; circularText has its own, the other rows share one.
    const char *sizeKey;
    double size;
    // Without a value the variant has no line height: "splitTextLineHeight" is not read and toCss
    // writes no line-height.
    std::optional<double> lineHeight;
    // Null where the variant has no alignment setting; readAnimatedText then uses "center" without
    // reading anything.
    const char *alignmentKey;
    const char *solid;
    const char *gradient;
};

// The order here is the order animationVariants() reports. A name added without its own branch in
// readAnimatedText would land in the last else there and be read as a curvedLoop.
const VariantDefaults kVariants[] = {
    {"circularText", "serif", 500, "letterSizePercent", 8, std::nullopt, nullptr, "#000000", "midnight"},
    {"splitText", "serif", 600, "splitTextSizePercent", 8, 1.15, "splitTextAlignment", "#0f172a", "sunset"},
    {"blurText", "inter", 700, "splitTextSizePercent", 8, 1.2, "splitTextAlignment", "#0f172a", "midnight"},
    {"textType", "inter", 700, "splitTextSizePercent", 8, 1.2, "textTypeAlignment", "#0f172a", "midnight"},
    {"trueFocus", "inter", 600, "splitTextSizePercent", 11, 1.15, "splitTextAlignment", "#0f172a", "midnight"},
    {"rotatingText", "inter", 700, "splitTextSizePercent", 10, 1.2, "splitTextAlignment", "#0f172a", "midnight"},
    {"scrollingVelocity", "inter", 600, "splitTextSizePercent", 11, 1.15, nullptr, "#0f172a", "midnight"},
    {"curvedLoop", "inter", 600, "splitTextSizePercent", 5, 1.15, nullptr, "#0f172a", "midnight"},
};

// Rounds before the cast, so a product falling just below a whole number isn't cut down by one.
// Clamping is done in double, which keeps huge inputs from overflowing int: with limits 50 and
// 3000, 0.49 gives 490, 0.01 gives 50 and 1e12 gives 3000.
int secondsToMs(double seconds, int low, int high)
{
    return static_cast<int>(std::clamp(std::round(seconds * 1000.0), double(low), double(high)));
}

} // namespace

// The settings hold full addresses, but only their origins are kept, service host first and file
// host second. The defaults stand in through AppConfig::get; an address that originOf rejects
// gives an empty host, not the default one.
WebFontHosts WebFontHosts::fromConfig()
{
    return {originOf(AppConfig::get(QStringLiteral("webFontServiceUrl"),
                                    QStringLiteral("https://fonts.googleapis.com/css"))),
            originOf(AppConfig::get(QStringLiteral("webFontFileUrl"), QStringLiteral("https://fonts.gstatic.com")))};
}

// Gradient and image are tried first; an unknown type, an empty image or an image address that
// cssUrl refuses all end at the solid colour.
QString AnimatedBackground::backgroundCss() const
{
    if (backgroundType == u"gradient") {
        static const std::pair<const char *, const char *> kGradients[] = {
            {"midnight", "linear-gradient(105.29deg, #0F172A 0%, #1E1B4B 100%)"},
            {"sunset", "linear-gradient(105.29deg, #F59E0B 0%, #DC2626 100%)"},
            {"ocean", "linear-gradient(105.29deg, #0EA5E9 0%, #10B981 100%)"},
            {"aurora", "linear-gradient(105.29deg, #6366F1 0%, #EC4899 100%)"},
            {"ember", "linear-gradient(105.29deg, #FF8A6B 0%, #E0462D 100%)"},
            {"graphite", "linear-gradient(105.29deg, #1F2937 0%, #374151 100%)"},
        };
        // The first row is also the fallback for an unknown preset, so moving midnight from the
        // top would change what such pages show.
        const char *gradient = kGradients[0].second;
        for (const auto &[preset, css] : kGradients) {
            if (gradientPreset == QLatin1String(preset))
                gradient = css;
        }
        return QStringLiteral("background: ") + QLatin1String(gradient) + QLatin1Char(';');
    }
    if (backgroundType == u"image" && !backgroundImage.isEmpty()) {
        // Only a web address, and only as a CSS string: anything else paints the solid colour.
        if (const std::optional<QString> url = AnimatedPage::cssUrl(backgroundImage))
            return QStringLiteral("background: ") + *url + QStringLiteral(" center/cover no-repeat;");
    }
    // cssColor hands back text it can't read as hex unchanged, so cssValue must come after it:
    // "red" passes as it is, while a ";" becomes an escape and can't end the declaration.
    return QStringLiteral("background: ") + AnimatedPage::cssValue(TextEffects::cssColor(solidColor)) +
           QLatin1Char(';');
}

// The preset only selects a fixed stack and is not itself written into the CSS. "inter" has no
// test of its own: it and unknown presets get the last stack.
QString AnimatedTypography::fontFamilyCss() const
{
    if (fontPreset == u"serif")
        return QStringLiteral("'Georgia', 'Times New Roman', Times, serif");
    if (fontPreset == u"mono")
        return QStringLiteral("monospace");
    if (fontPreset == u"arabic")
        return QStringLiteral("\"Noto Naskh Arabic\", \"Scheherazade New\", \"Amiri\", serif");
    if (fontPreset == u"Courier New")
        return QStringLiteral("'Courier New', Courier, monospace");
    return QStringLiteral("'Inter', 'Helvetica Neue', Arial, sans-serif");
}

// sizePercent keeps the raw setting; the limits are applied here, so font sizes should be computed
// from this value.
double AnimatedTypography::clampedSizePct() const
{
    return std::clamp(sizePercent, kMinSizePct, kMaxSizePct);
}

// With px, the size is that share of a known length: 8 percent of 400 gives "32.0px". Without it,
// the browser works it out from the viewport, taking the smaller side: at 8 percent, a 1000 by 500
// page gives min(72, 36), so 36 pixels.
QString AnimatedTypography::fontSizeValue(std::optional<double> px) const
{
    if (px)
        return AnimatedPage::fixed(*px * clampedSizePct() / 100.0, 1) + QStringLiteral("px");
    const QString f = realTextForm(clampedSizePct() / 100.0);
    return QStringLiteral("min(calc(90vw * ") + f + QStringLiteral("), calc(90vh * ") + f + QStringLiteral("))");
}

// Gives declarations without a selector or braces, for the caller to place inside a rule. A
// missing line height or left-to-right text leaves an empty entry, which joins as a blank line
// that CSS ignores.
QString AnimatedTypography::toCss() const
{
    const QString family = fontFamilyCss();
    safePrint(QStringLiteral("font family preset: ") + fontPreset + QStringLiteral(" → ") + family, 3);
    const QStringList lines = {
        QStringLiteral("font-family: ") + family + QLatin1Char(';'),
        QStringLiteral("font-weight: ") + QString::number(fontWeight) + QLatin1Char(';'),
        QStringLiteral("color: ") + AnimatedPage::cssValue(TextEffects::cssColor(letterColor)) + QLatin1Char(';'),
        QStringLiteral("font-size: ") + fontSizeValue() + QLatin1Char(';'),
        lineHeight ? QStringLiteral("line-height: ") + AnimatedPage::real(*lineHeight) + QLatin1Char(';') : QString(),
        isRtl ? QStringLiteral("direction: rtl; unicode-bidi: plaintext;") : QString(),
    };
    return lines.join(QStringLiteral("\n  "));
}

// Takes the percentage of the shorter side so that the disc fits both ways: 800 by 600 at 40
// percent gives 240. The result stays within 60 to 2000 pixels, so a tiny space can get a disc
// larger than itself.
double CircularText::discPx(QSizeF space, double discSizePercent)
{
    return std::clamp(std::min(space.width(), space.height()) * discSizePercent / 100.0, 60.0, 2000.0);
}

// The height of the largest 16:9 box that fits the space. 1600 by 600 is wider than 16:9 and gives
// its full height, 600; 900 by 900 is limited by its width and gives 506.25.
double CurvedLoop::bandPx(QSizeF space)
{
    return space.width() / space.height() > 16.0 / 9.0 ? space.height() : space.width() * 9.0 / 16.0;
}

// True for the two effects whose page functions take a pixel length, discPx or bandPx. A new
// effect that needs such a length has to be added here.
bool AnimatedTextView::dependsOnSize() const
{
    return std::holds_alternative<CircularText>(effect) || std::holds_alternative<CurvedLoop>(effect);
}

// Weighs Hebrew and Arabic letters against Latin ones, accented letters included; digits, spaces
// and other scripts count for neither. Three Arabic letters beside "OK" make 3 against 2, so
// right-to-left. A tie or an empty text is left-to-right.
bool TextEffects::isRtlText(const QString &text)
{
    int rtl = 0;
    int latin = 0;
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0x0590 && c <= 0x05FF) || (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) ||
            (c >= 0xFE70 && c <= 0xFEFF))
            ++rtl;
        else if ((c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0xC0 && c <= 0x24F))
            ++latin;
    }
    return rtl > latin;
}

// One direction for the whole list, counted over all its letters together, so a single long entry
// can outweigh several short ones.
bool TextEffects::isRtlList(const QStringList &texts)
{
    return isRtlText(texts.join(QString()));
}

// Reads 3, 4, 6 or 8 hex digits, with or without "#", as an rgba() colour: "#f008" widens to
// "ff000088" and gives rgba(255, 0, 0, 0.533). Anything else is returned as it came, so the result
// still needs cssValue before it goes into a style.
QString TextEffects::cssColor(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if (digits.size() == 3 || digits.size() == 4) {
        QString widened;
        for (const QChar c : digits)
            widened += QString(2, c);
        digits = widened;
    }
    if (digits.size() != 6 && digits.size() != 8)
        return text;
    int rgb[3];
    for (int i = 0; i < 3; ++i) {
        const std::optional<int> pair = hexPair(digits, i * 2);
        // Colour names can get this far by their length: "red" widens to "rreedd", fails on "rr"
        // and is returned as the original "red".
        if (!pair)
            return text;
        rgb[i] = *pair;
    }
    // The last pair is opacity. Unlike a bad colour pair, a bad opacity pair doesn't reject the
    // text but counts as 255, fully opaque.
    const double opacity = digits.size() == 8 ? hexPair(digits, 6).value_or(255) / 255.0 : 1.0;
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(rgb[0])
        .arg(rgb[1])
        .arg(rgb[2])
        .arg(AnimatedPage::fixed(opacity, 3));
}

// The text only decides the direction and is not stored in the result.
AnimatedTypography TextEffects::makeTypography(const QString &preset, int weight, const QString &letterColor,
                                               const QString &text, double sizePercent,
                                               std::optional<double> lineHeight)
{
    AnimatedTypography typography;
    typography.fontPreset = preset;
    typography.fontWeight = weight;
    typography.letterColor = letterColor;
    typography.sizePercent = sizePercent;
    typography.lineHeight = lineHeight;
    typography.isRtl = isRtlText(text);
    return typography;
}

// Takes lineHeight before sizePercent, the reverse of makeTypography. A plain double fits either
// place, so swapped arguments would compile.
AnimatedTypography TextEffects::makeTypographyFromList(const QString &preset, int weight, const QString &letterColor,
                                                       const QStringList &texts, std::optional<double> lineHeight,
                                                       double sizePercent)
{
    // The empty text makes isRtl false for the moment; the next line sets it from the whole list.
    AnimatedTypography typography = makeTypography(preset, weight, letterColor, QString(), sizePercent, lineHeight);
    typography.isRtl = isRtlList(texts);
    return typography;
}

// Built from kVariants on the first call and kept for the life of the program, so the reference
// may be held.
const QStringList &animationVariants()
{
    static const QStringList names = [] {
        QStringList list;
        for (const VariantDefaults &variant : kVariants)
            list << QLatin1String(variant.name);
        return list;
    }();
    return names;
}

// Gives nothing only when the variant is unknown; a missing or unusable setting falls back to its
// default instead. Shared settings are read first, because the single and list helpers below need
// them for the typography.
std::optional<AnimatedTextView> readAnimatedText(const Json &settings, const QString &key,
                                                 const AnimatedTextReading &reading)
{
    const Reader read(settings, reading.lenient);
    const QString variant = readString(settings, "animationVariant");
    const VariantDefaults *defaults = nullptr;
    for (const VariantDefaults &row : kVariants) {
        if (variant == QLatin1String(row.name))
            defaults = &row;
    }
    if (!defaults)
        return std::nullopt;

    AnimatedTextView view;
    view.key = key;
    view.canvas.backgroundType = read.text("animatedBackgroundType", QStringLiteral("solid"));
    view.canvas.solidColor = read.text("animatedSolidColor", QLatin1String(defaults->solid));
    view.canvas.gradientPreset = read.text("gradientPreset", QLatin1String(defaults->gradient));
    view.canvas.backgroundImage = read.text("animatedBackgroundImage", QString());
    const QString preset = read.text("animatedFontPreset", QLatin1String(defaults->fontPreset));
    const int weight = read.whole("animatedFontWeight", defaults->weight);
    const QString letter = read.text("letterColor", QStringLiteral("#ffffff"));
    const bool curved = variant == u"curvedLoop";
    // curvedLoop takes its fallback size from the caller's reading instead of from its table row.
    const double size = read.number(defaults->sizeKey, curved ? reading.curvedLoopSize : defaults->size);
    const std::optional<double> lineHeight =
        defaults->lineHeight ? std::optional<double>(read.number("splitTextLineHeight", *defaults->lineHeight))
                             : std::nullopt;
    const QString alignment = defaults->alignmentKey
                                  ? AnimatedPage::alignment(read.text(defaults->alignmentKey, QStringLiteral("center")))
                                  : QStringLiteral("center");
    // Reads the text and, as a side effect, sets view.typography, whose direction depends on that
    // text. Each branch has to call either this or list, or the view would keep a default
    // typography without the font settings read above.
    auto single = [&](const QString &fallback) {
        const QString text = read.text("animatedTextContent", fallback);
        view.typography = TextEffects::makeTypography(preset, weight, letter, text, size, lineHeight);
        return text;
    };
    // The counterpart of single for effects with several texts; the branch must have read its
    // texts before calling it.
    auto list = [&](const QStringList &texts) {
        view.typography = TextEffects::makeTypographyFromList(preset, weight, letter, texts, lineHeight, size);
    };

    if (variant == u"circularText") {
        CircularText effect;
        effect.text = single(QStringLiteral("Hello World"));
        effect.direction = read.text("circularDirection", QStringLiteral("clockwise"));
        effect.spinDurationSec = read.number("spinDurationSec", 20);
        // A turn in no time divides by zero in the page: it spins at the default pace instead.
        if (effect.spinDurationSec == 0)
            effect.spinDurationSec = 20;
        effect.discSizePercent = read.number("discSizePercent", 40);
        view.effect = effect;
    } else if (variant == u"splitText") {
        SplitText effect;
        effect.text = single(QStringLiteral("Hello World"));
        effect.splitBy = read.text("splitTextBy", QStringLiteral("characters"));
        effect.effect = read.text("splitTextEffect", QStringLiteral("fadeUp"));
        effect.staggerMs = read.whole("splitTextStaggerMs", 50);
        effect.pieceDurationMs = read.whole("splitTextPieceDurationMs", 700);
        effect.loop = read.flag("splitTextLoop", false);
        effect.loopPauseMs = read.whole("splitTextLoopPauseMs", 1500);
        effect.alignment = alignment;
        view.effect = effect;
    } else if (variant == u"blurText") {
        BlurText effect;
        effect.text = single(QStringLiteral("Hello World"));
        effect.animateBy = read.text("blurTextAnimateBy", QStringLiteral("words"));
        effect.direction = read.text("blurTextDirection", QStringLiteral("fromTop"));
        effect.blurAmount = read.number("blurTextBlurAmount", 10);
        effect.slideDistanceRem = read.number("blurTextSlideDistanceRem", 1.2);
        effect.staggerMs = read.whole("blurTextStaggerMs", 200);
        effect.durationMs = read.whole("blurTextDurationMs", 600);
        effect.loop = read.flag("blurTextLoop", false);
        effect.loopPauseMs = read.whole("blurTextLoopPauseMs", 1500);
        effect.alignment = alignment;
        view.effect = effect;
    } else if (variant == u"textType") {
        TextType effect;
        effect.phrases = read.phrases();
        // Has to follow the line above, since the direction is judged from the phrases just read.
        list(effect.phrases);
        effect.typeSpeedMs = read.whole("textTypeSpeedMs", 100);
        effect.deleteSpeedMs = read.whole("textTypeDeleteSpeedMs", 50);
        effect.holdMs = read.whole("textTypeHoldDurationMs", 2000);
        effect.pauseMs = read.whole("textTypePauseDurationMs", 1000);
        effect.loop = read.flag("textTypeLoop", false);
        effect.alignment = alignment;
        effect.showCursor = read.flag("textTypeShowCursor", true);
        effect.cursorChar = read.text("textTypeCursorChar", QStringLiteral("|"));
        effect.cursorColor = read.text("textTypeCursorColor", QStringLiteral("#ffffff"));
        effect.blinkMs = read.whole("textTypeBlinkSpeedMs", 550);
        view.effect = effect;
    } else if (variant == u"trueFocus") {
        TrueFocus effect;
        effect.text = single(QStringLiteral("True Focus"));
        // These two settings are in seconds while the effect holds milliseconds: the defaults 0.49
        // and 1.9 become 490 and 1900. The animation is kept at 50 ms or more, but the pause may
        // be 0.
        effect.animationMs = secondsToMs(read.number("trueFocusAnimationDuration", 0.49), 50, 3000);
        effect.pauseMs = secondsToMs(read.number("trueFocusPauseBetweenAnimations", 1.9), 0, 5000);
        effect.blurAmount = read.number("trueFocusBlurAmount", 4);
        effect.unfocusedOpacity = read.whole("trueFocusUnfocusedOpacity", 44);
        effect.borderColor = read.text("trueFocusBorderColor", QStringLiteral("#7CE7F7"));
        effect.glow = read.flag("trueFocusGlowEnabled", true);
        effect.glowColor = read.text("trueFocusGlowColor", QStringLiteral("#7CE7F7"));
        effect.alignment = alignment;
        view.effect = effect;
    } else if (variant == u"rotatingText") {
        RotatingText effect;
        // The non-empty default means there is at least one word, even when the setting is an
        // empty list or only blanks.
        effect.words = read.lines("rotatingTextWords", {QStringLiteral("Hello"), QStringLiteral("World")});
        effect.prefix = read.text("rotatingTextPrefix", QString());
        effect.suffix = read.text("rotatingTextSuffix", QString());
        // The prefix and suffix count toward the direction too, as they stand on the same line as
        // the words, but they don't join the rotation.
        list(effect.words + QStringList{effect.prefix, effect.suffix});
        effect.effect = read.text("rotatingTextEffect", QStringLiteral("slideUp"));
        effect.rotationIntervalMs = read.whole("rotatingTextRotationIntervalMs", 2000);
        effect.swapDurationMs = read.whole("rotatingTextSwapDurationMs", 400);
        effect.loop = read.flag("rotatingTextLoop", true);
        effect.pill = read.flag("rotatingTextPillEnabled", false);
        effect.pillBg = read.text("rotatingTextPillBg", QStringLiteral("#3b82f6"));
        effect.pillTextColor = read.text("rotatingTextPillTextColor", QStringLiteral("#ffffff"));
        effect.alignment = alignment;
        view.effect = effect;
    } else if (variant == u"scrollingVelocity") {
        ScrollingVelocity effect;
        effect.rows = read.lines("scrollVelocityRows", {QStringLiteral("Scrolling Text")});
        list(effect.rows);
        effect.separator = read.text("scrollVelocitySeparator", QStringLiteral(" \u2726 "));
        effect.direction = read.text("scrollVelocityDirection", QStringLiteral("left"));
        effect.alternateRows = read.flag("scrollVelocityAlternateRows", true);
        effect.speed = read.number("scrollVelocitySpeed", 100);
        effect.skewDeg = read.number("scrollVelocitySkewDeg", 0);
        effect.rowGapEm = read.number("scrollVelocityRowGapEm", 0.4);
        // Each copy is an element of the page: a few thousand would stall it.
        effect.numCopies = std::clamp(read.whole("scrollVelocityNumCopies", 6), 1, 50);
        view.effect = effect;
    } else {
        // Reached by elimination: the name was found in kVariants and no branch above took it.
        CurvedLoop effect;
        // No sample text here, unlike the other variants: without the setting the text is empty
        // and the direction left-to-right.
        effect.text = single(QString());
        effect.separator = read.text("curvedLoopSeparator", QStringLiteral(" \u2726"));
        effect.direction = read.text("curvedLoopDirection", QStringLiteral("left"));
        effect.speed = read.number("curvedLoopSpeed", 2);
        effect.curveShape = read.text("curvedLoopCurveShape", QStringLiteral("smile"));
        effect.curveDepth = read.number("curvedLoopCurveDepth", 400);
        if (reading.logCurvedLoop)
            safePrint(QStringLiteral("curved loop : ") + effect.text + QStringLiteral(", ") + effect.separator +
                          QStringLiteral(", color: ") + letter + QStringLiteral(", size: ") + realTextForm(size) +
                          QStringLiteral(", all params: ") + textForm(settings),
                      3);
        view.effect = effect;
    }
    return view;
}

// Gives a complete literal with its quotes, so the caller adds none. The JSON dump escapes quotes,
// backslashes and control characters; the replace handler puts a substitute character for invalid
// UTF-8, where the default would throw.
QString AnimatedPage::jsString(const QString &text)
{
    QString literal =
        QString::fromStdString(Json(text.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace));
    // "</script>" and "<!--" both need a "<".
    literal.replace(QLatin1Char('<'), QStringLiteral("\\u003c"));
    return literal;
}

// An array literal of jsString items, so commas and quotes inside a text can't split it; an empty
// list gives "[]".
QString AnimatedPage::jsStringList(const QStringList &texts)
{
    QStringList literals;
    for (const QString &text : texts)
        literals << jsString(text);
    return QLatin1Char('[') + literals.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Keeps the characters that colours and simple values need and writes all others as CSS hex
// escapes, so ";", "}", quotes and "<" lose their meaning.
QString AnimatedPage::cssValue(const QString &text)
{
    QString out;
    // Goes by code points, not QChars, so a character outside the basic plane becomes one escape
    // instead of two broken halves.
    for (const char32_t c : text.toUcs4()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                           c == '#' || c == '(' || c == ')' || c == ',' || c == '.' || c == '%' || c == '-' ||
                           c == '+' || c == '/';
        if (plain)
            out += QChar(char16_t(c));
        else
            out += QLatin1Char('\\') + QString::number(uint(c), 16) + QLatin1Char(' ');
    }
    return out;
}

// Gives a complete quoted url("...") or nothing when the address isn't http or https with a host;
// backgroundCss then paints the solid colour.
std::optional<QString> AnimatedPage::cssUrl(const QString &address)
{
    const QUrl url(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return std::nullopt;
    QString out;
    // toEncoded gives percent-encoded ASCII, so reading it as Latin-1 loses nothing. Characters
    // that could end the string or the url() are then escaped, "(" as "\28 ".
    for (const QChar c : QString::fromLatin1(url.toEncoded())) {
        if (c == u'"' || c == u'\\' || c == u'<' || c == u'>' || c == u'\'' || c == u'(' || c == u')')
            out += QLatin1Char('\\') + QString::number(c.unicode(), 16) + QLatin1Char(' ');
        else
            out += c;
    }
    return QStringLiteral("url(\"") + out + QStringLiteral("\")");
}

// The match is exact, so "Left" gives "center". The result is one of three fixed words and can go
// into CSS without escaping.
QString AnimatedPage::alignment(const QString &word)
{
    if (word == u"left" || word == u"right")
        return word;
    return QStringLiteral("center");
}

QString AnimatedPage::real(double value)
{
    return realTextForm(value);
}

// Writes plain decimals with a point whatever the locale, and no exponent, which keeps tiny values
// readable to CSS: 0.53333 with 3 decimals gives "0.533".
QString AnimatedPage::fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString AnimatedPage::flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
