#pragma once

#include <QRectF>

#include <vector>

#include "catalogue/catalogmodels.h"

// The image-grid design: products of every category in a row, a fixed number to a page, each page
// a grid whose shape follows from the count and the board's orientation. Nothing is measured.
namespace catalog {

struct ImageGridPage {
    std::vector<ProductItem> items; // never empty
};

struct GridShape {
    int columns = 1;
    int rows = 1;
    friend bool operator==(const GridShape &, const GridShape &) = default;
};

// 0 when the design lets the board choose, else its columns held to 1..3.
int imageGridFixedColumns(const DayPartDesign &design);
// The fixed columns, else 6.
int imageGridItemsPerPage(const DayPartDesign &design);
// The visible products of the categories in their order, cut into pages of perPage.
std::vector<ImageGridPage> buildImageGridPages(const std::vector<ProductCategory> &categories, int perPage);
// Portrait stacks one column; landscape lays the fixed columns in a row, or picks a shape for the count.
GridShape imageGridShape(int count, int fixedColumns, bool portrait);

// One page of the grid: nothing, one large hero, or cells in rows, each cell holding the product
// at row * columns + column (-1: an empty cell).
struct GridBodyPlan {
    bool empty = true;
    bool hero = false;
    GridShape shape;
    double gap = 0;
    std::vector<int> cells;
    // The boxes of the cells in reading order from the start edge, inside an area of the given size.
    std::vector<QRectF> cellRects(double width, double height, bool rtl) const;
};

// g is the image-grid scale of the board.
GridBodyPlan imageGridBody(const ImageGridPage &page, const DayPartDesign &design, bool portrait, bool singlePage,
                           double g);

// The paged grid around the pages: the header's padding (left, top, right), the pages' padding,
// and whether the counter shows.
struct GridContentPlan {
    bool empty = true;
    double headerPadding = 0;
    double pagePadding = 0;
    bool counter = false;
    bool portrait = false;
};
GridContentPlan imageGridContent(const DayPartDesign &design, std::size_t pageCount, double boardWidth,
                                 double boardHeight, double g);

} // namespace catalog
