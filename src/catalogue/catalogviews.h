#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "catalogue/catalogcard.h"
#include "catalogue/catalogheader.h"
#include "catalogue/catalogimagegrid.h"
#include "catalogue/catalogmodels.h"
#include "catalogue/catalogpagination.h"

class Clock;
class QQmlEngine;
class QQuickItem;

// The drawn products of a menu board, built from C++ into a given parent: category sections with
// their cards, the headers with the page counter, and the pages of the image grid. Every number
// comes from the plans of the catalogue; the QML views only draw them.
namespace catalog {

struct CatalogViewContext {
    QQmlEngine *engine = nullptr; // imports qrc:/ (the Vitrana.Catalogue module)
    DayPartDesign design;         // its theme is the board's theme
    CatalogScale scale;
    // The family the board draws in; none: the application's default.
    std::optional<QString> fontFamily;
    // Price rotation and the counter's ring; none: Clock::instance().
    Clock *clock = nullptr;
    // Where packaged header logos are looked up.
    QString assetsFolder;
};

// The category's section (heading, line, cards of its visible products in itemOrder) in parent at
// the given width. A category without visible products gives an empty box of no size.
QQuickItem *createCategorySection(const CatalogViewContext &context, const ProductCategory &slice, double width,
                                  QQuickItem *parent);
// The laid-out height of a section, and of each of its product cards in order; a section is as
// tall as its heading's overhead plus its cards. Both lay the section out first, so they can be
// read off stage at once.
double sectionHeight(QQuickItem *section);
std::vector<double> sectionProductHeights(QQuickItem *section);

// One product card in the style of the design (hero: a lone image-grid product drawn large). A
// card whose prices rotate turns them on the context's clock while it lives.
QQuickItem *createProductCard(const CatalogViewContext &context, const ProductItem &item, bool hero,
                              QQuickItem *parent);

// The header of a column board (HeaderKind::columns) or of the image grid, at the given width;
// counter: whether it carries the page counter (set it with setHeaderPageCounter).
QQuickItem *createCatalogHeader(const CatalogViewContext &context, HeaderKind kind, double boardWidth,
                                double boardHeight, const DayPartContent &content, const QString &title, bool counter,
                                double width, QQuickItem *parent);
void setHeaderPageCounter(QQuickItem *header, int index, int count, double durationSeconds);

// The page counter alone: "index + 1 / count" and a ring that fills over the duration, from empty
// again whenever the index changes; nothing with fewer than two pages. scale is the counter's unit.
QQuickItem *createPageCounter(const CatalogViewContext &context, double scale, QQuickItem *parent);
void setPageCounter(QQuickItem *counter, int index, int count, double durationSeconds);

// One page of the image grid filling width x height: a hero, or tiles in the page's grid shape.
QQuickItem *createImageGridPage(const CatalogViewContext &context, const ImageGridPage &page, bool portrait,
                                bool singlePage, double width, double height, QQuickItem *parent);

} // namespace catalog
