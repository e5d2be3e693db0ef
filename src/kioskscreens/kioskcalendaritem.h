#pragma once

#include <QDate>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

#include "kiosk/kioskcalendar.h"
#include "kioskscreens/kioskctx.h"

namespace kioskscreens {

// The touch calendar of a date question: a month of days, or a grid of months or of twenty years after a tap
// on the title, with everything outside the bounds dimmed and inert. Its month, view and year page are the
// host's state, kept while the same field shows in the same language; a picked day goes to `onPick`, and the
// host rebuilds the calendar with it as the value (letting the old one go with deleteLater, since the tap's
// release is still being delivered to it).
class KioskCalendarItem : public QQuickItem {
    Q_OBJECT
public:
    using OnPick = std::function<void(const QDate &)>;

    // At the area's top left, as wide as the area and as tall as its content.
    KioskCalendarItem(QQuickItem *parent, const KioskCtx &ctx, std::shared_ptr<kiosk::CalendarState> state,
                      const std::optional<QDate> &value, const kiosk::CalendarBounds &bounds, OnPick onPick,
                      const QRectF &area);

    enum class Target { back, forward, title, day, month, year };
    struct Cell {
        Target target = Target::day;
        int value = 0; // the day, month (1 to 12) or year
        QRectF rect;   // item coordinates
        bool allowed = true;
        bool selected = false;
        bool today = false;
    };
    // The arrows, the title and the cells of the current view.
    const QList<Cell> &cells() const { return m_cells; }
    const kiosk::CalendarState &state() const { return *m_state; }
    QString title() const;

    // What a tap on the cell does.
    void tap(const Cell &cell);

private:
    void rebuild();
    void buildHeader(QQuickItem *layer, double x, double y, double w);
    double buildDays(QQuickItem *layer, double x, double y, double w);
    double buildGrid(QQuickItem *layer, double x, double y, double w);
    void buildCell(QQuickItem *layer, const Cell &cell, double textSize, const QString &label);
    void addTap(QQuickItem *item, const Cell &cell);

    KioskCtx m_ctx;
    std::shared_ptr<kiosk::CalendarState> m_state;
    std::optional<QDate> m_value;
    kiosk::CalendarBounds m_bounds;
    OnPick m_onPick;
    QDate m_today;
    QList<Cell> m_cells;
    QPointer<QQuickItem> m_layer;
};

// The hour and minute steppers of a date-time question, drawn left to right in every language. Stateless:
// each step goes to `onChanged` with both values, and the host rebuilds the picker with them (the old one
// goes with deleteLater).
class KioskTimePickerItem : public QQuickItem {
    Q_OBJECT
public:
    using OnChanged = std::function<void(int hour, int minute)>;

    // As wide as the area, its content centred, at the area's top.
    KioskTimePickerItem(QQuickItem *parent, const KioskCtx &ctx, int hour, int minute, OnChanged onChanged,
                        const QRectF &area);

    struct Button {
        bool hour = true;
        int step = 1; // -1 minus, +1 plus
        QRectF rect;  // item coordinates
    };
    const QList<Button> &buttons() const { return m_buttons; }
    // The two-digit texts shown.
    QString hourText() const;
    QString minuteText() const;

    void tap(const Button &button);

private:
    int m_hour;
    int m_minute;
    OnChanged m_onChanged;
    QList<Button> m_buttons;
};

} // namespace kioskscreens
