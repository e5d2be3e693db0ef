/*
 * Turns a JSON configuration into plain structs from the outermost map inwards: day parts, their
 * content and design, then categories, items and prices. The fromJson functions start from a
 * default struct and give each key they read a fall-back, so a missing key affects only its own
 * field. Display order is not settled while parsing: visibleItems and sortedCategories sort copies
 * when called and leave the stored lists in arrival order.
 */
#include "catalogue/catalogmodels.h"

#include <algorithm>
#include <initializer_list>

namespace catalog {

namespace {

// Lives as long as the program, so a reference drawn from it, as in firstPresent, does not dangle.
const Json kEmptyMap = Json::object();

// Returns a map by value. A reference that member takes from this temporary is valid only until
// the end of the statement, so it has to be converted there.
Json mapOrEmpty(const Json &value)
{
    return asMap(value).value_or(kEmptyMap);
}

// The first of the keys whose value is present and not null; null when none is. The fall-back
// between keys is decided before any conversion, so an empty text still wins.
const Json &firstPresent(const Json &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const Json &v = member(map, key);
        if (!v.is_null())
            return v;
    }
    return member(kEmptyMap, "");
}

std::optional<QString> nonEmptyText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Builds one option from a map in a price list. A missing or unreadable price becomes 0 and the
// option is kept; a label is taken from the first of three keys that is present.
PriceOption optionFromMap(const Json &map)
{
    PriceOption o;
    const Json &label = firstPresent(map, {"size", "label", "name"});
    if (!label.is_null())
        o.label = nonEmptyText(textOf(label));
    o.imagePath = nonEmptyText(textOf(member(map, "imagePath")));
    o.price = asDouble(member(map, "price")).value_or(0);
    o.tags = parseTags(firstPresent(map, {"tags", "itemTags", "tag"}));
    return o;
}

// Sorts its own copy, so callers pass a list they want kept by value and move one they no longer
// need. Stability is what keeps equal keys in arrival order.
template <typename T, typename Key> std::vector<T> stableSorted(std::vector<T> list, Key key)
{
    std::stable_sort(list.begin(), list.end(), [&](const T &a, const T &b) { return key(a) < key(b); });
    return list;
}

} // namespace

QStringList parseTags(const Json &value)
{
    QStringList out;
    const auto add = [&out](const QString &chunk) {
        const QString t = chunk.trimmed();
        if (!t.isEmpty())
            out << t;
    };
    if (value.is_array()) {
        for (const auto &element : value)
            add(textOf(element));
    } else if (value.is_string()) {
        // For example "hot, ,new" splits into three chunks, and add drops the blank one, leaving
        // "hot" and "new". Elements of a list are not split at commas.
        for (const QString &chunk : QString::fromStdString(value.get_ref<const std::string &>()).split(u','))
            add(chunk);
    }
    return out;
}

ProductPrice ProductPrice::fromJson(const Json &value)
{
    ProductPrice p;
    if (value.is_number() || value.is_string()) {
        // front() is valid because a default ProductPrice already holds one option, priced 0.
        p.options.front().price = asDouble(value).value_or(0);
    } else if (value.is_array() || value.is_object()) {
        std::vector<PriceOption> options;
        if (value.is_array()) {
            // Elements that are not maps are skipped, so a list of bare numbers yields no options
            // here.
            for (const auto &element : value) {
                if (element.is_object())
                    options.push_back(optionFromMap(element));
            }
        } else {
            // In a map each key is a label and each value its amount: {"Small": 3, "Large": 5}
            // gives two options.
            for (const auto &[key, amount] : value.items()) {
                PriceOption o;
                o.label = nonEmptyText(QString::fromStdString(key));
                o.price = asDouble(amount).value_or(0);
                options.push_back(std::move(o));
            }
        }
        // An empty result leaves the default option in place, which is how options stays
        // non-empty.
        if (!options.empty())
            p.options = std::move(options);
    }
    return p;
}

ProductItem ProductItem::fromJson(const Json &map)
{
    ProductItem item;
    item.itemName = asString(member(map, "itemName")).value_or(QString());
    // Trimmed and lowered before the comparison, so " Variations " counts as variations.
    const QString mode = asString(member(map, "pricingMode")).value_or(QString()).trimmed().toLower();
    const Json &variations = member(map, "variations");
    // Both conditions are needed: with the mode set but no list under "variations", the price is
    // read from itemPrice instead.
    item.price =
        ProductPrice::fromJson(mode == u"variations" && variations.is_array() ? variations : member(map, "itemPrice"));
    item.isFeatured = asBool(member(map, "isFeatured")).value_or(false);
    item.isActive = asBool(member(map, "isActive")).value_or(true);
    item.isAvailable = asBool(member(map, "isAvailable")).value_or(true);
    item.itemOrder = asInt(member(map, "itemOrder")).value_or(0);
    item.description = asString(firstPresent(map, {"itemDescription", "description"}));
    item.imagePath = asString(firstPresent(map, {"itemImagePath", "itemPhoto", "photo", "imageUrl", "thumbnailUrl"}));
    item.tags = parseTags(firstPresent(map, {"itemTags", "tags", "tag"}));
    item.autoSplit = asBool(member(map, "autoSplit"));
    return item;
}

ProductCategory ProductCategory::fromJson(const Json &map)
{
    ProductCategory c;
    c.categoryName = asString(member(map, "categoryName")).value_or(QString());
    c.categoryOrder = asInt(member(map, "categoryOrder")).value_or(0);
    for (const Json &item : asMapList(member(map, "items")))
        c.items.push_back(ProductItem::fromJson(item));
    return c;
}

