/*
 * Turns a product and a day part's design into a plan of sizes, colours, texts and badges for one
 * card, and a category into the plan of its section. cardPlan() first settles what the styles
 * share: direction, rotation, index, featured and unavailable. One builder per style then fills in
 * the look, and the description and chips come last, because chips need the style and the scale
 * set before. No state is kept between calls.
 */
#include "catalogue/catalogcard.h"

#include <algorithm>

namespace catalog {

namespace {

bool oneOf(const QString &word, std::initializer_list<const char16_t *> words)
{
    // An exact, case-sensitive comparison; a corner word found in neither list below counts as
    // neither sharp nor soft and takes the third, roundest form.
    return std::any_of(words.begin(), words.end(), [&](const char16_t *w) { return word == QStringView(w); });
}

bool sharp(const LayoutFeel &feel)
{
    return oneOf(feel.corners, {u"sharp", u"square"});
}

bool soft(const LayoutFeel &feel)
{
    return oneOf(feel.corners, {u"soft", u"rounded"});
}

} // namespace

CardStyle cardStyleFor(const DayPartDesign &design, bool hero)
{
    // Only the image grid has a hero form; for the other types the flag changes nothing. An
    // unknown display type falls through to the card with images.
    if (design.displayType == u"image-grid")
        return hero ? CardStyle::imageGridHero : CardStyle::imageGridTile;
    if (design.displayType == u"text-only")
        return CardStyle::textOnly;
    return CardStyle::withImages;
}

CornerRadii cornerRadii(const LayoutFeel &feel, double s)
{
    CornerRadii r;
    // A pill would swallow a card's content: cards stop at 16.
    const int radius = feel.radius();
    // Only a radius above 20 is cut: at s = 1, 24 becomes 16 while 20 stays 20.
    r.card = (radius > 20 ? 16 : radius) * s;
    r.thumbnailCircle = !sharp(feel) && !soft(feel);
    r.thumbnail = 0.715 * r.card;
    // This radius and the hero ones are not multiplied by s; gridTile() asks with s = 1 and scales
    // the result itself.
    r.grid = sharp(feel) ? 0 : soft(feel) ? 8 : 66;
    r.heroFeaturedBadge = sharp(feel) ? 0 : soft(feel) ? 7.2 : kFullyRounded;
    r.heroBoxes = sharp(feel) ? 0 : soft(feel) ? 4 : kFullyRounded;
    return r;
}

bool showFeatured(const ProductItem &item, const DayPartDesign &design)
{
    return item.isFeatured && design.showOnBoard.featuredBadges;
}

bool hasTags(const ProductItem &item)
{
    // Tags on a price option count too, so an item without tags of its own can still have chips.
    return !item.tags.isEmpty() || std::any_of(item.price.options.begin(), item.price.options.end(),
                                               [](const PriceOption &o) { return !o.tags.isEmpty(); });
}

std::optional<QString> currentImagePath(const ProductItem &item, bool rotates, int index)
{
    // An index out of range, or an option without a picture, falls back to the item's picture. An
    // option's path that is present but empty still wins.
    if (rotates && index >= 0 && static_cast<std::size_t>(index) < item.price.options.size()) {
        if (const auto &own = item.price.options[static_cast<std::size_t>(index)].imagePath)
            return own;
    }
    return item.imagePath;
}

std::vector<QStringList> tagChipLists(const ProductItem &item, bool rotates)
{
    std::vector<QStringList> out;
    // One list per option, in the options' order, so the rotation index picks the matching list.
    // An option without tags shows the item's.
    if (rotates) {
        for (const PriceOption &o : item.price.options)
            out.push_back(o.tags.isEmpty() ? item.tags : o.tags);
        return out;
    }
    if (!item.tags.isEmpty())
        return {item.tags};
    // Without rotation there is one list: the item's tags, or else the options' tags in first-seen
    // order without repeats. Options tagged [vegan, hot] and [hot, new] give vegan, hot, new.
    QStringList all;
    for (const PriceOption &o : item.price.options) {
        for (const QString &t : o.tags) {
            if (!all.contains(t))
                all << t;
        }
    }
    return {all};
}

std::optional<Decoration> featuredDecoration(bool show, const CatalogTheme &theme, double radius)
{
    if (!show)
        return std::nullopt;
    Decoration d;
    d.radius = radius;
    switch (theme.layoutAndFeel.featuredMode()) {
    case FeaturedMode::softFill:
        d.fill = theme.featuredHighlight;
        return d;
    case FeaturedMode::outline:
        d.border = theme.pricesAndAccent;
        d.borderWidth = 2;
        return d;
    // In these modes the card gets no fill or border, though showFeatured stays set and badges
    // still follow it.
    case FeaturedMode::badgeOnly:
    case FeaturedMode::none:
        break;
    }
    return std::nullopt;
}

namespace {

void addTextParts(CardPlan &plan, const ProductItem &item, const DayPartDesign &design)
{
    if (design.showOnBoard.itemDescription && item.description && !item.description->isEmpty())
        plan.description = item.description;
    if (design.showOnBoard.tags && hasTags(item))
        plan.chipLists = tagChipLists(item, plan.rotates);
}

void withImagesCard(CardPlan &p, const ProductItem &item, const DayPartDesign &design, double s)
{
    const CatalogTheme &theme = design.theme;
    const CornerRadii corners = cornerRadii(theme.layoutAndFeel, s);
    const int spacing = theme.layoutAndFeel.spacing();
    p.scale = s;
    p.radius = corners.card;
    p.decoration = featuredDecoration(p.showFeatured, theme, p.radius);
    p.padding = 6.7055 * s;
    // The layout's spacing works as a factor of 16: at s = 1, a spacing of 8 halves the margin to
    // 3.65. The product is a double before the division, so nothing is cut off.
    p.marginBelow = 7.3 * s * spacing / 16;
    // An empty picture text still gets its (empty) frame; only a missing one leaves it out.
    if (const auto path = currentImagePath(item, p.rotates, p.index)) {
        ThumbnailSpec t;
        t.image = networkImageUrl(path);
        t.side = 53.64 * s;
        t.circle = corners.thumbnailCircle;
        t.radius = t.circle ? 0 : corners.thumbnail;
        t.borderWidth = 0.73 * s;
        t.fill = theme.thumbnailAndSurface;
        t.border = theme.thumbnailBorder;
        p.thumbnail = t;
    }
    if (p.showFeatured)
        p.featuredBadge = featuredMockBadge(theme, p.rtl, s);
    if (p.unavailable)
        p.soldOutBadge = soldOutMockBadge(theme, p.rtl, s, false);
    p.name = {14.9 * s, 600, 1.275, theme.headingAndNames, 0, 0};
    p.descriptionText = {11.2 * s, 400, 1.34, theme.descriptions, 0, 2.2 * s};
    p.badgeGap = 5.49 * s;
    p.priceStyle = PriceStyle::withImages;
    p.priceScale = s;
    p.priceGap = 8.53 * s;
    p.chipScale = s;
    p.chipGapAbove = 2.2 * s;
    p.chipGap = 4.4 * s;
    p.chipLineGap = 2.2 * s;
    p.opacity = p.unavailable ? 0.5 : 1;
}

void textOnlyCard(CardPlan &p, const DayPartDesign &design, double s)
{
    const CatalogTheme &theme = design.theme;
    p.scale = s;
    // Taken as it is, without the scale s, unlike the card with images.
    p.marginBelow = theme.layoutAndFeel.spacing();
    // The star stands in for the featured badge in this style. The size and lift below are 0
    // without it, so it takes up no room.
    p.star = p.showFeatured && theme.layoutAndFeel.featuredMode() != FeaturedMode::none;
    if (p.unavailable)
        p.soldOutBadge = soldOutMockBadge(theme, p.rtl, s, false);
    p.name = {16 * s, 600, 0, theme.headingAndNames, 0, 0};
    p.descriptionText = {12.5 * s, 400, 0, theme.descriptions, 0, 3 * s};
    p.nameMaxWidth = 0.7;
    p.starSize = p.star ? 12.5 * s : 0;
    p.starLift = p.star ? 2 * s : 0;
    p.badgeGap = 4.5 * s;
    p.soldOutLift = 3 * s;
    p.priceStyle = PriceStyle::textOnly;
    p.priceScale = s;
    p.priceGap = 6 * s;
    p.leader = theme.tagsAndLeaders;
    p.leaderOpacity = 0.55;
    p.leaderLift = 5 * s;
    p.chipScale = s;
    p.chipGapAbove = 4.5 * s;
    p.chipGap = 4.5 * s;
    p.chipLineGap = 2.5 * s;
    p.opacity = p.unavailable ? 0.5 : 1;
}

void gridTile(CardPlan &p, const ProductItem &item, const DayPartDesign &design, double g)
{
    const CatalogTheme &theme = design.theme;
    const FeaturedMode mode = theme.layoutAndFeel.featuredMode();
    const double radius = cornerRadii(theme.layoutAndFeel, 1).grid * g;
    p.scale = g;
    p.radius = radius;
    // A tile doesn't use featuredDecoration(): the soft fill replaces its surface colour, and the
    // outline's width has to grow with g.
    p.surface = p.showFeatured && mode == FeaturedMode::softFill ? theme.featuredHighlight : theme.thumbnailAndSurface;
    if (p.showFeatured && mode == FeaturedMode::outline) {
        Decoration d;
        d.border = theme.pricesAndAccent;
        d.borderWidth = 2 * g;
        d.radius = radius;
        p.decoration = d;
    }
    p.photo = true;
    p.photoUrl = networkImageUrl(currentImagePath(item, p.rotates, p.index));
    p.photoPlaceholder = theme.thumbnailBorder;
    // Moves the badges in from a strongly rounded corner. At g = 1 a radius of 66 gives 21.12,
    // while a radius of 8 gives only 2.56, so the minimum of 10.09 holds.
    const double corner = std::max(10.09 * g, 0.32 * radius);
    if (p.showFeatured)
        p.photoBadges.push_back({featuredMockBadge(theme, p.rtl, 1.655 * g), Edge::start, corner, corner});
    if (p.unavailable)
        p.photoBadges.push_back({soldOutMockBadge(theme, p.rtl, 1.655 * g, true), Edge::end, corner, corner});
    p.name = {22.63 * g, 600, 1.25, theme.headingAndNames, 1, 0};
    p.descriptionText = {11.2 * 1.519 * g, 400, 1.34, theme.descriptions, 1, 2.2 * 1.519 * g};
    p.priceStyle = PriceStyle::withImages;
    p.priceScale = 1.655 * g;
    p.priceGap = 16.15 * g;
    // Has to be set before the three gaps below, which are multiples of it; cardPlan() passes it
    // to the chips as well.
    p.chipScale = 1.519 * g;
    p.chipGapAbove = 2.2 * p.chipScale;
    p.chipGap = 4.4 * p.chipScale;
    p.chipLineGap = 2.2 * p.chipScale;
    p.opacity = p.unavailable ? 0.5 : 1;
}

void gridHero(CardPlan &p, const ProductItem &item, const DayPartDesign &design)
{
    const CatalogTheme &theme = design.theme;
    const CornerRadii corners = cornerRadii(theme.layoutAndFeel, 1);
    // The hero has fixed sizes: it isn't given the board's scale, so a change of scale leaves
    // these numbers alone.
    p.scale = 1;
    p.radius = corners.grid;
    p.surface = theme.thumbnailBorder;
    p.decoration = featuredDecoration(p.showFeatured, theme, p.radius);
    // Room is left only where a fill or border is drawn, half the layout's spacing: 16 gives 8.
    // Otherwise the photo reaches the edge.
    p.padding = p.decoration ? theme.layoutAndFeel.spacing() * 0.5 : 0;
    p.photo = true;
    p.photoUrl = networkImageUrl(currentImagePath(item, p.rotates, p.index));
    p.photoPlaceholder = theme.thumbnailBorder;
    const double corner = std::max(18.0, 0.32 * p.radius);
    if (p.showFeatured)
        p.photoBadges.push_back(
            {heroFeaturedBadge(theme.pricesAndAccent, p.rtl, corners.heroFeaturedBadge), Edge::start, corner, corner});
    if (p.unavailable)
        p.photoBadges.push_back({heroSoldOutBadge(theme, p.rtl), Edge::end, corner, corner});
    // Only the hero strikes the name through; an unavailable card of another style shows its badge
    // and lower opacity.
    p.nameStruck = p.unavailable;
    p.name = {40, 600, 1.1, theme.headingAndNames, 0, 0};
    p.descriptionText = {18, 400, 0, theme.descriptions, 0, 10};
    p.priceStyle = PriceStyle::gridHero;
    p.priceScale = 36;
    p.priceGap = 12;
    p.chipGapAbove = 10;
    p.chipGap = 6;
    p.chipLineGap = 4;
    p.opacity = p.unavailable ? 0.55 : 1;
}

} // namespace

CardPlan cardPlan(const ProductItem &item, const DayPartDesign &design, bool hero, const CatalogScale &scale, int index)
{
    CardPlan p;
    p.style = cardStyleFor(design, hero);
    p.rtl = design.isRtl();
    p.rotates = design.rotation.rotates(item);
    const int options = static_cast<int>(item.price.options.size());
    // An index outside the options counts as the first: with three options, 3 and -1 both become
    // 0. A card that doesn't rotate stays at 0, whatever index is passed.
    p.index = p.rotates && index > 0 && index < options ? index : 0;
    p.showFeatured = showFeatured(item, design);
    p.unavailable = !item.isAvailable;
    switch (p.style) {
    case CardStyle::withImages:
        withImagesCard(p, item, design, scale.withImages());
        break;
    case CardStyle::textOnly:
        textOnlyCard(p, design, scale.withImages());
        break;
    case CardStyle::imageGridTile:
        gridTile(p, item, design, scale.imageGrid());
        break;
    case CardStyle::imageGridHero:
        gridHero(p, item, design);
        break;
    }
    // Runs after the rotation is settled, as that decides between one chip list and one per
    // option.
    addTextParts(p, item, design);
    if (!p.chipLists.empty()) {
        // In range because a rotating item has one list per option and the index was limited to
        // the options; with no options there are no lists, and the block is skipped.
        const QStringList &shown = p.chipLists[p.rotates ? static_cast<std::size_t>(p.index) : 0];
        for (const QString &tag : shown) {
            p.chips.push_back(p.style == CardStyle::imageGridHero ? heroChip(tag, design.theme)
                                                                  : mockChip(tag, design.theme, p.chipScale));
        }
    }
    return p;
}

SectionPlan sectionPlan(const ProductCategory &category, const DayPartDesign &design, const CatalogScale &scale)
{
    SectionPlan p;
    p.items = category.visibleItems();
    p.visible = !p.items.empty();
    // A category without visible items returns here with the other members at their defaults, so
    // visible has to be checked before they are used.
    if (!p.visible)
        return p;
    const double s = scale.withImages();
    const LayoutFeel &feel = design.theme.layoutAndFeel;
    // Asked with hero false, since the heading depends only on whether the cards are text only.
    // Image grids share the heading of the cards with images, and its scale.
    const bool textOnly = cardStyleFor(design, false) == CardStyle::textOnly;
    p.heading = category.categoryName.toUpper();
    p.headingColor = design.theme.headingAndNames;
    double thickness = 0;
    if (textOnly) {
        p.headingSize = 17 * s;
        p.headingWeight = 700;
        p.letterSpacing = 2.2 * s;
        p.lineGap = 13 * s;
        thickness = 1.3 * s;
        p.cardsGap = 14 * s;
        p.stretchCards = false;
        p.spaceBelow = feel.spacing();
    } else {
        p.headingSize = 15.6 * s;
        p.letterSpacing = 1.248 * s;
        p.lineHeight = 1.5;
        p.lineGap = 9.36 * s;
        thickness = 1.24 * s;
        p.cardsGap = 9.36 * s;
        // The layout's spacing is again a factor of 16: a spacing of 16 at s = 2 gives 26.34. The
        // text-only branch takes the spacing unscaled.
        p.spaceBelow = 13.17 * s * feel.spacing() / 16;
    }
    // Without dividers the line stays at its default, while the gaps set above are kept, so the
    // sections' spacing doesn't depend on this switch.
    if (feel.dividers())
        p.line = catalogLine(feel.dividerStyle, thickness, design.theme.dividersAndRules);
    return p;
}

} // namespace catalog
