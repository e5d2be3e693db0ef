// The calendar and the time picker on the canvas, offscreen: days outside the bounds dimmed and inert, the
// arrows stopping at the bounds, weeks from the language's first day, the title's years and months grids,
// Arabic mirrored, the selected and today cells drawn, and the time steppers wrapping without carrying.
#include <QtTest>

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/clock.h"
#include "fakes/testsupport.h"
#include "kioskscreens/kioskcalendaritem.h"
#include "kioskscreens/kioskinputstate.h"
#include "kioskscreens/ktextitem.h"

using namespace kioskscreens;
using Target = KioskCalendarItem::Target;

namespace {

// Builds a context from a design with just three colours, so the pixel checks know what to expect:
// white where nothing is filled, the given accent elsewhere.
KioskCtx ctxOf(const QString &language, const QString &accent = QStringLiteral("#0000ff"))
{
    KioskCtx::Inputs in;
    in.design = OrderedJson::parse(
        QStringLiteral("{\"colors\":{\"text\":\"#000000\",\"surface\":\"#ffffff\",\"accent\":\"%1\"}}")
            .arg(accent)
            .toStdString());
    in.language = language;
    return KioskCtx(in);
}

// The drawn box of a cell: the one the calendar's layer shows at the cell's middle.
QQuickItem *boxOf(KioskCalendarItem *calendar, const KioskCalendarItem::Cell &cell)
{
    // The same coordinates serve both lookups, which holds as long as the layer sits at the
    // calendar's origin. childAt sees visible children only, and the result is null where nothing
    // is drawn.
    QQuickItem *layer = calendar->childAt(cell.rect.center().x(), cell.rect.center().y());
    return layer ? layer->childAt(cell.rect.center().x(), cell.rect.center().y()) : nullptr;
}

} // namespace

// The host as the kiosk has it: the picked day becomes the value and the calendar is rebuilt with it from
// the kept state.
class CalendarHost {
public:
    CalendarHost(QQuickWindow *window, KioskCtx ctx, kiosk::CalendarBounds bounds, std::optional<QDate> value = {})
        : m_window(window), m_ctx(std::move(ctx)), m_bounds(bounds), value(value)
    {
        // Runs in the body, when the value and the kept states, declared further down, have been
        // initialised too.
        build();
    }
    ~CalendarHost() { delete m_item; }

    void build()
    {
        // A pick calls build() from inside the old calendar's own callback, so deleting that item
        // here would destroy it while its code still runs. It is hidden at once because it stays
        // in the window until the deferred delete, where it could be drawn or clicked.
        if (m_item) {
            m_item->setVisible(false);
            m_item->deleteLater();
        }
        // The key is the same on each rebuild, so the new calendar gets the state of the old one
        // and stays on its month and view. The store belongs to this host, so two hosts do not
        // share a month.
        auto state = m_states.calendar(inputStateKey(QStringLiteral("d1"), m_ctx.language()), value, m_bounds);
        m_item = new KioskCalendarItem(
            m_window->contentItem(), m_ctx, state, value, m_bounds,
            [this](const QDate &day) {
                ++picks;
                value = day;
                build();
            },
            QRectF(40, 20, 900, 0));
    }

    // Looks a cell up by what it stands for, not by where it is. The arrows and the title are
    // found with value 0; days, months and years with their number. The cell is returned as a
    // copy, so it outlives a rebuild, though its rect then describes the replaced calendar.
    std::optional<KioskCalendarItem::Cell> find(Target target, int value = 0) const
    {
        for (const KioskCalendarItem::Cell &cell : m_item->cells())
            if (cell.target == target && cell.value == value)
                return cell;
        return std::nullopt;
    }

    // Clicks the middle of a cell through the window, as a visitor would. True means only that the
    // cell exists: a tap on an inert day returns true as well, so callers check the picks, the
    // value or the state afterwards.
    bool tap(Target target, int value = 0)
    {
        const auto cell = find(target, value);
        if (!cell)
            return false;
        // Cell rects are in the calendar's coordinates and the calendar stands at (40, 20), hence
        // the mapping.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, m_item->mapToScene(cell->rect.center()).toPoint());
        // Deferred deletes otherwise wait for an event loop to take over again; sending them here
        // removes the replaced calendar before the next step.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return true;
    }

