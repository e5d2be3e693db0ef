#pragma once

#include <QString>
#include <QVariantMap>

#include <vector>

#include "catalogue/catalogcard.h"
#include "catalogue/catalogviews.h"

class QQuickItem;

// What the product, header and grid builders share: creating a view of the catalogue module,
// the family texts are drawn in, and the small marks.
namespace catalog::views {

// A view of the module (CatalogBadge, CatalogProductCardTextOnly, …) created in parent with the
// properties set before its bindings run; null when it cannot be created (logged).
QQuickItem *create(QQmlEngine *engine, const char *name, QQuickItem *parent, const QVariantMap &properties = {});
// The child item a view names in a property (its holders and slots).
QQuickItem *holder(QQuickItem *view, const char *property);
QString family(const CatalogViewContext &context);

QQuickItem *badge(const CatalogViewContext &context, const BadgeSpec &spec, QQuickItem *parent);
QQuickItem *chip(const CatalogViewContext &context, const ChipSpec &spec, QQuickItem *parent);

// A product's prices in the card's price holder; rotating: the options take turns in a slot at
// index. Returns the view that shows the index (the slot, or the hero's row of options).
QQuickItem *price(const CatalogViewContext &context, const ProductItem &item, const CardPlan &plan, QQuickItem *parent);
// Shows the option at index in a price view made by price().
void showPriceOption(QQuickItem *priceView, const CardPlan &plan, int index, bool animated = true);

// The tag chips of a card: one chip list, or one per option layered in the slot.
void chips(const CatalogViewContext &context, const CardPlan &plan, QQuickItem *slot);
// The card's pictures in its slot, one per distinct path; the picture of each option in order.
std::vector<int> pictures(const CardPlan &plan, const ProductItem &item, QQuickItem *slot, bool thumbnail,
                          double radius);

// A line's style keyword for CatalogLine.
QString lineStyle(const LineSpec &line);

// Starts the card's price rotation on the context's clock; every tick shows the next option's
// price, chips and picture.
void rotate(const CatalogViewContext &context, const ProductItem &item, const CardPlan &plan, QQuickItem *card,
            QQuickItem *priceView, QQuickItem *chipSlot, QQuickItem *pictureSlot, std::vector<int> pictureOfOption);

// An image-grid tile or hero.
QQuickItem *createGridCard(const CatalogViewContext &context, const ProductItem &item, const CardPlan &plan,
                           QQuickItem *parent);

} // namespace catalog::views
