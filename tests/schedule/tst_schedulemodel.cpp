/*
 * Checks how a schedule decides what is shown at a moment, what comes next, when windows start and
 * end, and how rotating items become a timed playlist. Small builders make the JSON items, at()
 * makes local times, and describe() turns a choice into text that a table row can state. Qt calls
 * a _data() method first and then the method of the same name once for each row. Expected times
 * rely on the time zone that initTestCase() sets before the first row is built, so no time may be
 * created earlier, for instance in a static object.
 */
#include <QtTest>

#include <ctime>

#include "base/jsontext.h"
#include "schedule/schedulemodel.h"

using Json = nlohmann::ordered_json;

// Allows Json as a column type in addColumn() and QFETCH(). It specialises a Qt template, so it
// has to stay outside the unnamed namespace and ahead of the first use.
Q_DECLARE_METATYPE(Json)

namespace {

// Local time in Europe/Berlin (set in initTestCase): one hour ahead of UTC in winter.
QDateTime at(int day, int hour, int minute = 0, int second = 0, int month = 1)
{
    // The day comes first and the month last: at(28, 10, 0, 0, 3) is the 28th of March at 10:00.
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second));
}

Json window(const char *start, const char *end)
{
    // A braced list whose elements are all pairs starting with a text becomes a JSON object; other
    // lists become arrays. The builders and rows rely on this rule throughout.
    return Json{{"startTime", start}, {"endTime", end}};
}

Json dates(const char *start, const char *end)
{
    return Json{{"startDate", start}, {"endDate", end}};
}

// An item of type 1, ruled by weekday and time of day. No ranges means all day. For days, {4}
// makes a list holding 4, while {} makes null, which counts as every day just as an empty list
// does.
Json weekly(const char *id, Json days, Json ranges = Json::array())
{
    return Json{{"scheduleItemId", id},
                {"title", id},
                {"activeScheduleType", 1},
                {"objectType", "web_page"},
                {"assignedObject", {{"name", id}}},
                {"activeDays", std::move(days)},
                {"timeRanges", std::move(ranges)}};
}

// An item of type 2, ruled by date ranges. With an empty dateRanges it is never active; ranges, if
// given, narrow it further to times of day.
Json dated(const char *id, Json dateRanges, Json ranges = Json::array())
{
    return Json{{"scheduleItemId", id},
                {"title", id},
                {"activeScheduleType", 2},
                {"objectType", "web_page"},
                {"assignedObject", {{"name", id}}},
                {"dateRanges", std::move(dateRanges)},
                {"timeRanges", std::move(ranges)}};
}

// Has no activeScheduleType at all: an absent type counts as type 0, the rotation.
Json rotating(const char *id)
{
    return Json{{"scheduleItemId", id}, {"title", id}, {"objectType", "web_page"}, {"assignedObject", Json::object()}};
}

Json schedule(Json items)
{
    return Json{{"scheduleId", 7}, {"name", "Lobby"}, {"scheduleItems", std::move(items)}};
}

// "A", "rotation D,E", "nothing" or "empty".
QString describe(const ScheduleChoice &choice)
{
    switch (choice.kind) {
    case ScheduleChoice::Kind::empty:
        return QStringLiteral("empty");
    case ScheduleChoice::Kind::nothing:
        return QStringLiteral("nothing");
    case ScheduleChoice::Kind::item:
        // Relies on the rule that a choice of kind item has its item set; reading an empty
        // optional would be undefined.
        return readString(*choice.item, "scheduleItemId");
    case ScheduleChoice::Kind::rotation: {
        QStringList ids;
        for (const Json &item : choice.type0Items)
            ids << readString(item, "scheduleItemId");
        return QStringLiteral("rotation ") + ids.join(u',');
    }
    }
    return {};
}

// Returns a copy of the first item with this id. The map must have a scheduleItems key, since
// reading a missing key of a const Json is not allowed.
std::optional<Json> itemWithId(const Json &scheduleMap, const QString &id)
{
    for (const Json &item : scheduleMap["scheduleItems"]) {
        if (readString(item, "scheduleItemId") == id)
            return item;
    }
    return std::nullopt;
}

} // namespace

class TestScheduleModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A zone with summer time and an offset, so that designated and local bounds differ.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library take over the new TZ value; local times could otherwise still be
        // worked out in the zone it read before.
        tzset();
    }

    // A window includes its start and excludes its end. If the start is later than the end, it
    // holds the times from the start on and those before the end.
    void timeWindows_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QDateTime>("t");
        QTest::addColumn<bool>("inside");

        QTest::newRow("across midnight: late evening") << "22:00"
                                                       << "02:00" << at(15, 23, 30) << true;
        // In seconds of the day, 01:00 is 3600, below the end at 7200, so it is inside although it
        // lies far before the start at 79200.
        QTest::newRow("across midnight: early morning") << "22:00"
                                                        << "02:00" << at(15, 1, 0) << true;
        QTest::newRow("across midnight: the end is out") << "22:00"
                                                         << "02:00" << at(15, 2, 0, 0) << false;
        QTest::newRow("across midnight: just before the start") << "22:00"
                                                                << "02:00" << at(15, 21, 59, 59) << false;
        // No time is both at or after 08:00 and before 08:00; equal bounds do not stand for a full
        // day.
        QTest::newRow("equal bounds hold no time") << "08:00"
                                                   << "08:00" << at(15, 8, 0) << false;
        QTest::newRow("the start is in") << "08:00"
                                         << "17:00" << at(15, 8, 0, 0) << true;
        QTest::newRow("the last second is in") << "08:00"
                                               << "17:00" << at(15, 16, 59, 59) << true;
        QTest::newRow("the end is out") << "08:00"
                                        << "17:00" << at(15, 17, 0, 0) << false;
        // 9:5 is 32700 seconds and 9:6 is 32760; the checked time, 32730, lies between them. A
        // comparison of the texts would not do.
        QTest::newRow("fields are numbers: 9:5 is 09:05") << "9:5"
                                                          << "9:6" << at(15, 9, 5, 30) << true;
        QTest::newRow("a seconds field counts") << "10:00:30"
                                                << "11:00" << at(15, 10, 0, 29) << false;
        QTest::newRow("fields past the seconds are ignored") << "10:00:00:99"
                                                             << "11:00" << at(15, 10, 0) << true;
        // 24:00 counts as 86400 seconds, one more than the day's last second, 86399. A window
        // ending at 00:00 would be read as one across midnight instead.
        QTest::newRow("a window up to 24:00 runs to midnight") << "20:00"
                                                               << "24:00" << at(15, 23, 59, 59) << true;
    }
    void timeWindows()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QDateTime, t);
        QFETCH(bool, inside);
        QString error;
        QCOMPARE(ScheduleModel::isWithinTimeRange(t, start, end, &error), inside);
        // An empty error proves that a false result comes from the time lying outside and not from
        // a text that failed to parse.
        QCOMPARE(error, QString());
    }

    void malformedTimesAreErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("one field") << "9";
        QTest::newRow("not a number") << "nine:00";
        QTest::newRow("empty") << "";
    }
    void malformedTimesAreErrors()
    {
        QFETCH(QString, text);
        QString error;
        QCOMPARE(ScheduleModel::parseTimeOfDaySeconds(text, &error), std::nullopt);
        // The message ends with the text as given, so for the empty row it stops right after the
        // colon and blank.
        QCOMPARE(error, QStringLiteral("Invalid time format: ") + text);
        // A bad bound makes the window hold nothing. The error pointer is left out here, so it has
        // to be optional.
        QVERIFY(!ScheduleModel::isWithinTimeRange(at(15, 10), text, QStringLiteral("11:00")));
        QCOMPARE(ScheduleModel::parseUtcTimeString(text, at(15, 10)), std::nullopt);
    }

    // The zone is one hour ahead of UTC in winter, so 09:00Z is 10:00 here. With an offset of
    // +02:00, 12:00 is 10:00 UTC and thus 11:00 here.
    void serverDatesAreInstants_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("local");

        QTest::newRow("a Z time is UTC") << "2026-01-15T09:00:00Z" << at(15, 10);
        QTest::newRow("an offset names the instant") << "2026-01-15T12:00:00+02:00" << at(15, 11);
        QTest::newRow("no designator is local time") << "2026-01-15T09:00:00" << at(15, 9);
        // A date range from one plain date to the next therefore covers exactly the first day in
        // local time, which the rows of choice_data() build on.
        QTest::newRow("a date alone is local midnight") << "2026-01-15" << at(15, 0);
        QTest::newRow("fractions of a second") << "2026-01-15T09:00:00.250Z" << at(15, 10).addMSecs(250);
        QTest::newRow("a blank instead of T") << "2026-01-15 09:00:00" << at(15, 9);
        QTest::newRow("summer time: two hours ahead") << "2026-07-01T10:00:00Z" << at(1, 12, 0, 0, 7);
    }
    void serverDatesAreInstants()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, local);
        const std::optional<QDateTime> parsed = ScheduleModel::parseServerDateTime(text);
        // QVERIFY leaves the method on failure, so the lines below never read an empty result.
        QVERIFY(parsed);
        QCOMPARE(parsed->toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
        // Checked apart from the instant, because two QDateTime values of different time specs can
        // name the same instant.
        QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
        QString error;
        QCOMPARE(ScheduleModel::parseServerDateTime(QStringLiteral("soon"), &error), std::nullopt);
        QCOMPARE(error, QStringLiteral("Invalid date format: soon"));
    }

    // Days run from 0 for Sunday to 6 for Saturday. QDate::dayOfWeek() counts from 1 for Monday to
    // 7 for Sunday, so its result does not fit these lists as it is.
    void activeDays_data()
    {
        QTest::addColumn<Json>("days");
        QTest::addColumn<QDateTime>("day");
        QTest::addColumn<bool>("active");

        // 2026-01-11 is a Sunday, 2026-01-15 a Thursday.
        QTest::newRow("0 is Sunday") << Json{0} << at(11, 12) << true;
        QTest::newRow("0 is not Monday") << Json{0} << at(12, 12) << false;
        QTest::newRow("6 is Saturday") << Json{6} << at(17, 12) << true;
        // 7 is Qt's own number for Sunday; the row makes sure that it does not slip through
        // unconverted.
        QTest::newRow("7 matches no day, not even Sunday") << Json{7} << at(11, 12) << false;
        // The outer braces make the list and the inner ones the map, giving one entry with
        // dayOfWeek 4, a Thursday.
        QTest::newRow("a map entry with dayOfWeek") << Json{{{"dayOfWeek", 4}}} << at(15, 12) << true;
        QTest::newRow("texts match no day") << Json{"4", "Thursday"} << at(15, 12) << false;
        QTest::newRow("an empty list is every day") << Json::array() << at(15, 12) << true;
        QTest::newRow("absent is every day") << Json() << at(15, 12) << true;
        // Only null or an empty list means every day. A text in place of the list blocks every
        // day, even if it spells out the right numbers.
        QTest::newRow("a value that is no list matches nothing") << Json("1,2,3,4,5") << at(15, 12) << false;
    }
    void activeDays()
    {
        QFETCH(Json, days);
        QFETCH(QDateTime, day);
        QFETCH(bool, active);
        QCOMPARE(ScheduleModel::isActiveDay(weekly("W", days), day), active);
        // With no time ranges the item is active all day, so the full check has to agree with the
        // day check.
        QCOMPARE(ScheduleModel::isType1ItemActive(weekly("W", days), day), active);
        // The rotation has no day rule.
        Json rotation = weekly("R", days);
        // Type 0 skips the day list, so the check holds even in rows whose days exclude the given
        // day.
        rotation["activeScheduleType"] = 0;
        QVERIFY(ScheduleModel::isActiveDay(rotation, day));
    }

    // Moments of small schedules and what a check chooses then.
    void choice_data()
    {
        QTest::addColumn<Json>("items");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("current"); // id of the item shown before the check, "" for none
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("next"); // "" for none

        const Json weekdays = Json{1, 2, 3, 4, 5};
        // A has two windows with B's between them, and the shared bounds at 09:00 and 10:00 leave
        // no gap: at 09:00 A is already out and B already in.
        const Json returning = Json{weekly("A", weekdays, {window("08:00", "09:00"), window("10:00", "11:00")}),
                                    weekly("B", weekdays, Json::array({window("09:00", "10:00")}))};
        // The item shown before the check is never its own next: from A, the next start is B tomorrow.
        QTest::newRow("B follows A at its window start") << returning << at(15, 9) << "A"
                                                         << "B"
                                                         << "B";
        QTest::newRow("A returns after B") << returning << at(15, 10) << "B"
                                           << "A"
                                           << "A";
        QTest::newRow("A's last second") << returning << at(15, 8, 59, 59) << "A"
                                         << "A"
                                         << "B";

        // The weekly item stands between the two rotating ones, so "rotation D,E" shows that the
        // rotation is gathered from the whole list and keeps its order.
        const Json withRotation =
            Json{rotating("D"), weekly("B", weekdays, Json::array({window("09:00", "10:00")})), rotating("E")};
        QTest::newRow("a rotation of every Type 0 item while nothing else is active") << withRotation << at(15, 8) << ""
                                                                                      << "rotation D,E"
                                                                                      << "B";
        // No item was shown before, so none is left out of the search and B may be its own next,
        // with tomorrow's window. D and E are no candidates, since type 0 has no activation time.
        QTest::newRow("a weekly item interrupts the rotation") << withRotation << at(15, 9, 30) << ""
                                                               << "B"
                                                               << "B";

        // Json::array() spells out the list for a single element, where plain braces around one
        // Json value may be taken for a copy of that value.
        const Json gap = Json::array({weekly("B", weekdays, Json::array({window("09:00", "10:00")}))});
        QTest::newRow("an empty period before the window") << gap << at(15, 8) << ""
                                                           << "nothing"
                                                           << "B";
        // B was shown before the check and is left out of the search, which leaves no other item.
        // The gap row above, with nothing shown before, finds B.
        QTest::newRow("the item that just ended is not its own next") << gap << at(15, 10) << "B"
                                                                      << "nothing"
                                                                      << "";
        // "empty" is for a schedule without items; "nothing" means that there are items but none
        // may be shown now.
        QTest::newRow("no items") << Json::array() << at(15, 8) << ""
                                  << "empty"
                                  << "";

        // At noon on the 15th all four could be shown. The order is dated, then weekly, then
        // rotation. Among dated items the position in the list decides: D1 wins although D2's
        // range began a day sooner.
        const Json priorities =
            Json{weekly("W", Json::array()), dated("D1", Json::array({dates("2026-01-15", "2026-01-16")})),
                 dated("D2", Json::array({dates("2026-01-14", "2026-01-17")})), rotating("R")};
        QTest::newRow("the earlier of two dated items, ahead of a weekly one") << priorities << at(15, 12) << ""
                                                                               << "D1"
                                                                               << "";
        QTest::newRow("the weekly item when no dated one holds") << priorities << at(18, 12) << ""
                                                                 << "W"
                                                                 << "";

        // Date ranges exclude both bounds, unlike time windows, which include their start.
        QTest::newRow("a dated range starting now is not yet active")
            << Json::array({dated("D", Json::array({dates("2026-01-15T10:00:00", "2026-01-15T12:00:00")}))})
            << at(15, 10) << ""
            << "nothing"
            << "";
        // The bounds mix two forms: the start is local, while the end at 09:00Z is 10:00 here,
        // exactly the moment checked.
        QTest::newRow("a dated range ending now is no longer active")
            << Json::array({dated("D", Json::array({dates("2026-01-15T08:00:00", "2026-01-15T09:00:00Z")}))})
            << at(15, 10) << ""
            << "nothing"
            << "";
        // 09:59 here is 08:59Z, inside the range. If the Z were ignored, the range would have
        // ended at 09:00 local time and nothing would be chosen.
        QTest::newRow("a Z bound is an instant: 09:00Z is 10:00 here")
            << Json::array({dated("D", Json::array({dates("2026-01-15T08:00:00Z", "2026-01-15T09:00:00Z")}))})
            << at(15, 9, 59) << ""
            << "D"
            << "";
        QTest::newRow("a dated item with time ranges needs both")
            << Json::array({dated("D", Json::array({dates("2026-01-14", "2026-01-17")}),
                                  Json::array({window("12:00", "13:00")}))})
            << at(15, 11) << ""
            << "nothing"
            << "D";
        // The 15th is a Thursday and the list names only Monday, yet the item is chosen:
        // activeDays has no say for dated items.
        Json excluded = dated("D", Json::array({dates("2026-01-14", "2026-01-17")}));
        excluded["activeDays"] = Json{1};
        QTest::newRow("a dated item is active whatever its days say") << Json::array({excluded}) << at(15, 12) << ""
                                                                      << "D"
                                                                      << "";

        // The search for the next item finds the 12:00 window even though no date range could ever
        // make the item active. Being next is thus no promise of being chosen later.
        QTest::newRow("a dated item without ranges is never chosen, but is next")
            << Json::array({dated("D", Json::array(), Json::array({window("12:00", "13:00")}))}) << at(15, 11) << ""
            << "nothing"
            << "D";

        // Only the integers 0, 1 and 2 or an absent type put an item into a group. Type 3 and the
        // text "1" do not, so both items are present but never shown.
        Json other = weekly("X", Json::array());
        other["activeScheduleType"] = 3;
        Json text = weekly("Y", Json::array());
        text["activeScheduleType"] = "1";
        QTest::newRow("items of no group show nothing") << Json{other, text} << at(15, 11) << ""
                                                        << "nothing"
                                                        << "";

        // Both last all Thursday and A comes first in the list. B's activation falls on the moment
        // of the search itself, not after it, so B is not next.
        QTest::newRow("an all-day item whose day began is no future lead")
            << Json{weekly("A", Json{4}), weekly("B", Json{4})} << at(15, 11) << ""
            << "A"
            << "";
        // The search starts when A's window ends at 12:00, and the first activation after that is
        // B's at midnight, the start of Friday.
        QTest::newRow("from the current window's end: the next day's all-day item")
            << Json{weekly("A", Json{4}, Json::array({window("08:00", "12:00")})), weekly("B", Json{5})} << at(15, 11)
            << "A"
            << "A"
            << "B";
    }
    void choice()
    {
        QFETCH(Json, items);
        QFETCH(QDateTime, now);
        QFETCH(QString, current);
        QFETCH(QString, chosen);
        QFETCH(QString, next);

        const ScheduleModel model(schedule(items));
        // The shown item is taken from the model's own schedule, so it matches what the player
        // would pass back from an earlier choice.
        const std::optional<Json> shown = current.isEmpty() ? std::nullopt : itemWithId(model.schedule(), current);
        const ScheduleChoice choice = model.choose(now, shown);
        QCOMPARE(describe(choice), chosen);
        // A missing next item gives a null QString, which compares equal to the empty text in the
        // row.
        QCOMPARE(choice.nextItem ? readString(*choice.nextItem, "scheduleItemId") : QString(), next);
    }

    // A whole week, checked minute by minute as the player would check it: every change of the
    // choice, in order. Weekly windows, one of them across midnight at the week's end; a dated
    // sale with a UTC end; a rotation between them; an item of no group.
    void aWeekOfSchedule()
    {
        // The range begins at local midnight on Tuesday and ends on Wednesday at 11:00 UTC; within
        // it the sale runs only from 09:00 to 17:00.
        Json sale = dated("Sale", Json::array({dates("2026-01-13T00:00:00", "2026-01-14T11:00:00Z")}),
                          Json::array({window("09:00", "17:00")}));
        Json never = weekly("Never", Json::array());
        never["activeScheduleType"] = 5;
        const ScheduleModel model(
            schedule({rotating("D"), sale,
                      weekly("Shift", {1, 2, 3, 4, 5}, {window("08:00", "10:00"), window("16:00", "18:00")}),
                      weekly("Night", {6}, Json::array({window("22:00", "02:00")})), rotating("E"), never}));

        QStringList changes;
        QString last;
        std::optional<Json> shown;
        // Seven days of 1440 minutes make 10080 checks. They start on a Sunday at midnight and
        // stop before the next one, in winter, so each day has 24 hours.
        for (QDateTime t = at(11, 0); t < at(18, 0); t = t.addSecs(60)) {
            const ScheduleChoice choice = model.choose(t, shown);
            const QString now = describe(choice);
            // Each check gets the item chosen by the one before, so an effect of the current item
            // on the choice would show up here.
            shown = choice.item;
            // Only changes are noted. The text starts empty and no choice is described that way,
            // so the first minute is noted too.
            if (now != last)
                changes << t.toString(QStringLiteral("ddd HH:mm ")) + now;
            last = now;
        }
        // On Tuesday the sale cuts Shift's morning window short at 09:00, and Shift returns at
        // 17:00 because its second window runs until 18:00. On Wednesday the sale ends at noon,
        // between Shift's two windows, so the rotation takes over.
        const QStringList expected = {
            "Sun 00:00 rotation D,E",
            "Mon 08:00 Shift",
            "Mon 10:00 rotation D,E",
            "Mon 16:00 Shift",
            "Mon 18:00 rotation D,E",
            "Tue 08:00 Shift",
            "Tue 09:00 Sale",
            "Tue 17:00 Shift",
            "Tue 18:00 rotation D,E",
            // The sale ends at 11:00 UTC, noon here, inside its daily window.
            "Wed 08:00 Shift",
            "Wed 09:00 Sale",
            "Wed 12:00 rotation D,E",
            "Wed 16:00 Shift",
            "Wed 18:00 rotation D,E",
            "Thu 08:00 Shift",
            "Thu 10:00 rotation D,E",
            "Thu 16:00 Shift",
            "Thu 18:00 rotation D,E",
            "Fri 08:00 Shift",
            "Fri 10:00 rotation D,E",
            "Fri 16:00 Shift",
            "Fri 18:00 rotation D,E",
            // The window across midnight counts on the day it is seen: Saturday's early hours
            // and Saturday evening, not Sunday's early hours.
            "Sat 00:00 Night",
            "Sat 02:00 rotation D,E",
            "Sat 22:00 Night",
        };
        QCOMPARE(changes, expected);
    }

    void windowEnds_data()
    {
        QTest::addColumn<Json>("ranges");
        QTest::addColumn<QDateTime>("t");
        QTest::addColumn<QDateTime>("end"); // invalid for none

        QTest::newRow("the end of the window holding t")
            << Json{window("06:00", "07:00"), window("08:00", "17:30:15")} << at(15, 9) << at(15, 17, 30, 15);
        // An all-day item ends with its day: from the 15th at 09:00 the end is 00:00 on the 16th.
        QTest::newRow("without time ranges: the next midnight") << Json::array() << at(15, 9) << at(16, 0);
        // The end is set on the date of t itself: at 23:00 on the 15th, 02:00 becomes 02:00 on the
        // 15th, 21 hours earlier. Callers cannot assume that the result lies after t.
        QTest::newRow("across midnight, before midnight: earlier than t")
            << Json::array({window("22:00", "02:00")}) << at(15, 23) << at(15, 2);
        QTest::newRow("across midnight, after midnight: later today")
            << Json::array({window("22:00", "02:00")}) << at(16, 1) << at(16, 2);
        QTest::newRow("outside every window: none")
            << Json::array({window("06:00", "07:00")}) << at(15, 9) << QDateTime();
        // 24:00 is a full day after the date's midnight, so it moves to 00:00 on the next date.
        QTest::newRow("a window up to 24:00 ends at the next midnight")
            << Json::array({window("20:00", "24:00")}) << at(15, 21) << at(16, 0);
    }
    void windowEnds()
    {
        QFETCH(Json, ranges);
        QFETCH(QDateTime, t);
        QFETCH(QDateTime, end);
        const std::optional<QDateTime> found = ScheduleModel::getCurrentItemEndTime(weekly("W", {}, ranges), t);
        // An invalid QDateTime stands for "none" on both sides, so a row without an end needs no
        // test of its own.
        QCOMPARE(found.value_or(QDateTime()), end);
    }

    // The search covers the day of the start moment and the seven days after it, and gives the
    // first start later than that moment. An all-day item whose day has begun gives the moment
    // itself.
    void nextActivations_data()
    {
        QTest::addColumn<Json>("item");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("activation"); // invalid for none

        QTest::newRow("all day, its day has begun: from itself") << weekly("W", {4}) << at(15, 10) << at(15, 10);
        QTest::newRow("all day on a later day: that day's midnight") << weekly("W", {6}) << at(15, 10) << at(17, 0);
        // The later window is listed first on purpose: the earliest start counts, not the first
        // entry.
        QTest::newRow("the earliest start after from")
            << weekly("W", {}, {window("14:00", "15:00"), window("11:00", "12:00")}) << at(15, 10) << at(15, 11);
        // Only a start later than the moment counts, so 10:00 at 10:00 leads to the next day. This
        // keeps a window that opens just now from being announced as coming.
        QTest::newRow("a start exactly at from is not after it")
            << weekly("W", {}, Json::array({window("10:00", "12:00")})) << at(15, 10) << at(16, 10);
        QTest::newRow("an entry with a start only still starts")
            << weekly("W", {}, Json::array({Json{{"startTime", "12:00"}}})) << at(15, 10) << at(15, 12);
        // Today's start at 09:00 has passed by 10:00, so the same weekday is found again on the
        // 22nd, the last day the search reaches.
        QTest::newRow("a week ahead: next Thursday")
            << weekly("W", {4}, Json::array({window("09:00", "10:00")})) << at(15, 10) << at(22, 9);
        QTest::newRow("no day within eight days: none")
            << weekly("W", {7}, Json::array({window("09:00", "10:00")})) << at(15, 10) << QDateTime();
        // The result is 09:00 on the 17th, although the range begins only with the 18th. A found
        // activation therefore does not mean that isType2ItemActive() holds at that time.
        QTest::newRow("a dated item on a day near its range")
            << dated("D", Json::array({dates("2026-01-18T00:00:00", "2026-01-19T00:00:00")}),
                     Json::array({window("09:00", "10:00")}))
            << at(15, 10) << at(17, 9);
        QTest::newRow("a dated item whose range lies past the search: none")
            << dated("D", Json::array({dates("2026-02-01", "2026-02-02")}), Json::array({window("09:00", "10:00")}))
            << at(15, 10) << QDateTime();
        // Clocks go forward on the night to Sunday the 29th. 24 hours after 10:00 on Saturday it
        // is 11:00 on Sunday, still the right date, and the start is then set to 09:00 local time
        // on it.
        QTest::newRow("exact 24-hour steps across the change to summer time")
            << weekly("W", {0}, Json::array({window("09:00", "10:00")})) << at(28, 10, 0, 0, 3) << at(29, 9, 0, 0, 3);
    }
    void nextActivations()
    {
        QFETCH(Json, item);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, activation);
        QCOMPARE(ScheduleModel::findNextActivationFromTime(item, from).value_or(QDateTime()), activation);
        Json rotation = item;
        // A rotating item fills the time that others leave free, so it has no activation time
        // whatever its days and ranges say.
        rotation["activeScheduleType"] = 0;
        QCOMPARE(ScheduleModel::getNextActivationTime(rotation, from), std::nullopt);
    }

    void timeUntilNext()
    {
        const Json current = weekly("A", {}, Json::array({window("08:00", "12:00")}));
        const Json next = weekly("B", {}, Json::array({window("09:00", "13:00")}));
        // B starts again tomorrow at 09:00 when searched from A's end at noon.
        QCOMPARE(ScheduleModel::calculateTimeUntilNext(next, at(15, 10), current), 23 * 3600 * 1000LL);
        // Without a current item the search starts now, so today's 09:00 counts and the wait is
        // one hour.
        QCOMPARE(ScheduleModel::calculateTimeUntilNext(next, at(15, 8), std::nullopt), 3600 * 1000LL);
        // Day 7 never comes, so there is no activation and the constant is returned in place of a
        // wait.
        QCOMPARE(ScheduleModel::calculateTimeUntilNext(weekly("N", {7}), at(15, 8), std::nullopt),
                 ScheduleModel::kNoNextItemMs);
    }

    void itemDurations_data()
    {
        QTest::addColumn<Json>("item");
        QTest::addColumn<int>("seconds");

        // The middle entry has no duration and counts as 10: 5 + 10 + 20 gives 35.
        const Json entries = Json{{{"durationSeconds", 5}}, Json::object(), {{"durationSeconds", 20}}};
        QTest::newRow("a playlist sums its entries, 10 for one without")
            << Json{{"objectType", "playlist"}, {"assignedObject", {{"playlistItems", entries}}}} << 35;
        // An empty list gives the default of 10 and not a sum of 0.
        QTest::newRow("an empty playlist lasts 10")
            << Json{{"objectType", "playlist"}, {"assignedObject", {{"playlistItems", Json::array()}}}} << 10;
        // Two durations compete here: for a video the assigned object's 42 counts and the item's
        // 99 is ignored. The next row shows that the 99 is not even used as a fallback.
        QTest::newRow("a video lasts its own duration")
            << Json{{"objectType", "media"},
                    {"durationInSeconds", 99},
                    {"assignedObject", {{"contentType", "video/mp4"}, {"durationInSeconds", 42}}}}
            << 42;
        QTest::newRow("a video without one lasts 10") << Json{{"objectType", "media"},
                                                              {"durationInSeconds", 99},
                                                              {"assignedObject", {{"contentType", "video/mp4"}}}}
                                                      << 10;
        // The type is compared with case, so this item is timed like a picture, by its own 7
        // seconds.
        QTest::newRow("Video in capitals is no video")
            << Json{{"objectType", "media"},
                    {"durationInSeconds", 7},
                    {"assignedObject", {{"contentType", "Video/mp4"}, {"durationInSeconds", 42}}}}
            << 7;
        QTest::newRow("an image lasts the item's seconds") << Json{{"objectType", "media"},
                                                                   {"durationInSeconds", 15},
                                                                   {"assignedObject", {{"contentType", "image/png"}}}}
                                                           << 15;
        QTest::newRow("a template without seconds lasts 10") << Json{{"objectType", "template"}} << 10;
        // A number written as text is not converted; it counts as missing.
        QTest::newRow("seconds that are no integer give 10")
            << Json{{"objectType", "template"}, {"durationInSeconds", "30"}} << 10;
    }
    void itemDurations()
    {
        QFETCH(Json, item);
        QFETCH(int, seconds);
        QCOMPARE(ScheduleModel::getItemDuration(item), seconds);
    }

    void rotationAsPlaylist()
    {
        // Three pages of 5 seconds each give 15. The capital A in the type does not matter for
        // this sum, whereas chooseScheduleMedia() does not take such a type for a document.
        Json document = rotating("doc");
        document["objectType"] = "media";
        document["assignedObject"] = {{"contentType", "Application/pdf"},
                                      {"pdfPageImagePaths", {"/p/1.png", "/p/2.png", "/p/3.png"}},
                                      {"config", {{"durationPerPage", 5}}}};
        // Without pages the document still lasts one page's 5 seconds. Its id is a number here, to
        // check that it comes out as the text "42".
        Json noPages = document;
        noPages["scheduleItemId"] = 42;
        noPages["assignedObject"]["pdfPageImagePaths"] = Json::array();
        Json video = rotating("video");
        video["objectType"] = "media";
        video["assignedObject"] = {{"contentType", "video/mp4"}};
        // Without an id the entry gets an empty playlistItemId but keeps its place in the order.
        Json image = rotating("image");
        image["durationInSeconds"] = 12;
        image.erase("scheduleItemId");

        const ScheduleModel model(schedule({document, noPages, video, image}));
        // Comparing ordered JSON objects takes the order of keys into account, so the keys must
        // stand in the order in which they are added. The outer parentheses keep the commas inside
        // the braces from splitting the macro's arguments.
        QCOMPARE(model.type0SyntheticPlaylist(),
                 (Json{{"name", "Lobby"}, {"transitionMethod", "fade"}, {"transitionDuration", 0.5}}));
        // A schedule without a name leaves the key out altogether and does not store null or an
        // empty text.
        QVERIFY(!ScheduleModel(Json{{"scheduleItems", Json::array()}}).type0SyntheticPlaylist().contains("name"));

        const Json entries = ScheduleModel::type0ItemsToPlaylistItems(model.getScheduleItems());
        QCOMPARE(entries.size(), 4u);
        // Comparing the whole entry also shows what is not carried over, such as the title.
        QCOMPARE(entries[0], (Json{{"playlistItemId", "doc"},
                                   {"order", 0},
                                   {"durationSeconds", 15},
                                   {"objectType", "media"},
                                   {"assignedObject", document["assignedObject"]}}));
        QCOMPARE(entries[1]["playlistItemId"], Json("42"));
        QCOMPARE(entries[1]["durationSeconds"], Json(5));
        QCOMPARE(entries[2]["durationSeconds"], Json(10));
        QCOMPARE(entries[3]["playlistItemId"], Json(""));
        // The order is the position in the list, counted from 0, so the fourth entry has 3.
        QCOMPARE(entries[3]["order"], Json(3));
        QCOMPARE(entries[3]["durationSeconds"], Json(12));
    }

    // Server data of an unexpected type must not stop the player: the wrong part is dropped and
    // the rest still works.
    void scheduleItemsOfTheWrongKind()
    {
        QVERIFY(ScheduleModel(Json{{"scheduleItems", "none"}}).getScheduleItems().empty());
        QVERIFY(ScheduleModel(Json::object()).getScheduleItems().empty());
        // The number and the text are dropped, and choose() works with the one map that remains.
        const ScheduleModel mixed(Json{{"scheduleItems", {1, "two", rotating("R")}}});
        QCOMPARE(mixed.getScheduleItems().size(), 1u);
        QCOMPARE(describe(mixed.choose(at(15, 10), std::nullopt)), QStringLiteral("rotation R"));
        QCOMPARE(ScheduleModel(Json{{"scheduleId", 12}}).scheduleId(), QStringLiteral("12"));

        // Range lists that are no lists match nothing; range entries that are no maps are skipped.
        Json ranges = weekly("W", {}, Json("08:00-17:00"));
        // A text in place of the range list is not the same as no ranges, which would make the
        // item active all day.
        QVERIFY(!ScheduleModel::isType1ItemActive(ranges, at(15, 10)));
        QCOMPARE(ScheduleModel::findNextActivationFromTime(ranges, at(15, 10)), std::nullopt);
        // The bad first entry does not spoil the list: the window from 09:00 to 11:00 after it
        // still holds 10:00.
        Json entries = weekly("W", {}, Json{"08:00", window("09:00", "11:00")});
        QVERIFY(ScheduleModel::isType1ItemActive(entries, at(15, 10)));
        Json dateText = dated("D", Json("2026"));
        QVERIFY(!ScheduleModel::isType2ItemActive(dateText, at(15, 10)));
    }
};

// The tests need no display. The .moc file below carries the meta-object code through which Qt
// finds the private slots to run.
QTEST_GUILESS_MAIN(TestScheduleModel)
#include "tst_schedulemodel.moc"
