/*
 * Cuts the visible products into pages and lays each page out as one hero or a grid of equal
 * cells. The design's columns set both the page size and the grid's shape, so pages cut with
 * imageGridItemsPerPage fit the cells that imageGridBody makes. The plan's cells and the boxes
 * from cellRects share one order and are matched by index.
 */
#include "catalogue/catalogimagegrid.h"

#include <algorithm>

#include "catalogue/catalogpagination.h"

namespace catalog {

int imageGridFixedColumns(const DayPartDesign &design)
{
    if (design.columns <= 0)
        return 0;
    // The minimum is taken in 64 bits before narrowing, so a huge column count becomes 3 instead
    // of overflowing an int.
    return static_cast<int>(std::min<qint64>(design.columns, 3));
}

int imageGridItemsPerPage(const DayPartDesign &design)
{
    const int fixed = imageGridFixedColumns(design);
    return fixed != 0 ? fixed : 6;
}

// Categories run on without a page break: with perPage 6, categories of 4 and 5 products give
// pages of 6 and 3. A page is opened only when a product is at hand, so no products means no
// pages. A perPage below 1 counts as 1.
std::vector<ImageGridPage> buildImageGridPages(const std::vector<ProductCategory> &categories, int perPage)
{
    const auto size = static_cast<std::size_t>(std::max(1, perPage));
    std::vector<ImageGridPage> pages;
    for (const ProductCategory &category : categories) {
        for (ProductItem &item : category.visibleItems()) {
            if (pages.empty() || pages.back().items.size() >= size)
                pages.emplace_back();
            pages.back().items.push_back(std::move(item));
        }
    }
    return pages;
}

// With free columns, 2 products give 2 by 1, 4 give 2 by 2, and 5 give 3 columns and, rounded up,
// 2 rows. Fixed columns ignore the count, and in portrait they become the number of rows.
GridShape imageGridShape(int count, int fixedColumns, bool portrait)
{
    const int n = std::max(1, count);
    if (portrait)
        return {1, fixedColumns > 0 ? fixedColumns : n};
    if (fixedColumns > 0)
        return {fixedColumns, 1};
    int columns = n;
    if (n == 4)
        columns = 2;
    else if (n >= 3)
        columns = 3;
    return {columns, (n + columns - 1) / columns};
}

std::vector<QRectF> GridBodyPlan::cellRects(double width, double height, bool rtl) const
{
    std::vector<QRectF> out;
    if (empty)
        return out;
    if (hero) {
        out.emplace_back(0, 0, width, height);
        return out;
    }
    // A width of 1000 with 3 columns and a gap of 20 gives cells of 320. The second starts at 340,
    // and right to left the first starts at 680. Gaps wider than the area give cells of size 0,
    // not negative ones.
    const double cellW = std::max(0.0, (width - gap * (shape.columns - 1)) / shape.columns);
    const double cellH = std::max(0.0, (height - gap * (shape.rows - 1)) / shape.rows);
    for (int row = 0; row < shape.rows; ++row) {
        for (int col = 0; col < shape.columns; ++col) {
            const double fromStart = col * (cellW + gap);
            const double x = rtl ? width - fromStart - cellW : fromStart;
            out.emplace_back(x, row * (cellH + gap), cellW, cellH);
        }
    }
    return out;
}

GridBodyPlan imageGridBody(const ImageGridPage &page, const DayPartDesign &design, bool portrait, bool singlePage,
                           double g)
{
    GridBodyPlan plan;
    if (page.items.empty())
        return plan;
    plan.empty = false;
    const int count = static_cast<int>(page.items.size());
    const int fixed = imageGridFixedColumns(design);
    // With 2 or 3 fixed columns, a lone product on one of several pages stays a tile, as large as
    // those on the other pages.
    if (count == 1 && !portrait && (fixed <= 1 || singlePage)) {
        plan.hero = true;
        plan.cells = {0};
        return plan;
    }
    plan.shape = imageGridShape(count, fixed, portrait);
    // A spacing of 16 gives the plain 16.15 times g; other spacings scale it in proportion.
    plan.gap = 16.15 * g * design.theme.layoutAndFeel.spacing() / 16;
    for (int i = 0; i < plan.shape.columns * plan.shape.rows; ++i)
        plan.cells.push_back(i < count ? i : -1);
    return plan;
}

GridContentPlan imageGridContent(const DayPartDesign &design, std::size_t pageCount, double boardWidth,
                                 double boardHeight, double g)
{
    GridContentPlan plan;
    plan.empty = pageCount == 0;
    plan.portrait = boardHeight > boardWidth;
    plan.headerPadding = 48.45 * g;
    plan.pagePadding = 16.15 * g;
    plan.counter = showsPageCounter(design, pageCount);
    return plan;
}

} // namespace catalog
