#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "catalogue/catalogjson.h"
#include "catalogue/catalogtheme.h"

// The in-memory catalogue: built once from the "config" entry of the assigned object, never
// failing (whatever is missing or unreadable takes its default), and not changed afterwards.
namespace catalog {

// None gives no tags; a list the text form of each element, a text its chunks between ",";
// each trimmed, empty ones left out, order and repeats kept.
QStringList parseTags(const Json &value);

struct PriceOption {
    std::optional<QString> label; // none when empty
    double price = 0;
    std::optional<QString> imagePath; // none when empty
    QStringList tags;
};

struct ProductPrice {
    std::vector<PriceOption> options{PriceOption{}}; // never empty

    // Any value: a number or text (one option), a list of option maps, or a map of label to amount.
    static ProductPrice fromJson(const Json &value);
    bool isSingle() const { return options.size() <= 1; }
};

struct ProductItem {
    QString itemName;
    ProductPrice price;
    bool isFeatured = false;
    bool isActive = true;
    bool isAvailable = true;
    qint64 itemOrder = 0;
    std::optional<QString> description;
    std::optional<QString> imagePath;
    QStringList tags;
    std::optional<bool> autoSplit;

    static ProductItem fromJson(const Json &map);
};

struct ProductCategory {
    QString categoryName;
    qint64 categoryOrder = 0;
    std::vector<ProductItem> items;

    static ProductCategory fromJson(const Json &map);
    // Active items by itemOrder; equal orders keep their arrival order.
    std::vector<ProductItem> visibleItems() const;
};

struct DayPartContent {
    QString title;
    std::optional<QString> tagline;
    std::optional<QString> logoPath;
    std::vector<ProductCategory> categories;

    static DayPartContent fromJson(const Json &map);
    // By categoryOrder; equal orders keep their arrival order.
    std::vector<ProductCategory> sortedCategories() const;
};

struct ShowOnBoardConfig {
    bool itemDescription = true;
    bool tags = true;
    bool featuredBadges = true;

    static ShowOnBoardConfig fromJson(const Json &map);
};

struct CatalogCurrency {
    QString currencySymbol = QStringLiteral("$");

    static CatalogCurrency fromJson(const Json &map);
    // The symbol and the amount as one isolated left-to-right run, so that a right-to-left board
    // still reads "$12.50".
    QString format(double amount) const;
    // No decimals for a whole amount, else exactly two.
    static QString formatAmount(double amount);
};

struct RotationConfig {
    qint64 timeOnEachPage = 15; // seconds
    bool pageIndicator = true;
    bool autoSplit = false;

    static RotationConfig fromJson(const Json &map, std::optional<bool> autoSplitFallback);
    // Whether the item's price options take turns instead of standing side by side.
    bool rotates(const ProductItem &item) const;
};

struct DayPartDesign {
    QString displayType = QStringLiteral("with-images");
    qint64 columns = 2; // 0 or less: the board chooses
    CatalogTheme theme;
    QString direction = QStringLiteral("LTR");
    CatalogCurrency currency;
    ShowOnBoardConfig showOnBoard;
    RotationConfig rotation;
    std::optional<QString> font;
    std::optional<QString> fontPath;

    static DayPartDesign fromJson(const Json &map);
    bool isRtl() const { return direction.toUpper() == u"RTL"; }
    // A server path or an address; anything else names a public web font.
    bool isUploadedFont() const;
    std::optional<QString> googleFontName() const;
};

struct DayPart {
    qint64 partId = 0;
    DayPartContent partContent;
    DayPartDesign partDesign;

    static DayPart fromJson(const Json &map);
};

struct ProductsCatalogConfig {
    std::vector<DayPart> dayParts;

    static ProductsCatalogConfig fromJson(const Json &map);
    // Its "config" entry, as a map or as JSON text; anything else is an empty configuration.
    static ProductsCatalogConfig fromAssignedObject(const Json &assignedObject);
};

} // namespace catalog
