/*
 * Decides how many columns a board gets and which categories, or slices of them, go into each
 * column of each page. paginateMeasured drives the work: for each candidate count it obtains
 * heights and lets flowCategoriesIntoColumns fill columns up to the available height, until
 * everything fits on one page. The functions keep no state between calls; sizes, spacing and
 * heights come in as arguments. Item heights must follow the order of visibleItems, since they are
 * matched by index.
 */
#include "catalogue/catalogpagination.h"

#include <algorithm>
#include <cmath>

namespace catalog {

namespace {

qint64 roundedSize(double value)
{
    // Sizes come from the layout engine; one that is not a number must not stop the board.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e15)
        return 0;
    // Converting a double outside the integer's range is undefined, which is why the bound is
    // checked first.
    return static_cast<qint64>(std::round(value));
}

// A height that was not measured counts as 0, so short or empty lists need no special case in the
// callers.
double heightAt(const std::vector<double> &heights, std::size_t k)
{
    return k < heights.size() ? heights[k] : 0.0;
}

} // namespace

CatalogScale CatalogScale::forBoard(double width, double height)
{
    // The tighter side decides: 3840 by 1080 gives min(2, 1) = 1. A board with no size yet gets
    // scale 1 instead of collapsing to 0.
    const double s = std::min(width / 1920, height / 1080);
    return CatalogScale{s > 0 ? s : 1};
}

CatalogSpacing catalogSpacing(double s)
{
    return CatalogSpacing{32.96 * s, 35.56 * s, 14.02 * s};
}

// Width caps the wish: 3 wanted at width 700 gives 2, at width 400 gives 1. The cap is applied in
// 64 bits before the cast, so a huge configured number is not cut down to an arbitrary int.
int effectiveGridColumns(qint64 wanted, double width)
{
    const qint64 atLeastOne = std::max<qint64>(1, wanted);
    if (width < 480)
        return 1;
    if (width < 820)
        return static_cast<int>(std::min<qint64>(atLeastOne, 2));
    return static_cast<int>(std::min<qint64>(atLeastOne, 4));
}

int maxCategoryColumns(const DayPartDesign &design, bool portrait, double width)
{
    if (portrait)
        return 1;
    return effectiveGridColumns(design.columns <= 0 ? 3 : design.columns, width);
}

// A fixed column count makes minimum and maximum equal, so pagination makes one attempt; when the
// board chooses, it starts from 1.
int minCategoryColumns(const DayPartDesign &design, int maxColumns)
{
    return design.columns <= 0 ? 1 : maxColumns;
}

double categoryColumnWidth(double maxWidth, int columns, const CatalogSpacing &spacing)
{
    const double inner = maxWidth - 2 * spacing.boardPadding;
    if (columns <= 1)
        return inner;
    // n columns have n - 1 gaps: width 1000, padding 20, gap 30 and 3 columns give (960 - 60) / 3
    // = 300.
    return (inner - (columns - 1) * spacing.columnGap) / columns;
}

// Needs no heights: one page with one category per column. Categories beyond the column count are
// left out, so five categories at 3 columns show the first three.
CatalogPages fallbackPages(const std::vector<ProductCategory> &categories, int columns)
{
    CatalogPage page;
    const std::size_t count = std::min<std::size_t>(categories.size(), static_cast<std::size_t>(std::max(0, columns)));
    for (std::size_t i = 0; i < count; ++i)
        page.push_back(CatalogColumn{categories[i]});
    return CatalogPages{page};
}

// Part 7 with 2 columns at 1920 by 1080 and four visible items in Drinks gives
// "7#2#1920x1080#Drinks:4#" followed by the font family. Rounding the sizes keeps fractions of a
// pixel from changing the text.
QString signatureFor(const DayPart &dayPart, const std::vector<ProductCategory> &categories, int columns,
                     double maxWidth, double maxHeight, const std::optional<QString> &fontFamily)
{
    QStringList entries;
    for (const ProductCategory &c : categories)
        entries << c.categoryName + u':' + QString::number(c.visibleItems().size());
    return QString::number(dayPart.partId) + u'#' + QString::number(columns) + u'#' +
           QString::number(roundedSize(maxWidth)) + u'x' + QString::number(roundedSize(maxHeight)) + u'#' +
           entries.join(u'|') + u'#' + fontFamily.value_or(QString());
}

CatalogPages flowCategoriesIntoColumns(const std::vector<ProductCategory> &categories, int columnsPerPage,
                                       const std::vector<std::vector<double>> &itemHeights,
                                       const std::vector<double> &sectionHeights, double availableHeight)
{
    if (categories.empty())
        return CatalogPages{CatalogPage{}};
    const std::size_t perPage = static_cast<std::size_t>(std::max(1, columnsPerPage));
    const double A = availableHeight;

    CatalogPages pages;
    CatalogPage page{CatalogColumn{}};
    double used = 0;
    // Opens an empty column, closing the page first when it is full. The page therefore always has
    // a last column, which page.back() relies on.
    const auto nextColumn = [&] {
        if (page.size() >= perPage) {
            pages.push_back(std::move(page));
            page = CatalogPage{CatalogColumn{}};
        } else {
            page.emplace_back();
        }
        used = 0;
    };

    for (std::size_t i = 0; i < categories.size(); ++i) {
        const ProductCategory &category = categories[i];
        const std::vector<ProductItem> visible = category.visibleItems();
        static const std::vector<double> kNone;
        const std::vector<double> &h = i < itemHeights.size() ? itemHeights[i] : kNone;
        double sum = 0;
        for (std::size_t k = 0; k < visible.size(); ++k)
            sum += heightAt(h, k);
        // What the section needs besides its items, such as its title. Every slice is charged this
        // again: with 100 available, a section of 130 and items of 40, 40 and 30, the overhead is
        // 20; the first column takes 20 + 40 + 40 = 100 and the next 20 + 30 = 50.
        const double overhead = heightAt(sectionHeights, i) - sum;

        std::size_t d = 0;
        // A category without visible items never enters this loop and so takes no place on the
        // page.
        while (d < visible.size()) {
            std::size_t j = 0;
            double chunk = overhead;
            while (d + j < visible.size() && used + chunk + heightAt(h, d + j) <= A) {
                chunk += heightAt(h, d + j);
                ++j;
            }
            if (j == 0) {
                // Nothing fits in what is left, so the same item is tried again in a fresh column.
                // If the column is already empty, one item is placed although it overflows;
                // otherwise the loop would never end.
                if (!page.back().empty()) {
                    nextColumn();
                    continue;
                }
                j = 1;
                chunk = overhead + heightAt(h, d);
            }
            if (d == 0 && j == visible.size()) {
                page.back().push_back(category);
            } else {
                ProductCategory slice;
                slice.categoryName = category.categoryName;
                slice.categoryOrder = category.categoryOrder;
                // A slice holds visible items already in order, so calling visibleItems on it
                // gives the same sequence.
                slice.items.assign(visible.begin() + static_cast<std::ptrdiff_t>(d),
                                   visible.begin() + static_cast<std::ptrdiff_t>(d + j));
                page.back().push_back(std::move(slice));
            }
            used += chunk;
            // Only a split category forces a new column; after its last item the column stays open
            // for the next category.
            if (d + j < visible.size())
                nextColumn();
            d += j;
        }
    }
    pages.push_back(std::move(page));
    return pages;
}

// A page can hold an empty column, for instance when no category has a visible item; such columns
// are dropped here.
std::vector<CatalogColumn> drawnColumns(const CatalogPage &page)
{
    std::vector<CatalogColumn> out;
    std::copy_if(page.begin(), page.end(), std::back_inserter(out), [](const CatalogColumn &c) { return !c.empty(); });
    return out;
}

bool showsPageCounter(const DayPartDesign &design, std::size_t pageCount)
{
    return design.rotation.pageIndicator && pageCount >= 2;
}

double availablePageHeight(double maxHeight, double headerHeight, const CatalogSpacing &spacing)
{
    const double available = maxHeight - (2 * spacing.boardPadding + headerHeight + spacing.headerSpacing);
    return available > 0 ? available : 0; // not a number counts as nothing left
}

CatalogPages paginateMeasured(const std::vector<ProductCategory> &categories, int minColumns, int maxColumns,
                              double availableHeight, const std::function<MeasuredHeights(int columns)> &measure)
{
    CatalogPages result{CatalogPage{}};
    // Heights are requested anew for each count because column width changes them. With 1 to 3
    // allowed and a single page reached at 2, 3 is never tried; if no count gives one page, the
    // result for the largest stands.
    for (int d = std::max(1, minColumns); d <= maxColumns; ++d) {
        const MeasuredHeights heights = measure ? measure(d) : MeasuredHeights{};
        result = flowCategoriesIntoColumns(categories, d, heights.items, heights.sections, availableHeight);
        if (result.size() == 1)
            break;
    }
    return result;
}

} // namespace catalog
