#pragma once

#include <QString>

#include <optional>

#include "catalogue/catalogjson.h"

namespace catalog {

// A colour as 32-bit ARGB: alpha in bits 24 to 31, then red, green and blue.
using Argb = quint32;

// A colour text of hex digits ("#" anywhere is dropped): six digits are opaque, eight carry
// alpha first, other lengths stand as they are; anything unreadable gives the fallback.
Argb hexToColor(const Json &value, Argb fallback);
// The value's text form trimmed (the fallback when empty), lower-cased, with blanks, "_" and "-"
// removed: "Soft-Fill", "soft_fill" and " SOFT FILL " all give "softfill".
QString keyword(const Json &value, const QString &fallback);

// The five header arrangements; every type text not named by another gives titleLogo.
enum class HeaderLayout { titleLogo, logoTitle, centered, stacked, banner };

struct HeaderStyle {
    QString headerType = QStringLiteral("LogoAndTitle");
    double titleSize = 32;
    double logoSize = 64;
    std::optional<QString> titleSizeKey; // "s", "m" or "l"
    std::optional<QString> logoSizeKey;
    bool showTagline = true;
    QString ruleStyle = QStringLiteral("solid");
    std::optional<QString> ruleColor;
    std::optional<QString> ruleColorMode;
    double ruleWeight = 2;
    QString logoPosition = QStringLiteral("end");

    static HeaderStyle fromJson(const Json &map);
    static std::optional<QString> sizeKey(const Json &value);
    static double ruleWeightOf(const Json &value);

    HeaderLayout headerLayout() const;
    // The width when it is greater than the height, else the height.
    static double longSide(double width, double height);
    // A size key scales with the board's long side; without one the numeric size stands.
    double titleSizeFor(double width, double height) const;
    double logoSizeFor(double width, double height) const;
};

// How a featured product is set apart; its badge shows in every mode.
enum class FeaturedMode { softFill, outline, badgeOnly, none };

struct LayoutFeel {
    QString density = QStringLiteral("comfortable");
    QString corners = QStringLiteral("round");
    QString featured = QStringLiteral("softfill");
    QString dividerStyle = QStringLiteral("solid");

    static LayoutFeel fromJson(const Json &map);

    FeaturedMode featuredMode() const;
    // Corner radius in logical pixels: 0, 8, 20 or 999 (fully rounded).
    int radius() const;
    // Space between cards and sections in logical pixels: 8, 16 or 24.
    int spacing() const;
    // Whether category headings carry a line.
    bool dividers() const;
};

// The fill under the board: a left-to-right gradient or a plain colour.
struct BackgroundFill {
    bool gradient = false;
    Argb color = 0xFFFFFFFF; // the plain fill
    Argb start = 0xFFFFFFFF; // the gradient's left edge
    Argb end = 0xFFFFFFFF;   // its right edge
};

struct CatalogTheme {
    Argb headingAndNames = 0xFF000000;
    Argb descriptions = 0xFF9E9E9E;
    Argb tagsAndLeaders = 0xFFFFC107;
    Argb pricesAndAccent = 0xFF4CAF50;
    Argb dividersAndRules = 0xFF9E9E9E;
    Argb thumbnailAndSurface = 0xFFFFFFFF;
    Argb thumbnailBorder = 0xFFE0E0E0;
    Argb featuredHighlight = 0xFFFF9800;
    QString backgroundDesign = QStringLiteral("color"); // "color", "gradient", "image", "video" or another keyword
    Argb backgroundColor = 0xFFFFFFFF;
    Argb gradientStart = 0xFFFFFFFF;
    Argb gradientEnd = 0xFFFFFFFF;
    std::optional<QString> backgroundImage;
    std::optional<QString> backgroundVideo;
    HeaderStyle header;
    LayoutFeel layoutAndFeel;
    std::optional<QString> footerNote;

    static CatalogTheme fromJson(const Json &map);

    // By the header's rule colour mode: the accent, line or text colour; else its own colour text.
    Argb ruleColor() const;
    BackgroundFill backgroundDecoration() const;
};

} // namespace catalog
