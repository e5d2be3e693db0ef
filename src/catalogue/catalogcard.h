#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

#include "catalogue/catalogmarks.h"
#include "catalogue/catalogmodels.h"
#include "catalogue/catalogpagination.h"
#include "catalogue/catalogprice.h"

// What a category section and a product card show, and at which sizes. The views draw these
// numbers as they are; every placement is by start and end so that a right-to-left card is the
// mirror of a left-to-right one and only the badge texts change language.
namespace catalog {

// The display type as stored: only "text-only" and "image-grid" differ from with-images; the hero
// is a lone image-grid product drawn large.
enum class CardStyle { withImages, textOnly, imageGridTile, imageGridHero };
CardStyle cardStyleFor(const DayPartDesign &design, bool hero);

// The corner radii that the corners keyword gives each kind of box.
struct CornerRadii {
    double card = 0;      // with-images card, already times s
    double thumbnail = 0; // with-images thumbnail when it is not a circle
    bool thumbnailCircle = true;
    double grid = 0; // image-grid tile (times g) and hero (as it is)
    double heroFeaturedBadge = 0;
    double heroBoxes = 0; // the hero's sold-out badge and chips
};
CornerRadii cornerRadii(const LayoutFeel &feel, double s);

// A featured product shows its marks only when the design shows featured badges.
bool showFeatured(const ProductItem &item, const DayPartDesign &design);
// The item's own tags or any option's.
bool hasTags(const ProductItem &item);
// A rotating card shows the current option's picture when it has one, else the item's.
std::optional<QString> currentImagePath(const ProductItem &item, bool rotates, int index);
// One chip list per option in option order while rotating (its own tags, else the item's);
// otherwise one list: the item's tags, else every option's tags without repeats.
std::vector<QStringList> tagChipLists(const ProductItem &item, bool rotates);

// The fill or outline that sets a featured box apart; none when not shown or in the modes
// badgeOnly and none.
struct Decoration {
    std::optional<Argb> fill;
    std::optional<Argb> border;
    double borderWidth = 0;
    double radius = 0;
};
std::optional<Decoration> featuredDecoration(bool show, const CatalogTheme &theme, double radius);

// The badges of a tile or a hero stand over the photo at a corner.
struct PlacedBadge {
    BadgeSpec badge;
    Edge edge = Edge::start;
    double top = 0;
    double inset = 0; // from the edge
};

// One text of a card: size, weight, line height (0 for the font's own), colour and line limit
// (0 for none; a limited text ends in an ellipsis).
struct CardText {
    double size = 0;
    int weight = 400;
    double lineHeight = 0;
    Argb color = 0;
    int maxLines = 0;
    double gapAbove = 0;
};

struct CardPlan {
    CardStyle style = CardStyle::withImages;
    bool rtl = false;
    double opacity = 1;
    bool rotates = false;
    int index = 0;    // the option shown while rotating
    double scale = 1; // s for cards, g for tiles, 1 for the hero
    bool showFeatured = false;
    bool unavailable = false;

    // The box: its decoration (or none) and corners; the tile's own fill and outline.
    std::optional<Decoration> decoration;
    double radius = 0;
    Argb surface = 0;       // the tile's fill
    double padding = 0;     // with-images box; the hero frame when decorated
    double marginBelow = 0; // with-images box, text-only column

    // The name line: a star before it (text-only), badges after it (with-images, text-only).
    bool star = false;
    std::optional<BadgeSpec> featuredBadge; // after the name, or placed on the photo
    std::optional<BadgeSpec> soldOutBadge;
    std::vector<PlacedBadge> photoBadges; // tile and hero
    bool nameStruck = false;              // the hero's name when sold out

    // Pictures: the with-images thumbnail, or the tile's and hero's photo (empty: the placeholder).
    std::optional<ThumbnailSpec> thumbnail;
    bool photo = false;
    QUrl photoUrl;
    Argb photoPlaceholder = 0;

    CardText name;
    CardText descriptionText;
    // The text-only name group is at most this share of the card's width.
    double nameMaxWidth = 1;
    double starSize = 0;
    double starLift = 0;
    double badgeGap = 0;    // between the name and a badge after it
    double soldOutLift = 0; // text-only

    // The price: which view, its scale, and the space before it (after the text column, after the
    // name, or below it for the hero).
    PriceStyle priceStyle = PriceStyle::withImages;
    double priceScale = 1;
    double priceGap = 0;
    // The text-only dashed leader between name and price: colour, opacity, lift and side gaps.
    std::optional<Argb> leader;
    double leaderOpacity = 0;
    double leaderLift = 0;

    std::optional<QString> description;
    // Shown chip lists: one, or one per option while rotating (the current one is at index), and
    // the chips of the list now on show.
    std::vector<QStringList> chipLists;
    std::vector<ChipSpec> chips;
    double chipGapAbove = 0;
    double chipGap = 0;
    double chipLineGap = 0;
    double chipScale = 1;
};

// The card of an item in the design at the board's scale; index is the price option on show.
CardPlan cardPlan(const ProductItem &item, const DayPartDesign &design, bool hero, const CatalogScale &scale,
                  int index = 0);

// A category's heading, its line and the space around its cards.
struct SectionPlan {
    bool visible = false; // a category without visible products shows nothing
    QString heading;      // the name in upper case
    double headingSize = 0;
    int headingWeight = 600;
    double letterSpacing = 0;
    double lineHeight = 0;
    Argb headingColor = 0;
    std::optional<LineSpec> line; // after the heading, filling its width
    double lineGap = 0;
    double cardsGap = 0;
    bool stretchCards = true; // text-only cards keep their own width at the start edge
    double spaceBelow = 0;
    std::vector<ProductItem> items;
};

SectionPlan sectionPlan(const ProductCategory &category, const DayPartDesign &design, const CatalogScale &scale);

} // namespace catalog
