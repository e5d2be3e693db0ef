/*
 * Types key presses into a DateDraft and checks its parts, its active part and the value it gives,
 * then does the same for drafts made from a stored answer. The parts run day, month, year and, for
 * a date-time, hour and minute. A real date gives an ISO text, anything else typed gives the parts
 * joined with slashes, and a draft with nothing in it gives no value.
 */
#include <QtTest>

#include "kiosk/datedraft.h"

using namespace kiosk;

namespace {

// Space-separated presses: "<" delete, "C" clear, ">" next, anything else a character key.
DateDraft typed(bool dateTime, const QString &keys)
{
    // Each press returns the next draft, so the result has to be assigned back or the press is
    // lost.
    DateDraft draft = DateDraft::empty(dateTime);
    for (const QString &key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (key == QLatin1String("<"))
            draft = draft.type(DeleteKey{});
        else if (key == QLatin1String("C"))
            draft = draft.type(ClearKey{});
        else if (key == QLatin1String(">"))
            draft = draft.type(NextKey{});
        else
            draft = draft.type(CharKey{key});
    }
    return draft;
}

// Stands for a missing value in the tables, whose column holds plain texts; no row types it as a
// value.
const QString kNone = QStringLiteral("<none>");

} // namespace

class TestDateDraft : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The parts are written joined with "|", so "05|0|" is a full day, a month with one digit and
    // an empty year. The active part is counted from 0.
    void typing_data()
    {
        QTest::addColumn<bool>("dateTime");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("parts");
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("value");

        // "05" fills the day and moves to part 1, "03" fills the month and moves to part 2, and
        // the year stays active because nothing follows it.
        QTest::newRow("moves on after 2, 2 and 4 digits") << false << "0 5 0 3 2 0 2 4"
                                                          << "05|03|2024" << 2 << "2024-03-05";
        QTest::newRow("a digit after the last full part is ignored") << false << "0 5 0 3 2 0 2 4 9"
                                                                     << "05|03|2024" << 2 << "2024-03-05";
        // The date is neither rolled over to 2 March nor dropped: the typed text comes back with
        // slashes, which sets it apart from an accepted ISO date.
        QTest::newRow("a day that rolls over is refused as typed") << false << "3 1 0 2 2 0 2 4"
                                                                   << "31|02|2024" << 2 << "31/02/2024";
        QTest::newRow("leap day") << false << "2 9 0 2 2 0 2 4"
                                  << "29|02|2024" << 2 << "2024-02-29";
        QTest::newRow("no leap day") << false << "2 9 0 2 2 0 2 3"
                                     << "29|02|2023" << 2 << "29/02/2023";
        QTest::newRow("a part not full yet") << false << "0 5 0"
                                             << "05|0|" << 1 << "05/0/";
        // After "05" the empty month is active. The delete goes back to the day and takes its 5 in
        // one press, leaving "0".
        QTest::newRow("delete on an empty part steps back and removes its last digit") << false << "0 5 <"
                                                                                       << "0||" << 0 << "0//";
        // "03" has already moved on to the empty year, so the delete returns to the month and
        // leaves its "0" there.
        QTest::newRow("delete within a part") << false << "0 5 0 3 <"
                                              << "05|0|" << 1 << "05/0/";
        QTest::newRow("delete at the very start does nothing") << false << "<"
                                                               << "||" << 0 << kNone;
        QTest::newRow("clear empties every part") << false << "1 2 0 3 C"
                                                  << "||" << 0 << kNone;
        // The day holds one digit of two, and the key neither moves on nor fills it up.
        QTest::newRow("next changes nothing") << false << "1 >"
                                              << "1||" << 0 << "1//";
        // Two letters fill a part and move on just as digits do; only the value shows that the day
        // is no number.
        QTest::newRow("letters are typed but never make a date") << false << "a b 0 3 2 0 2 4"
                                                                 << "ab|03|2024" << 2 << "ab/03/2024";
        // Seconds are not typed and come out as 00.
        QTest::newRow("date-time") << true << "0 5 0 3 2 0 2 4 0 9 3 0"
                                   << "05|03|2024|09|30" << 4 << "2024-03-05T09:30:00";
        // Hours end at 23, so 24:00 is not read as midnight of the next day.
        QTest::newRow("hour 24 is refused") << true << "0 5 0 3 2 0 2 4 2 4 0 0"
                                            << "05|03|2024|24|00" << 4 << "05/03/2024/24/00";
        QTest::newRow("minute 60 is refused") << true << "0 5 0 3 2 0 2 4 1 0 6 0"
                                              << "05|03|2024|10|60" << 4 << "05/03/2024/10/60";
    }

    void typing()
    {
        QFETCH(bool, dateTime);
        QFETCH(QString, keys);
        QFETCH(QString, parts);
        QFETCH(int, active);
        QFETCH(QString, value);
        const DateDraft draft = typed(dateTime, keys);
        QCOMPARE(draft.parts.join(QLatin1Char('|')), parts);
        QCOMPARE(draft.active, active);
        QCOMPARE(draft.value().value_or(kNone), value);
    }

    // Sets hour and minute directly, since typing would fill the date first. The three empty date
    // parts keep their slashes, hence the three at the start of the text.
    void onlyATimeIsRefused()
    {
        DateDraft draft = DateDraft::empty(true);
        draft.parts[3] = QStringLiteral("09");
        draft.parts[4] = QStringLiteral("30");
        QCOMPARE(draft.value(), QStringLiteral("///09/30"));
    }

    void fromStoredAnswer_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("dateTime");
        QTest::addColumn<QString>("parts");
        QTest::newRow("date-time") << "2024-03-05T09:30:00" << true << "05|03|2024|09|30";
        // A stored date without a time is taken as midnight, so the hour and minute are filled and
        // not left empty.
        QTest::newRow("date as a date-time field") << "2024-03-05" << true << "05|03|2024|00|00";
        // The slash text that a refused draft gives can't be read back: the draft starts empty,
        // with three parts for a date and five for a date-time.
        QTest::newRow("no date") << "31/02/2024" << false << "||";
        QTest::newRow("empty") << "" << true << "||||";
    }

    // The way back compares the first ten characters, the date alone, because a stored date read
    // into a date-time field returns with a time added.
    void fromStoredAnswer()
    {
        QFETCH(QString, stored);
        QFETCH(bool, dateTime);
        QFETCH(QString, parts);
        const DateDraft draft = DateDraft::from(stored, dateTime);
        QCOMPARE(draft.parts.join(QLatin1Char('|')), parts);
        // Even a filled draft starts at the day, unlike a typed one, which ends on its last part.
        QCOMPARE(draft.active, 0);
        // A draft made from a real date gives that date back.
        if (!parts.startsWith(QLatin1Char('|')))
            QCOMPARE(draft.value().value_or(kNone).left(10), stored.left(10));
    }
};

QTEST_APPLESS_MAIN(TestDateDraft)
#include "tst_datedraft.moc"
