/*
 * Checks the ISO texts made from a QDateTime plus a separate count of microseconds, in local time
 * and in UTC, and the local date text. The time zone is set before the rows are built, since the
 * expected local texts hold for that zone alone.
 */
#include <QtTest>

#include <ctime>

#include "base/timetext.h"

class TestTimeText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A fixed zone with an offset, so that local and UTC texts differ by a known hour.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read the changed variable. This has to happen before the first
        // conversion to or from local time.
        tzset();
    }

    void isoTexts_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<int>("microsecond");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("utc");
        // Berlin is one hour ahead of UTC in January and two in July: 10:00 here is 09:00 UTC,
        // while 00:05:09 on 1 July below falls on 30 June.
        const QDateTime winter(QDate(2026, 1, 15), QTime(10, 0, 0, 123));
        QTest::newRow("zero microseconds add nothing") << winter << 0 << "2026-01-15T10:00:00.123"
                                                       << "2026-01-15T09:00:00.123Z";
        QTest::newRow("non-zero microseconds add three digits") << winter << 456 << "2026-01-15T10:00:00.123456"
                                                                << "2026-01-15T09:00:00.123456Z";
        // 7 has to become 007 after the milliseconds; without the padding, .1237 would read as a
        // different time.
        QTest::newRow("small microseconds keep leading zeros") << winter << 7 << "2026-01-15T10:00:00.123007"
                                                               << "2026-01-15T09:00:00.123007Z";
        QTest::newRow("whole second still shows .000")
            << QDateTime(QDate(2026, 7, 1), QTime(0, 5, 9)) << 0 << "2026-07-01T00:05:09.000"
            << "2026-06-30T22:05:09.000Z";
        QTest::newRow("a UTC input is shown in local time")
            << QDateTime(QDate(2026, 1, 15), QTime(23, 30, 0, 1), Qt::UTC) << 0 << "2026-01-16T00:30:00.001"
            << "2026-01-15T23:30:00.001Z";
    }
    void isoTexts()
    {
        QFETCH(QDateTime, time);
        QFETCH(int, microsecond);
        QFETCH(QString, local);
        QFETCH(QString, utc);
        QCOMPARE(localIsoTimeText(time, microsecond), local);
        QCOMPARE(utcIsoTimeText(time, microsecond), utc);
        // The first ten characters are yyyy-MM-dd, so the row with UTC input has to give
        // 2026-01-16, the local day.
        QCOMPARE(localDateText(time), local.left(10));
    }

    void invalidTimeGivesEmptyText()
    {
        QVERIFY(localIsoTimeText(QDateTime()).isEmpty());
        QVERIFY(utcIsoTimeText(QDateTime()).isEmpty());
        QVERIFY(localDateText(QDateTime()).isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestTimeText)
#include "tst_timetext.moc"
