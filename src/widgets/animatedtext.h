#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

// The animated texts: eight effects, each played by a page the player writes itself and shows in a
// web view. Everything here is plain data and text; the web view is AnimatedCanvas's.

// Where a page may fetch its Arabic face from: the style-sheet origin and the font-file origin
// ("scheme://host[:port]", no path).
struct WebFontHosts {
    QString styleSheetOrigin;
    QString fontFileOrigin;
    // From the configuration asset: the origin of "webFontServiceUrl" and of "webFontFileUrl".
    static WebFontHosts fromConfig();
};

// The background of an effect's page.
struct AnimatedBackground {
    QString backgroundType = QStringLiteral("solid");
    QString solidColor = QStringLiteral("#0f172a");
    QString gradientPreset = QStringLiteral("midnight");
    QString backgroundImage;

    // One declaration for the page body.
    QString backgroundCss() const;
    bool operator==(const AnimatedBackground &) const = default;
};

// Font, weight, colour, size and direction of an effect's text.
class AnimatedTypography {
public:
    static constexpr double kMinSizePct = 5;
    static constexpr double kMaxSizePct = 24;

    QString fontPreset = QStringLiteral("inter");
    int fontWeight = 600;
    QString letterColor = QStringLiteral("#ffffff");
    double sizePercent = 8;
    std::optional<double> lineHeight;
    bool isRtl = false;

    QString fontFamilyCss() const;
    double clampedSizePct() const;
    // A viewport expression without a pixel size; px × the held percent otherwise.
    QString fontSizeValue(std::optional<double> px = std::nullopt) const;
    // The block an effect's text container carries.
    QString toCss() const;
    bool operator==(const AnimatedTypography &) const = default;
};

struct CircularText {
    QString text;
    QString direction;
    double spinDurationSec = 20;
    double discSizePercent = 40;
    // The disc for the space the view is given, held within 60..2000 px.
    static double discPx(QSizeF space, double discSizePercent);
    QString buildHtml(double discPx) const;
    bool operator==(const CircularText &) const = default;
};

struct SplitText {
    QString text;
    QString splitBy;
    QString effect;
    int staggerMs = 50;
    int pieceDurationMs = 700;
    bool loop = false;
    int loopPauseMs = 1500;
    QString alignment;
    static QString effectFromCss(const QString &effect);
    bool operator==(const SplitText &) const = default;
};

struct BlurText {
    QString text;
    QString animateBy;
    QString direction;
    double blurAmount = 10;
    double slideDistanceRem = 1.2;
    int staggerMs = 200;
    int durationMs = 600;
    bool loop = false;
    int loopPauseMs = 1500;
    QString alignment;
    bool operator==(const BlurText &) const = default;
};

struct TextType {
    QStringList phrases;
    int typeSpeedMs = 100;
    int deleteSpeedMs = 50;
    int holdMs = 2000;
    int pauseMs = 1000;
    bool loop = false;
    QString alignment;
    bool showCursor = true;
    QString cursorChar = QStringLiteral("|");
    QString cursorColor = QStringLiteral("#ffffff");
    int blinkMs = 550;
    bool operator==(const TextType &) const = default;
};

struct TrueFocus {
    QString text;
    int animationMs = 490;
    int pauseMs = 1900;
    double blurAmount = 4;
    int unfocusedOpacity = 44;
    QString borderColor;
    bool glow = true;
    QString glowColor;
    QString alignment;
    bool operator==(const TrueFocus &) const = default;
};

struct RotatingText {
    QStringList words;
    QString prefix;
    QString suffix;
    QString effect;
    int rotationIntervalMs = 2000;
    int swapDurationMs = 400;
    bool loop = true;
    bool pill = false;
    QString pillBg;
    QString pillTextColor;
    QString alignment;
    bool operator==(const RotatingText &) const = default;
};

struct ScrollingVelocity {
    QStringList rows;
    QString separator;
    QString direction;
    bool alternateRows = true;
    double speed = 100;
    double skewDeg = 0;
    double rowGapEm = 0.4;
    int numCopies = 6;
    bool operator==(const ScrollingVelocity &) const = default;
};

struct CurvedLoop {
    QString text;
    QString separator;
    QString direction;
    double speed = 2;
    QString curveShape;
    double curveDepth = 400;
    // The height of the largest 16:9 box in the space.
    static double bandPx(QSizeF space);
    bool operator==(const CurvedLoop &) const = default;
};

using AnimatedEffect =
    std::variant<CircularText, SplitText, BlurText, TextType, TrueFocus, RotatingText, ScrollingVelocity, CurvedLoop>;

// One effect view: its key, settings, background and typography.
struct AnimatedTextView {
    QString key;
    AnimatedEffect effect;
    AnimatedBackground canvas;
    AnimatedTypography typography;
    // The extra class of the text container; the factories leave it empty.
    QString className;

    // Circular text and curved loop size their pages to the space they are given.
    bool dependsOnSize() const;
    // The page for the space; empty for a size-dependent effect without a space yet.
    QString buildHtml(QSizeF space, const WebFontHosts &fonts) const;
    bool operator==(const AnimatedTextView &) const = default;
};

// The typography makers, right-to-left detection and the colour conversion.
namespace TextEffects {
bool isRtlText(const QString &text);
bool isRtlList(const QStringList &texts);
QString cssColor(const QString &text);
AnimatedTypography makeTypography(const QString &preset, int weight, const QString &letterColor, const QString &text,
                                  double sizePercent, std::optional<double> lineHeight);
AnimatedTypography makeTypographyFromList(const QString &preset, int weight, const QString &letterColor,
                                          const QStringList &texts, std::optional<double> lineHeight,
                                          double sizePercent);
} // namespace TextEffects

// How a container reads the settings.
struct AnimatedTextReading {
    // A template element: numbers written as text count, and a phrase list of another kind is its text.
    bool lenient = false;
    // The curved loop's size percent when the key is missing: 11 in templates and schedules, else 5.
    double curvedLoopSize = 5;
    // The playlist prints the curved loop's settings before building it.
    bool logCurvedLoop = false;
};

// The eight variant names, in the order the containers test them.
const QStringList &animationVariants();

// The view for a widget's `config` (or a template element's `elementData`); none for a variant
// that is not one of the eight.
std::optional<AnimatedTextView> readAnimatedText(const nlohmann::ordered_json &settings, const QString &key,
                                                 const AnimatedTextReading &reading = {});

// Texts and values as they go into a page.
namespace AnimatedPage {
// A script string literal: JSON, with "<" written as an escape so nothing can close the script.
QString jsString(const QString &text);
QString jsStringList(const QStringList &texts);
// A style-sheet value that cannot end its declaration, rule or the style element.
QString cssValue(const QString &text);
// An http or https address as a CSS url(); none for any other address.
std::optional<QString> cssUrl(const QString &address);
// "left", "center" or "right"; anything else "center".
QString alignment(const QString &word);
QString real(double value);
QString fixed(double value, int decimals);
QString flag(bool value);
} // namespace AnimatedPage
