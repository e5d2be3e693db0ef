#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <vector>

#include "catalogue/catalogpagination.h"
#include "catalogue/catalogviews.h"

namespace catalog {

// One measuring pass of a column board: the header and every category section laid out off stage
// (never painted) at each candidate column width in the board's font, then, on the next turn, the
// categories flowed into pages from the heights read back. Dropping the pass drops its items.
class CatalogMeasure : public QObject {
    Q_OBJECT
public:
    struct Input {
        CatalogViewContext context;
        DayPart dayPart;
        std::vector<ProductCategory> categories;
        int minColumns = 1;
        int maxColumns = 1;
        double width = 0;
        double height = 0;
        QString signature;
    };
    using Done = std::function<void(const QString &signature, const CatalogPages &pages)>;

    CatalogMeasure(Input input, QQuickItem *stageParent, Done done, QObject *parent = nullptr);
    ~CatalogMeasure() override;

    const QString &signature() const { return m_input.signature; }
    // Drops the items and the answer.
    void cancel();
    // The heights read at a column count (tests and the benchmark read them too).
    MeasuredHeights heightsAt(int columns) const;
    double headerHeight() const;

private:
    void measure();

    Input m_input;
    Done m_done;
    QPointer<QQuickItem> m_stage;
    QPointer<QQuickItem> m_header;
    // [columns - minColumns][category]
    std::vector<std::vector<QPointer<QQuickItem>>> m_sections;
};

} // namespace catalog
