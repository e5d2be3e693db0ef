#include "catalogue/catalogviews.h"

#include <QQuickItem>

#include "catalogue/catalogviewsupport.h"

namespace catalog {

namespace views {

QQuickItem *createGridCard(const CatalogViewContext &, const ProductItem &, const CardPlan &, QQuickItem *parent)
{
    auto *card = new QQuickItem(parent);
    card->setParent(parent);
    return card;
}

} // namespace views

} // namespace catalog
