/*
 * Builds the calendar and the time picker as trees of boxes, texts, icons and tap areas. The
 * calendar draws from a CalendarState that it shares with its creator: a tap on an arrow, the
 * title, a month or a year changes that state and rebuilds the whole layer, while a tap on a day
 * just reports the date through the callback. Each cell's rectangle is computed once and serves
 * for both drawing and the recorded list of cells. The time picker is laid out once in its
 * constructor, and its taps report a new time without changing its own digits.
 */
#include "kioskscreens/kioskcalendaritem.h"
#include "kioskscreens/klayer.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "kiosk/kioskcolours.h"
#include "kiosk/kioskdesign.h"
#include "kioskscreens/kboxitem.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/ktapitem.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

namespace {

constexpr double kPad = 28;
// Both the diameter of the round arrows and the height of the header row.
constexpr double kArrow = 96;
// The month and year grids share this fixed height, so the frame keeps its size when the view
// changes between them.
constexpr double kGridBody = 602;

// The design's text colour at an alpha (#161616 when the design has none).
QColor textAt(const KioskCtx &ctx, double alpha)
{
    return kiosk::css(
        OrderedJson(kiosk::withAlpha(ctx.cText().value_or(QStringLiteral("#161616")), alpha).toStdString()));
}

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. Black
// gives 0 and white 1; pure yellow gives 0.9278 and pure blue 0.0722, so buildCell writes black on
// the first and white on the second.
double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The surface box with a faint ring that holds the calendar and the time picker.
KBoxItem *frameBox(QQuickItem *parent, const KioskCtx &ctx, const QSizeF &size)
{
    auto *box = new KBoxItem(parent);
    box->setSize(size);
    box->setFill(ctx.surface());
    box->setRadius(36);
    box->setRingWidth(3);
    box->setRingColor(textAt(ctx, 0.12));
    return box;
}

// One line, shrunk to `width` when it is wider; the item is as wide as the text, for the caller to centre.
KTextItem *oneLine(QQuickItem *parent, const kiosk::KioskTextStyle &style, const QString &text, double width)
{
    auto *label = new KTextItem(parent);
    label->setStyle(style);
    label->setMaxLines(1);
    // A width of 0 means no limit, as for the colon of the time picker.
    if (width > 0)
        label->setAvailableWidth(width);
    label->setText(text);
    // The item takes its size from the laid-out text, so this comes after the text is set;
    // centreIn relies on this size.
    label->setSize(QSizeF(label->implicitWidth(), label->implicitHeight()));
    return label;
}

// Centred in a slot of the parent.
void centreIn(QQuickItem *item, const QRectF &slot)
{
    item->setPosition(
        QPointF(slot.x() + (slot.width() - item->width()) / 2, slot.y() + (slot.height() - item->height()) / 2));
}

// A round button filled with the text colour at 6 %, its icon centred.
KBoxItem *roundButton(QQuickItem *parent, const KioskCtx &ctx, double size, const QString &iconName, double iconSize)
{
    auto *circle = new KBoxItem(parent);
    circle->setSize(QSizeF(size, size));
    circle->setRadius(size / 2);
    circle->setFill(textAt(ctx, 0.06));
    // The icon is a child of the circle, which is how buildHeader finds it again to turn it.
    KIconItem *glyph = strokedIcon(circle, iconName, iconSize, ctx.text());
    glyph->setPosition(QPointF((size - iconSize) / 2, (size - iconSize) / 2));
    return circle;
}

QString two(int value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// An invalid date counts as no value, so the selection tests need to check just whether there is
// one. Today's date is read once here, and later rebuilds mark the same day.
KioskCalendarItem::KioskCalendarItem(QQuickItem *parent, const KioskCtx &ctx,
                                     std::shared_ptr<kiosk::CalendarState> state, const std::optional<QDate> &value,
                                     const kiosk::CalendarBounds &bounds, OnPick onPick, const QRectF &area)
    : QQuickItem(parent), m_ctx(ctx), m_state(std::move(state)),
      m_value(value && value->isValid() ? value : std::nullopt), m_bounds(bounds), m_onPick(std::move(onPick)),
      m_today(Clock::instance()->now().date())
{
    setPosition(area.topLeft());
    // Only the width is taken from the area; rebuild() derives the height from the content and
    // needs this width first.
    setWidth(std::max(0.0, area.width()));
    rebuild();
}

QString KioskCalendarItem::title() const
{
    return m_state->title(m_ctx.language());
}

// Header, month and year targets change the shared state and then reach the rebuild at the end. A
// day leaves the state alone and returns before it.
void KioskCalendarItem::tap(const Cell &cell)
{
    if (!cell.allowed)
        return;
    switch (cell.target) {
    case Target::back:
        m_state->shift(-1);
        break;
    case Target::forward:
        m_state->shift(1);
        break;
    case Target::title:
        m_state->onTitle();
        break;
    case Target::month:
        m_state->pickMonth(cell.value);
        break;
    case Target::year:
        m_state->pickYear(cell.value);
        break;
    case Target::day: {
        // The calendar keeps its month; the host brings the picked day back as the value.
        const QDate month = m_state->month();
        // A day cell stores just the day of the month; the year and month come from the month on
        // display.
        const QDate day(month.year(), month.month(), cell.value);
        if (m_onPick && day.isValid()) {
            // The callback is copied because the host may destroy this item while it runs, and the
            // member would go with it. For the same reason nothing of this item is used after the
            // call.
            const OnPick onPick = m_onPick;
            onPick(day);
        }
        return;
    }
    }
    rebuild();
}

// Call this once the item has its final size, since the tap area copies it. A cell that is not
// allowed is faded together with its contents and gets no tap area.
void KioskCalendarItem::addTap(QQuickItem *item, const Cell &cell)
{
    if (!cell.allowed) {
        item->setOpacity(0.25);
        return;
    }
    QPointer<KioskCalendarItem> self(this);
    auto *tap = new KTapItem(item);
    tap->setSize(item->size());
    tap->setZ(10);
    // The cell is captured by value because rebuild() clears m_cells, and the guarded pointer
    // turns a late tap into nothing if the calendar is gone.
    tap->setOnTap([self, cell] {
        if (self)
            self->tap(cell);
    });
}

void KioskCalendarItem::rebuild()
{
    // The drawn layer and the list of cells are renewed together, so the list describes what is on
    // display.
    replaceLayer(m_layer, this);
    m_cells.clear();
    const double w = width();
    const double inner = std::max(0.0, w - 2 * kPad);
    // Created first so that it lies beneath the header and cells, which are later siblings. Its
    // height is unknown until the body is built, so it starts at 0 and is set below.
    KBoxItem *frame = frameBox(m_layer, m_ctx, QSizeF(w, 0));
    buildHeader(m_layer, kPad, kPad, inner);
    const double bodyTop = kPad + kArrow + 24;
    const double body = m_state->view() == kiosk::CalendarView::days ? buildDays(m_layer, kPad, bodyTop, inner)
                                                                     : buildGrid(m_layer, kPad, bodyTop, inner);
    // For a month or year grid this is 148 + 602 + 28 = 778; the day view varies with its number
    // of weeks.
    const double h = bodyTop + body + kPad;
    frame->setHeight(h);
    m_layer->setSize(QSizeF(w, h));
    setHeight(h);
    setImplicitHeight(h);
}

void KioskCalendarItem::buildHeader(QQuickItem *layer, double x, double y, double w)
{
    const bool rtl = m_ctx.rtl();
    const QColor ink = m_ctx.text();
    for (const int step : {-1, 1}) {
        // The back arrow stands at the start of the reading direction; both point to their outer edge.
        const bool atLeft = (step < 0) != rtl;
        Cell cell;
        cell.target = step < 0 ? Target::back : Target::forward;
        cell.rect = QRectF(atLeft ? x : x + w - kArrow, y, kArrow, kArrow);
        cell.allowed = m_state->canShift(step);
        KBoxItem *circle = roundButton(layer, m_ctx, kArrow, QStringLiteral("chevronRight"), 44);
        circle->setPosition(cell.rect.topLeft());
        auto *chevron = circle->findChild<KIconItem *>();
        // The icon points right as drawn and flips only when both mirror and rightToLeft are set.
        // Both therefore follow the side the arrow stands on, not the language: in a right-to-left
        // language the back arrow stands at the right and stays unflipped.
        chevron->setMirror(atLeft);
        chevron->setRightToLeft(atLeft);
        addTap(circle, cell);
        m_cells.append(cell);
    }

    Cell heading;
    heading.target = Target::title;
    heading.rect = QRectF(x + kArrow, y, std::max(0.0, w - 2 * kArrow), kArrow);
    auto *area = new QQuickItem(layer);
    area->setPosition(heading.rect.topLeft());
    area->setSize(heading.rect.size());
    KioskCtx::StyleArgs args;
    args.color = ink;
    args.weight = 700;
    auto *text = new KTextItem(area);
    text->setStyle(m_ctx.style(40, args));
    text->setMaxLines(1);
    text->setAlign(KTextItem::Align::Center);
    text->setMirrored(rtl);
    // The 48 covers the chevron of 36 and the gap of 12. With a heading 508 wide the title may
    // take 444, and a longer one has to fit into that.
    text->setAvailableWidth(std::max(1.0, heading.rect.width() - 48 - 16));
    text->setText(title());
    text->setSize(QSizeF(text->implicitWidth(), text->implicitHeight()));
    KIconItem *chevron = strokedIcon(area, QStringLiteral("chevronDown"), 36, m_ctx.accent());
    const double rowW = text->width() + 12 + chevron->width();
    // Title, gap and chevron are centred as one group. A title 300 wide in a heading of 508 makes
    // a row of 348 starting at 80: left to right the chevron stands at 392, right to left it
    // stands at 80 and the title at 128.
    const double left = (heading.rect.width() - rowW) / 2;
    // The chevron follows the title in the reading direction.
    text->setPosition(QPointF(rtl ? left + chevron->width() + 12 : left, (kArrow - text->height()) / 2));
    chevron->setPosition(QPointF(rtl ? left : left + text->width() + 12, (kArrow - chevron->height()) / 2));
    addTap(area, heading);
    m_cells.append(heading);
}

double KioskCalendarItem::buildDays(QQuickItem *layer, double x, double y, double w)
{
    const QString language = m_ctx.language();
    const bool rtl = m_ctx.rtl();
    // Seven columns with six gaps of 10: an inner width of 760 gives columns of 100.
    const double colW = std::max(0.0, (w - 6 * 10) / 7);
    // Maps a logical column to its x; in right-to-left languages column 0 is the rightmost.
    // Weekday labels and days both use it, which keeps them aligned.
    auto column = [&](int i) { return x + (rtl ? 6 - i : i) * (colW + 10); };

    KioskCtx::StyleArgs args;
    args.color = m_ctx.muted();
    args.weight = 600;
    const QStringList weekdays = kiosk::weekdayLabels(language);
    double headerH = 0;
    for (int i = 0; i < 7; ++i) {
        KTextItem *label = oneLine(layer, m_ctx.style(26, args), weekdays.value(i), colW);
        centreIn(label, QRectF(column(i), y, colW, label->height()));
        // The tallest label decides where the rows of days begin.
        headerH = std::max(headerH, label->height());
    }

    const double rowsTop = y + headerH + 14;
    const QDate month = m_state->month();
    const QList<int> days = kiosk::dayCells(month, kiosk::firstWeekday(language));
    for (qsizetype i = 0; i < days.size(); ++i) {
        // A 0 is a blank slot. It draws nothing but still uses up its index, which keeps the other
        // days under their weekdays.
        if (days[i] == 0)
            continue;
        const QDate day(month.year(), month.month(), days[i]);
        Cell cell;
        cell.target = Target::day;
        cell.value = days[i];
        // The index gives column and row: 16 is column 2 of row 2, whose top is 2 * 94 = 188 below
        // rowsTop.
        cell.rect = QRectF(column(int(i % 7)), rowsTop + double(i / 7) * (84 + 10), colW, 84);
        cell.allowed = m_bounds.dayAllowed(day);
        cell.selected = m_value && *m_value == day;
        cell.today = day == m_today;
        buildCell(layer, cell, 34, QString::number(days[i]));
        m_cells.append(cell);
    }
    const qsizetype rows = days.size() / 7;
    // Gaps lie between rows only, so five weeks take 5 * 84 + 4 * 10 = 460 below the weekday
    // labels and their gap of 14.
    return headerH + 14 + rows * 84 + (rows - 1) * 10;
}

double KioskCalendarItem::buildGrid(QQuickItem *layer, double x, double y, double w)
{
    const bool months = m_state->view() == kiosk::CalendarView::months;
    const int cols = months ? 3 : 4;
    const int rows = months ? 4 : 5;
    // Cells stretch to fill the fixed body: four rows of months are (602 - 42) / 4 = 140 high,
    // five rows of years (602 - 56) / 5 = 109.2.
    const double cellH = (kGridBody - (rows - 1) * 14) / rows;
    const double colW = std::max(0.0, (w - (cols - 1) * 14) / cols);
    const bool rtl = m_ctx.rtl();
    const int year = m_state->month().year();
    const QStringList names = months ? kiosk::monthNames(m_ctx.language()) : QStringList();
    for (int i = 0; i < rows * cols; ++i) {
        // Mirrors the columns within a row for right-to-left languages; rows still run from top to
        // bottom.
        const int col = rtl ? cols - 1 - i % cols : i % cols;
        Cell cell;
        cell.rect = QRectF(x + col * (colW + 14), y + (i / cols) * (cellH + 14), colW, cellH);
        QString label;
        if (months) {
            cell.target = Target::month;
            cell.value = i + 1;
            cell.allowed = m_bounds.monthAllowed(year, cell.value);
            // The year has to match too, or the picked month would appear selected in every year.
            cell.selected = m_value && m_value->year() == year && m_value->month() == cell.value;
            label = names.value(i);
        } else {
            cell.target = Target::year;
            // A page shows 20 consecutive years, starting at yearPage().
            cell.value = m_state->yearPage() + i;
            cell.allowed = m_bounds.yearAllowed(cell.value);
            cell.selected = m_value && m_value->year() == cell.value;
            label = QString::number(cell.value);
        }
        buildCell(layer, cell, 32, label);
        m_cells.append(cell);
    }
    return kGridBody;
}

void KioskCalendarItem::buildCell(QQuickItem *layer, const Cell &cell, double textSize, const QString &label)
{
    auto *box = new KBoxItem(layer);
    box->setPosition(cell.rect.topLeft());
    box->setSize(cell.rect.size());
    box->setRadius(cell.rect.height() / 2);
    KioskCtx::StyleArgs args;
    args.tabular = true;
    if (cell.selected) {
        box->setFill(m_ctx.accent());
        args.weight = 700;
        args.color = luminance(m_ctx.accent()) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    } else {
        args.weight = 500;
        args.color = m_ctx.text();
        // The ring marks today among the days; when today is also the selected day, the accent
        // fill stands alone.
        if (cell.today && cell.target == Target::day) {
            box->setRingWidth(3);
            box->setRingColor(m_ctx.accent());
        }
    }
    // The floor of 1 matters because oneLine takes 0 as no limit, which would let the text of a
    // very narrow cell run free.
    KTextItem *text = oneLine(box, m_ctx.style(textSize, args), label, std::max(1.0, cell.rect.width() - 8));
    text->setMirrored(m_ctx.rtl());
    // The text is a child of the box, so the slot starts at the box's own origin and not at the
    // cell's position in the layer.
    centreIn(text, QRectF(QPointF(0, 0), cell.rect.size()));
    addTap(box, cell);
}

// The remainder is taken twice because % keeps the sign in C++: a minute of -5 becomes 55, and 60
// becomes 0.
KioskTimePickerItem::KioskTimePickerItem(QQuickItem *parent, const KioskCtx &ctx, int hour, int minute,
                                         OnChanged onChanged, const QRectF &area)
    : QQuickItem(parent), m_hour(kiosk::stepHour(hour, 0)), m_minute(((minute % 60) + 60) % 60),
      m_onChanged(std::move(onChanged))
{
    setPosition(area.topLeft());
    const double w = std::max(0.0, area.width());
    setWidth(w);

    KioskCtx::StyleArgs labelArgs;
    labelArgs.color = ctx.muted();
    labelArgs.weight = 600;
    KioskCtx::StyleArgs valueArgs;
    valueArgs.weight = 700;
    valueArgs.tabular = true;

    // Measured first, so that the row can be centred.
    constexpr double kButton = 92, kSlot = 120, kStepperW = kButton + kSlot + kButton;
    const kiosk::KioskTextStyle valueStyle = ctx.style(56, valueArgs);
    const kiosk::TextMeasure colon = kiosk::measureKioskText(QStringLiteral(":"), valueStyle, false, 1, false, qInf());
    const double colonW = 16 + std::ceil(colon.widest) + 16;
    // Measured on a digit instead of the translated labels, so both steppers get the same label
    // height.
    const double labelH =
        kiosk::measureKioskText(QStringLiteral("0"), ctx.style(24, labelArgs), false, 1, false, qInf()).height;
    const double stepperH = labelH + 12 + kButton;
    // The row is as high as its tallest part: the clock icon, a stepper, or the colon with the 30
    // by which it is pushed down.
    const double contentH = std::max({44.0, stepperH, 30 + colon.height});
    const double contentW = 44 + 28 + kStepperW + colonW + kStepperW;
    const double h = 22 + contentH + 22;
    setHeight(h);
    setImplicitHeight(h);
    frameBox(this, ctx, QSizeF(w, h));

    const double top = 22;
    double x = (w - contentW) / 2;
    KIconItem *clock = strokedIcon(this, QStringLiteral("clock"), 44, ctx.accent());
    clock->setPosition(QPointF(x, top + (contentH - 44) / 2));
    x += 44 + 28;

    QPointer<KioskTimePickerItem> self(this);
    // Draws one stepper at the current x and then moves x past it, so the order of the calls below
    // sets the layout: hour, colon, minute, from left to right in every language.
    auto stepper = [&](bool isHour) {
        const double y = top + (contentH - stepperH) / 2;
        const QString key = isHour ? QStringLiteral("date.hour") : QStringLiteral("date.minute");
        KTextItem *label = oneLine(this, ctx.style(24, labelArgs), ctx.strings().t(key), kStepperW);
        centreIn(label, QRectF(x, y, kStepperW, labelH));
        const double rowY = y + labelH + 12;
        for (const int step : {-1, 1}) {
            // Minus stands at x and plus at x + 212, with the value's slot of 120 between them.
            Button button{isHour, step, QRectF(step < 0 ? x : x + kButton + kSlot, rowY, kButton, kButton)};
            KBoxItem *circle =
                roundButton(this, ctx, kButton, step < 0 ? QStringLiteral("minus") : QStringLiteral("plus"), 40);
            circle->setPosition(button.rect.topLeft());
            auto *tap = new KTapItem(circle);
            tap->setSize(circle->size());
            tap->setZ(10);
            // The button is a local of this loop and is captured by value; the guarded pointer
            // covers a tap that arrives after the picker is gone.
            tap->setOnTap([self, button] {
                if (self)
                    self->tap(button);
            });
            m_buttons.append(button);
        }
        KTextItem *value = oneLine(this, valueStyle, isHour ? hourText() : minuteText(), kSlot);
        centreIn(value, QRectF(x + kButton, rowY, kSlot, kButton));
        x += kStepperW;
    };
    stepper(true);
    KTextItem *separator = oneLine(this, valueStyle, QStringLiteral(":"), 0);
    // The colon is centred as a block with 30 of space above it, which brings it down towards the
    // digits below the labels. With contentH 140 and a colon 68 high, it starts 21 + 30 = 51 below
    // the top of the row.
    separator->setPosition(QPointF(x + 16, top + (contentH - 30 - colon.height) / 2 + 30));
    x += colonW;
    stepper(false);
}

QString KioskTimePickerItem::hourText() const
{
    return two(m_hour);
}

QString KioskTimePickerItem::minuteText() const
{
    return two(m_minute);
}

// Steps one part and passes the other on unchanged, so a minute step never carries into the hour.
// The members keep their values; the new time goes to the callback alone.
void KioskTimePickerItem::tap(const Button &button)
{
    if (!m_onChanged)
        return;
    // Copied first, since the host may replace this picker from within the call.
    const OnChanged onChanged = m_onChanged;
    if (button.hour)
        onChanged(kiosk::stepHour(m_hour, button.step), m_minute);
    else
        onChanged(m_hour, kiosk::stepMinute(m_minute, button.step));
}

} // namespace kioskscreens