    KioskCalendarItem *item() const { return m_item; }
    QString title() const { return m_item->title(); }

private:
    QQuickWindow *m_window;
    KioskCtx m_ctx;
    kiosk::CalendarBounds m_bounds;
    KioskInputStates m_states;
    // Turns null by itself if the item is destroyed elsewhere, which keeps the delete in the
    // destructor harmless.
    QPointer<KioskCalendarItem> m_item;

public:
    std::optional<QDate> value;
    // Counts the callbacks, which tells a tap that picked nothing from one that picked the same
    // day again.
    int picks = 0;
};

// One window and one fixed clock serve all the tests. Each test makes its own hosts, whose
// destructors take their calendars off the window again.
class TestKioskCalendarItem : public QObject {
    Q_OBJECT

    std::unique_ptr<QQuickWindow> m_window;
    // Fixes today at 15 January 2026: the cell that gets the ring, and the month a calendar
    // without a value opens on if the bounds allow it.
    TestClock m_clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0))};

    QImage shot() { return m_window->grabWindow(); }

private Q_SLOTS:
    void initTestCase()
    {
        Clock::setInstance(&m_clock);
        m_window = std::make_unique<QQuickWindow>();
        // Green is none of the colours compared later, so a spot left unpainted cannot pass for
        // the white surface or an accent.
        m_window->setColor(QColor(0, 128, 0));
        m_window->resize(1000, 1000);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanupTestCase() { Clock::setInstance(nullptr); }

    void daysWithinBounds()
    {
        // No value is given, so the calendar opens on today's month. December lies wholly before
        // 10 January, which stops the back arrow; February has five days in bounds, which keeps
        // the forward arrow open.
        CalendarHost host(m_window.get(), ctxOf("en"), {QDate(2026, 1, 10), QDate(2026, 2, 5)});
        QCOMPARE(host.item()->state().month(), QDate(2026, 1, 1));
        QVERIFY(!host.find(Target::back)->allowed);
        QVERIFY(host.find(Target::forward)->allowed);
        // Before the earliest day: dimmed, and a tap picks nothing.
        QVERIFY(!host.find(Target::day, 9)->allowed);
        QCOMPARE(boxOf(host.item(), *host.find(Target::day, 9))->opacity(), 0.25);
        QVERIFY(host.tap(Target::day, 9));
        QCOMPARE(host.picks, 0);
        QVERIFY(host.tap(Target::back));
        QCOMPARE(host.item()->state().month(), QDate(2026, 1, 1));
        // The earliest day itself is allowed; the calendar stays on its month with the pick selected.
        QVERIFY(host.tap(Target::day, 10));
        QCOMPARE(host.value, QDate(2026, 1, 10));
        QVERIFY(host.find(Target::day, 10)->selected);
        QVERIFY(host.find(Target::day, 15)->today);
        // Into February, where the forward arrow stops and the days after the latest are inert.
        QVERIFY(host.tap(Target::forward));
        QCOMPARE(host.item()->state().month(), QDate(2026, 2, 1));
        QVERIFY(!host.find(Target::forward)->allowed);
        QVERIFY(host.tap(Target::forward));
        QCOMPARE(host.item()->state().month(), QDate(2026, 2, 1));
        QVERIFY(host.tap(Target::day, 6));
        // Still the one pick of 10 January: 6 February is a day too late, while the latest day,
        // the 5th, can be picked.
        QCOMPARE(host.picks, 1);
        QVERIFY(host.tap(Target::day, 5));
        QCOMPARE(host.value, QDate(2026, 2, 5));
    }

    void weekStartsOnTheLanguagesDay_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("column"); // of 1 September 2024, a Sunday
        QTest::newRow("English weeks start on Sunday") << "en" << 0;
        QTest::newRow("German weeks start on Monday: six empty cells first") << "de" << 6;
    }
    void weekStartsOnTheLanguagesDay()
    {
        QFETCH(QString, language);
        CalendarHost host(m_window.get(), ctxOf(language), {}, QDate(2024, 9, 20));
        const KioskCalendarItem::Cell first = *host.find(Target::day, 1);
        const KioskCalendarItem::Cell second = *host.find(Target::day, 2);
        // The column width is measured between the 2nd and the 3rd because they share a row in
        // both languages. In German the 1st ends its row in column 6 and the 2nd starts the next
        // one in column 0.
        const double step = host.find(Target::day, 3)->rect.left() - second.rect.left();
        // 28 is the padding at the calendar's left edge; rounding absorbs fractional cell widths.
        QTEST(int(std::lround((first.rect.left() - 28) / step)), "column");
        // Every month shows six week rows: a four-week February as tall as September.
        const double height = host.item()->height();
        // February 2026 starts on a Sunday and has 28 days: four rows in English, five in German.
        // September 2024 needs five and six, yet the heights must agree.
        CalendarHost february(m_window.get(), ctxOf(language), {}, QDate(2026, 2, 1));
        QCOMPARE(february.item()->height(), height);
        // Six rows of 84 with five gaps of 10 between them, plus the fixed parts: 783 in all.
        QCOMPARE(height, 28 + 96 + 24 + 39 + 14 + 6 * 84 + 5 * 10 + 28);
    }

    void titleOpensYearsAndMonths()
    {
        CalendarHost march(m_window.get(), ctxOf("en"), {}, QDate(2031, 3, 10));
        QCOMPARE(march.title(), QStringLiteral("March 2031"));
        QVERIFY(march.tap(Target::title));
        QCOMPARE(march.title(), QString::fromUtf8("2020 – 2039"));
        QCOMPARE(march.item()->state().view(), kiosk::CalendarView::years);
        QVERIFY(march.find(Target::year, 2031)->selected);
        // A second tap on the title closes the grid without a choice, back on the month shown
        // before.
        QVERIFY(march.tap(Target::title));
        QCOMPARE(march.title(), QStringLiteral("March 2031"));

        // Opens on the earliest month; the months before it in that year are inert.
        CalendarHost later(m_window.get(), ctxOf("en"), {QDate(2026, 4, 10), std::nullopt});
        QCOMPARE(later.title(), QStringLiteral("April 2026"));
        QVERIFY(later.tap(Target::title));
        QVERIFY(!later.find(Target::year, 2025)->allowed);
        QVERIFY(later.tap(Target::year, 2026));
        QCOMPARE(later.item()->state().view(), kiosk::CalendarView::months);
        QCOMPARE(later.title(), QStringLiteral("2026"));
        // Among the months the arrows move by years, and 2025 lies wholly before the bound.
        QVERIFY(!later.find(Target::back)->allowed);
        // March is inert, so the view must stay on the months; April is open because part of it is
        // within the bounds.
        QVERIFY(later.tap(Target::month, 3));
        QCOMPARE(later.item()->state().view(), kiosk::CalendarView::months);
        QVERIFY(later.tap(Target::month, 4));
        QCOMPARE(later.title(), QStringLiteral("April 2026"));
        // Grids keep within their 602 px body.
        QVERIFY(later.tap(Target::title));
        QCOMPARE(later.item()->height(), 28 + 96 + 24 + 602 + 28);
        const auto last = later.find(Target::year, 2039);
        QVERIFY(qAbs(last->rect.bottom() - (28 + 96 + 24 + 602)) < 0.01);
        QVERIFY(last->rect.right() <= later.item()->width() - 28 + 0.01);
    }

    void arabicIsMirrored()
    {
        CalendarHost host(m_window.get(), ctxOf("ar"), {});
        const double width = host.item()->width();
        QVERIFY(host.find(Target::back)->rect.left() > width / 2);
        QVERIFY(host.find(Target::forward)->rect.right() < width / 2);
        // Day 1 stands right of day 2, or a row above it if a new week begins between them.
        QVERIFY(host.find(Target::day, 1)->rect.left() > host.find(Target::day, 2)->rect.left() ||
                host.find(Target::day, 1)->rect.top() < host.find(Target::day, 2)->rect.top());
        // Arabic month names with Latin digits.
        QVERIFY(host.title().contains(QStringLiteral("2026")));
        // The letters yeh and noon, which occur in the Arabic names of January; either one is
        // enough.
        QVERIFY(host.title().contains(QChar(0x064A)) || host.title().contains(QChar(0x0646)));
    }

    void selectedAndTodayCells_data()
    {
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QColor>("ink");
        QTest::newRow("a light accent takes black text") << "#ffff00" << QColor(Qt::black);
        QTest::newRow("a dark accent takes white text") << "#0000ff" << QColor(Qt::white);
    }
    void selectedAndTodayCells()
    {
        QFETCH(QString, accent);
        QFETCH(QColor, ink);
        CalendarHost host(m_window.get(), ctxOf("en", accent), {}, QDate(2026, 1, 20));
        const auto selected = host.find(Target::day, 20);
        QQuickItem *box = boxOf(host.item(), *selected);
        QVERIFY(box);
        auto *label = box->findChild<KTextItem *>();
        QVERIFY(label);
        QCOMPARE(label->color(), ink);
        // Off the middle, so the sample meets the fill and not the digits, and still inside: 30 is
        // less than half the row height of 84.
        const QPoint inside = host.item()->mapToScene(selected->rect.center() + QPointF(-20, -30)).toPoint();
        // Grabs again on each try until the fill is on screen. The checks below can then read
        // their pixels at once.
        QTRY_VERIFY(colourNear(shot().pixel(inside), QColor(accent), 10));
        keepImage(shot(), QStringLiteral("kiosk-calendar-") + QString(QTest::currentDataTag()).left(7));
        // Today (15 January) has an accent ring round an unfilled cell.
        const auto today = host.find(Target::day, 15);
        const QPointF mid = today->rect.center();
        // One pixel below the top edge lies on the ring. The wide tolerance of 60 allows for a
        // thin line blended with its surroundings.
        QVERIFY(colourNear(shot().pixel(host.item()->mapToScene(QPointF(mid.x(), today->rect.top() + 1)).toPoint()),
                           QColor(accent), 60));
        QVERIFY(colourNear(shot().pixel(host.item()->mapToScene(mid + QPointF(-20, -30)).toPoint()), Qt::white, 10));
    }

    void timeStepsWrap_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<bool>("onHour");
        // The direction of one press: an hour moves by one, a minute by five.
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("shown");
        QTest::newRow("hour plus wraps midnight") << 23 << 55 << true << 1 << "00:55";
        QTest::newRow("minute plus wraps without carrying") << 23 << 55 << false << 1 << "23:00";
        QTest::newRow("hour minus wraps back") << 0 << 7 << true << -1 << "23:07";
        QTest::newRow("minute plus snaps to the next five") << 0 << 7 << false << 1 << "00:10";
        // The results fit rounding down to a five before stepping: 7 becomes 5, then 10 with plus
        // or 0 with minus.
        QTest::newRow("minute minus snaps down") << 0 << 7 << false << -1 << "00:00";
        QTest::newRow("minute minus wraps below zero") << 10 << 0 << false << -1 << "10:55";
    }
    void timeStepsWrap()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(bool, onHour);
        QFETCH(int, step);
        int calls = 0;
        std::unique_ptr<KioskTimePickerItem> picker;
        // Unlike the calendar's host, the callback only records the new time. The picker is
        // replaced after the click has returned, so it is not destroyed inside its own handler.
        auto build = [&](int h, int m) {
            picker = std::make_unique<KioskTimePickerItem>(
                m_window->contentItem(), ctxOf("ar"), h, m,
                [&](int nh, int nm) {
                    ++calls;
                    hour = nh;
                    minute = nm;
                },
                QRectF(0, 100, 1000, 0));
        };
        build(hour, minute);
        // Left to right also in Arabic: minus before plus, hours before minutes.
        const QList<KioskTimePickerItem::Button> &buttons = picker->buttons();
        QCOMPARE(buttons.size(), 4);
        QVERIFY(buttons[0].hour && buttons[0].step < 0 && buttons[1].rect.left() > buttons[0].rect.left());
        QVERIFY(!buttons[2].hour && buttons[2].rect.left() > buttons[1].rect.left());
        for (const KioskTimePickerItem::Button &button : buttons)
            if (button.hour == onHour && button.step == step)
                QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                                  picker->mapToScene(button.rect.center()).toPoint());
        // Exactly one button may match the row and it may report once; no match or a double report
        // fails here.
        QCOMPARE(calls, 1);
        build(hour, minute);
        keepImage(m_window->grabWindow(), QStringLiteral("kiosk-timepicker"));
        QTEST(picker->hourText() + QLatin1Char(':') + picker->minuteText(), "shown");
    }
};

QTEST_MAIN(TestKioskCalendarItem)
#include "tst_kioskcalendaritem.moc"
