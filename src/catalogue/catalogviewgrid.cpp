/*
 * Builds the pages of the image grid and the cards on them. A page asks its body plan for either
 * one hero or a set of cells, makes the cards through createProductCard and then sets their places
 * and sizes. A grid card starts as a tile or hero component filled from the card plan; badges,
 * photos, chips and price then go into named holders inside it, and rotate receives the finished
 * parts last.
 */
#include "catalogue/catalogviews.h"

#include <QQuickItem>

#include <algorithm>

#include "catalogue/catalogmarkviews.h"
#include "catalogue/catalogviewsupport.h"

namespace catalog {

using namespace views;

namespace {

// The edge alone decides both the slot and the object name: a badge at the start edge is named as
// the featured one and one at the other edge as the sold-out one, whatever the badge itself says.
void placeBadges(const CatalogViewContext &context, const CardPlan &plan, QQuickItem *card)
{
    for (const PlacedBadge &placed : plan.photoBadges) {
        QQuickItem *view =
            badge(context, placed.badge, holder(card, placed.edge == Edge::start ? "startBadges" : "endBadges"));
        if (view)
            view->setObjectName(placed.edge == Edge::start ? QStringLiteral("featuredBadge")
                                                           : QStringLiteral("soldOutBadge"));
    }
}

// Properties that the tile and the hero share. A missing description is passed as an empty text
// with hasDescription false, and the inset is taken from the first photo badge, so one value
// serves the whole card.
QVariantMap textProps(const CatalogViewContext &context, const ProductItem &item, const CardPlan &plan)
{
    return {{QStringLiteral("rtl"), plan.rtl},
            {QStringLiteral("fontFamily"), family(context)},
            {QStringLiteral("name"), item.itemName},
            {QStringLiteral("nameColor"), toColor(plan.name.color)},
            {QStringLiteral("priceGap"), plan.priceGap},
            {QStringLiteral("hasDescription"), plan.description.has_value()},
            {QStringLiteral("description"), plan.description.value_or(QString())},
            {QStringLiteral("descriptionColor"), toColor(plan.descriptionText.color)},
            {QStringLiteral("descriptionGap"), plan.descriptionText.gapAbove},
            {QStringLiteral("hasChips"), !plan.chipLists.empty()},
            {QStringLiteral("chipsGap"), plan.chipGapAbove},
            {QStringLiteral("badgeInset"), plan.photoBadges.empty() ? 0.0 : plan.photoBadges.front().inset},
            {QStringLiteral("opacity"), plan.opacity}};
}

QQuickItem *tile(const CatalogViewContext &context, const ProductItem &item, const CardPlan &plan, QQuickItem *parent)
{
    const double g = plan.scale;
    QVariantMap props = textProps(context, item, plan);
    // The side padding follows the corner radius once that is large enough. At scale 1 a radius of
    // 20 gives max(16.15, 9) = 16.15, while a radius of 40 gives max(16.15, 18) = 18.
    props.insert({{QStringLiteral("surface"), toColor(plan.surface)},
                  {QStringLiteral("cornerRadius"), plan.radius},
                  {QStringLiteral("paddingH"), std::max(16.15 * g, 0.45 * plan.radius)},
                  {QStringLiteral("paddingV"), 12.52 * g},
                  {QStringLiteral("nameSize"), plan.name.size},
                  {QStringLiteral("nameWeight"), plan.name.weight},
                  {QStringLiteral("nameLineHeight"), plan.name.lineHeight},
                  {QStringLiteral("descriptionSize"), plan.descriptionText.size},
                  {QStringLiteral("descriptionLineHeight"), plan.descriptionText.lineHeight}});
    if (plan.decoration && plan.decoration->border) {
        props[QStringLiteral("outlineColor")] = toColor(*plan.decoration->border);
        props[QStringLiteral("outlineWidth")] = plan.decoration->borderWidth;
    }
    return create(context.engine, "CatalogImageGridTile", parent, props);
}

QQuickItem *hero(const CatalogViewContext &context, const ProductItem &item, const CardPlan &plan, QQuickItem *parent)
{
    QVariantMap props = textProps(context, item, plan);
    props.insert({{QStringLiteral("cornerRadius"), plan.radius},
                  {QStringLiteral("framePadding"), plan.padding},
                  {QStringLiteral("photoGap"), context.design.theme.layoutAndFeel.spacing() * 1.25},
                  {QStringLiteral("nameStruck"), plan.nameStruck}});
    // Once there is a decoration, a missing fill or border is passed on as transparent, with a
    // border width of 0; without a decoration none of the three frame properties is passed.
    if (plan.decoration) {
        props[QStringLiteral("frameFill")] =
            plan.decoration->fill ? toColor(*plan.decoration->fill) : QColor(Qt::transparent);
        props[QStringLiteral("frameBorder")] =
            plan.decoration->border ? toColor(*plan.decoration->border) : QColor(Qt::transparent);
        props[QStringLiteral("frameBorderWidth")] = plan.decoration->border ? plan.decoration->borderWidth : 0.0;
    }
    return create(context.engine, "CatalogImageGridHero", parent, props);
}

} // namespace

namespace views {

// Gives null when the base component can't be made, before any part is added. The photos, chips
// and price have to be built before rotate, which takes all of them along with the list that
// pictures returned.
QQuickItem *createGridCard(const CatalogViewContext &context, const ProductItem &item, const CardPlan &plan,
                           QQuickItem *parent)
{
    const bool large = plan.style == CardStyle::imageGridHero;
    QQuickItem *card = large ? hero(context, item, plan, parent) : tile(context, item, plan, parent);
    if (!card)
        return nullptr;
    placeBadges(context, plan, card);
    QQuickItem *photos = holder(card, "photos");
    std::vector<int> pictureOfOption = pictures(plan, item, photos, false, plan.radius);
    QQuickItem *chipSlot = holder(card, "chips");
    chips(context, plan, chipSlot);
    QQuickItem *priceHolder = holder(card, "priceHolder");
    QQuickItem *priceView = price(context, item, plan, priceHolder);
    if (large && priceHolder) {
        // The hero's options wrap within its text column.
        QQuickItem *view = priceHolder->childItems().value(0);
        // The price view is the context of the connection, so the handler goes away with that
        // view. The direct call after connecting sets the first width, because the signal reports
        // only later changes.
        const auto follow = [view, priceHolder] {
            if (view)
                view->setProperty("wrapWidth", priceHolder->width());
        };
        QObject::connect(priceHolder, &QQuickItem::widthChanged, view, follow);
        follow();
    }
    rotate(context, item, plan, card, priceView, chipSlot, photos, std::move(pictureOfOption));
    return card;
}

} // namespace views

QQuickItem *createImageGridPage(const CatalogViewContext &context, const ImageGridPage &page, bool portrait,
                                bool singlePage, double width, double height, QQuickItem *parent)
{
    auto *view = new QQuickItem(parent);
    view->setParent(parent);
    view->setObjectName(QStringLiteral("imageGridPage"));
    view->setSize(QSizeF(width, height));
    const GridBodyPlan plan = imageGridBody(page, context.design, portrait, singlePage, context.scale.imageGrid());
    // An empty plan still gives a named view of full size, just without cards.
    if (plan.empty)
        return view;
    // A hero fills the whole page with the first item, so a hero plan needs a page with at least
    // one; further items are not drawn.
    if (plan.hero) {
        if (QQuickItem *card = createProductCard(context, page.items.front(), true, view))
            card->setSize(QSizeF(width, height));
        return view;
    }
    const std::vector<QRectF> cells = plan.cellRects(width, height, context.design.isRtl());
    // Rectangles and cells are paired by position up to the shorter list, and each cell holds an
    // index into the page's items. An index out of range leaves its rectangle blank without moving
    // the others: with three items, cells 0, 1 and 5 fill the first two rectangles and leave the
    // third empty.
    for (std::size_t i = 0; i < cells.size() && i < plan.cells.size(); ++i) {
        const int index = plan.cells[i];
        if (index < 0 || static_cast<std::size_t>(index) >= page.items.size())
            continue;
        if (QQuickItem *card = createProductCard(context, page.items[static_cast<std::size_t>(index)], false, view)) {
            card->setPosition(cells[i].topLeft());
            card->setSize(cells[i].size());
        }
    }
    return view;
}

} // namespace catalog
