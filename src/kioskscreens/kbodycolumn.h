#pragma once

#include <QQuickItem>

#include <algorithm>
#include <functional>
#include <vector>

namespace kioskscreens {

// A column of rows laid out from the top at its width; each row places its own children and says how tall
// it is at that width.
class BodyColumn : public QQuickItem {
public:
    using Place = std::function<double(double width)>;
    explicit BodyColumn(QQuickItem *parent = nullptr) : QQuickItem(parent) {}

    void add(QQuickItem *row, Place place) { m_rows.push_back({row, std::move(place)}); }
    void space(double height)
    {
        add(nullptr, [height](double) { return height; });
    }
    double heightAt(double width) const
    {
        double y = 0;
        for (const Row &row : m_rows)
            y += std::max(0.0, row.place(width));
        return y;
    }
    void relayout()
    {
        double y = 0;
        const double w = width();
        for (const Row &row : m_rows) {
            const double h = std::max(0.0, row.place(w));
            if (row.item) {
                row.item->setPosition(QPointF(0, y));
                row.item->setSize(QSizeF(w, h));
            }
            y += h;
        }
        setImplicitHeight(y);
        setHeight(y);
    }

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override
    {
        QQuickItem::geometryChange(newGeometry, oldGeometry);
        if (newGeometry.width() != oldGeometry.width())
            relayout();
    }

private:
    struct Row {
        QQuickItem *item;
        Place place;
    };
    std::vector<Row> m_rows;
};

} // namespace kioskscreens
