#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "catalogue/catalogmodels.h"

// Which categories stand in which column of which page. The heights come from the views, which
// lay the real sections out off stage at each candidate width; everything here only reads them.
namespace catalog {

// A column holds whole categories or runs of their visible products (a slice keeps the name and
// order of its category, so its heading repeats).
using CatalogColumn = std::vector<ProductCategory>;
using CatalogPage = std::vector<CatalogColumn>;
using CatalogPages = std::vector<CatalogPage>;

// The board's size unit: the smaller of width / 1920 and height / 1080, 1 when that is not positive.
struct CatalogScale {
    double scale = 1;

    static CatalogScale forBoard(double width, double height);
    // The unit of the with-images and text-only designs.
    double withImages() const { return scale * 1920 / 1185.34; }
    // The unit of the image grid and the page counter.
    double imageGrid() const { return scale * 1920 / 1741.26; }
};

struct CatalogSpacing {
    double boardPadding = 0;
    double columnGap = 0;
    double headerSpacing = 0;
};
// From CatalogScale::withImages.
CatalogSpacing catalogSpacing(double withImagesScale);

// A width below 480 gives 1, below 820 at most 2, else (or not a number) at most 4.
int effectiveGridColumns(qint64 wanted, double width);
// 1 on a portrait board; else the design's columns (3 when it lets the board choose) for the width.
int maxCategoryColumns(const DayPartDesign &design, bool portrait, double width);
// An automatic design tries every count from 1; a fixed one only its own.
int minCategoryColumns(const DayPartDesign &design, int maxColumns);
// The width of one column at the given count.
double categoryColumnWidth(double maxWidth, int columns, const CatalogSpacing &spacing);
// The page shown while measuring: the first categories one to a column.
CatalogPages fallbackPages(const std::vector<ProductCategory> &categories, int columns);
// What the measured pages depend on. The family the board draws in is part of it: a font that
// arrives after the first measurement changes every height.
QString signatureFor(const DayPart &dayPart, const std::vector<ProductCategory> &categories, int columns,
                     double maxWidth, double maxHeight, const std::optional<QString> &fontFamily);

// Flows the categories into columns of the available height, columnsPerPage to a page. A
// category that does not fit the rest of a column continues at the top of the next under its
// name again; a heading never stands at a column's foot without a product; a product taller than
// a column gets one of its own. itemHeights[i][k] is the height of the k-th visible product of
// category i, sectionHeights[i] that of its whole section; missing heights count as 0.
CatalogPages flowCategoriesIntoColumns(const std::vector<ProductCategory> &categories, int columnsPerPage,
                                       const std::vector<std::vector<double>> &itemHeights,
                                       const std::vector<double> &sectionHeights, double availableHeight);

// The columns a page draws, sharing its width equally: its empty ones are dropped.
std::vector<CatalogColumn> drawnColumns(const CatalogPage &page);
// The counter stands in the header only when the design asks for it and there is more than one page.
bool showsPageCounter(const DayPartDesign &design, std::size_t pageCount);

// The heights of every category's section and products at one column count.
struct MeasuredHeights {
    std::vector<double> sections;
    std::vector<std::vector<double>> items;
};

// The height left for the pages under the header, never negative.
double availablePageHeight(double maxHeight, double headerHeight, const CatalogSpacing &spacing);

// Flows at each count from minColumns to maxColumns and keeps the first that fits one page, else
// the one at maxColumns. measure(d) gives the heights laid out at d columns.
CatalogPages paginateMeasured(const std::vector<ProductCategory> &categories, int minColumns, int maxColumns,
                              double availableHeight, const std::function<MeasuredHeights(int columns)> &measure);

} // namespace catalog