// Filters on isActive alone, so a sold-out item stays in the list. The pagination matches measured
// heights to items by their position in this order.
std::vector<ProductItem> ProductCategory::visibleItems() const
{
    std::vector<ProductItem> active;
    std::copy_if(items.begin(), items.end(), std::back_inserter(active),
                 [](const ProductItem &i) { return i.isActive; });
    return stableSorted(std::move(active), [](const ProductItem &i) { return i.itemOrder; });
}

DayPartContent DayPartContent::fromJson(const Json &map)
{
    DayPartContent c;
    c.title = asString(member(map, "title")).value_or(QString());
    c.tagline = asString(member(map, "tagline"));
    c.logoPath = asString(member(map, "logoPath"));
    for (const Json &category : asMapList(member(map, "categories")))
        c.categories.push_back(ProductCategory::fromJson(category));
    return c;
}

std::vector<ProductCategory> DayPartContent::sortedCategories() const
{
    return stableSorted(categories, [](const ProductCategory &c) { return c.categoryOrder; });
}

ShowOnBoardConfig ShowOnBoardConfig::fromJson(const Json &map)
{
    ShowOnBoardConfig s;
    s.itemDescription = asBool(member(map, "itemDescription")).value_or(true);
    s.tags = asBool(member(map, "tags")).value_or(true);
    s.featuredBadges = asBool(member(map, "featuredBadges")).value_or(true);
    return s;
}

CatalogCurrency CatalogCurrency::fromJson(const Json &map)
{
    CatalogCurrency c;
    c.currencySymbol = asString(member(map, "currencySymbol")).value_or(QStringLiteral("$"));
    return c;
}

RotationConfig RotationConfig::fromJson(const Json &map, std::optional<bool> autoSplitFallback)
{
    RotationConfig r;
    r.timeOnEachPage = asInt(member(map, "timeOnEachPage")).value_or(15);
    r.pageIndicator = asBool(member(map, "pageIndicator")).value_or(true);
    // The rotation map's own autoSplit wins, then the fall-back passed in, then false.
    // DayPartDesign passes its top-level autoSplit as that fall-back.
    r.autoSplit = asBool(member(map, "autoSplit")).value_or(autoSplitFallback.value_or(false));
    return r;
}

DayPartDesign DayPartDesign::fromJson(const Json &map)
{
    DayPartDesign d;
    d.displayType = asString(member(map, "displayType")).value_or(QStringLiteral("with-images"));
    d.columns = asInt(member(map, "columns")).value_or(2);
    d.theme = CatalogTheme::fromJson(mapOrEmpty(member(map, "theme")));
    d.direction = asString(member(map, "direction")).value_or(QStringLiteral("LTR"));
    // Without a readable map the member keeps its default, here the "$" symbol; showOnBoard below
    // works the same way.
    if (auto currency = asMap(member(map, "currency")))
        d.currency = CatalogCurrency::fromJson(*currency);
    if (auto show = asMap(member(map, "showOnBoard")))
        d.showOnBoard = ShowOnBoardConfig::fromJson(*show);
    d.rotation =
        RotationConfig::fromJson(mapOrEmpty(member(map, "pagesAndRotations")), asBool(member(map, "autoSplit")));
    d.font = nonEmpty(member(map, "font"));
    // The path nested under "Fonts" takes precedence; the flat fontPath is read only when that one
    // gives nothing.
    d.fontPath = nonEmpty(member(mapOrEmpty(member(map, "Fonts")), "customFontPath"));
    if (!d.fontPath)
        d.fontPath = nonEmpty(member(map, "fontPath"));
    return d;
}

// Decided by the start of the text, case included: "/fonts/menu.ttf" is an uploaded font, while
// "Open Sans" in the same field is a font name.
bool DayPartDesign::isUploadedFont() const
{
    return fontPath && (fontPath->startsWith(u'/') || fontPath->startsWith(u"http"));
}

std::optional<QString> DayPartDesign::googleFontName() const
{
    // An uploaded font gives no name even when font is set as well. Otherwise fontPath, if
    // present, is taken as the name ahead of font.
    if (isUploadedFont())
        return std::nullopt;
    return fontPath ? fontPath : font;
}

DayPart DayPart::fromJson(const Json &map)
{
    DayPart p;
    p.partId = asInt(member(map, "partId")).value_or(0);
    p.partContent = DayPartContent::fromJson(mapOrEmpty(member(map, "partContent")));
    p.partDesign = DayPartDesign::fromJson(mapOrEmpty(member(map, "partDesign")));
    return p;
}

ProductsCatalogConfig ProductsCatalogConfig::fromJson(const Json &map)
{
    ProductsCatalogConfig c;
    for (const Json &part : asMapList(member(map, "dayParts")))
        c.dayParts.push_back(DayPart::fromJson(part));
    // A configuration without usable dayParts may itself be a single part: if it has partContent
    // or partDesign at its top level, the whole map is read as one. With neither key the list
    // stays empty.
    if (c.dayParts.empty() && map.is_object() && (map.contains("partContent") || map.contains("partDesign")))
        c.dayParts.push_back(DayPart::fromJson(map));
    return c;
}

ProductsCatalogConfig ProductsCatalogConfig::fromAssignedObject(const Json &assignedObject)
{
    return fromJson(mapOrEmpty(member(assignedObject, "config")));
}

} // namespace catalog
