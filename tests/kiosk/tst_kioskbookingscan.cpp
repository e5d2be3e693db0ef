// A scanned booking, end to end: synthetic key events into the scanner, its reference out of the
// scan, and the check-in request it makes of a fake kiosk server.

#include <QtTest>

#include <QKeyEvent>

#include <memory>

#include <nlohmann/json.hpp>

#include "fakes/fakekioskserver.h"
#include "kiosk/kioskapi.h"
#include "kiosk/kioskscanner.h"
#include "kioskworld.h"
#include "net/httpclient.h"

using namespace kiosk;

// Runs each way of ending or writing a scan as its own data row. QtTest calls init and cleanup
// around every row, so each begins with a fresh setUp.
class TestKioskBookingScan : public QObject {
    Q_OBJECT

    KioskWorld w;

    // sendEvent returns once the event has been handled, so the keys need no running event loop.
    void press(int key, const QString &text, QObject *target)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &up);
    }

private Q_SLOTS:
    void init() { QVERIFY(w.setUp()); }
    void cleanup() { w.tearDown(); }

    // The path holds the reference percent-encoded: "AB 12/34" loses its space and gives
    // AB12%2F34, while the reference inside the JSON code keeps its space as %20. The link's R%2F1
    // is decoded to R/1 and encoded again for the path, and the log shows dots for the link's
    // query values.
    void scannedCheckIns_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("logged");
        QTest::newRow("ended by Enter") << "AB 12/34" << true << "/online-bookings/AB12%2F34/check-in"
                                        << "[2] 📷 QMS kiosk: scanned \"AB 12/34\" → \"AB12/34\"";
        QTest::newRow("ended by quiet") << "Q7" << false << "/online-bookings/Q7/check-in"
                                        << "[2] 📷 QMS kiosk: scanned \"Q7\" → \"Q7\"";
        QTest::newRow("a JSON code") << "{\"bookingRef\": \"B 9?\"}" << true << "/online-bookings/B%209%3F/check-in"
                                     << "[2] 📷 QMS kiosk: scanned \"{\"bookingRef\": \"B 9?\"}\" → \"B 9?\"";
        QTest::newRow("a booking link") << "https://book.example/b?ref=R%2F1&sig=abc" << true
                                        << "/online-bookings/R%2F1/check-in"
                                        << "[2] 📷 QMS kiosk: scanned \"https://book.example/b?ref=…&sig=…\" → \"R/1\"";
    }
    void scannedCheckIns()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        QFETCH(QString, path);
        QFETCH(QString, logged);
        QObject view;
        QStringList scans;
        // The scanner is never given view, so it has to notice keys that are sent to another
        // object.
        KioskScanner scanner([] { return true; }, [&scans](const QString &s) { scans << s; }, w.clock.get());
        scanner.start();
        for (const QChar c : typed) {
            // The key code is the same for every character, so the scan can match only if it is
            // built from the event's text.
            press(Qt::Key_A, QString(c), &view);
            // A pause of 30 ms must not end the scan, or typed would arrive in pieces.
            w.clock->advance(30);
        }
        if (enter)
            press(Qt::Key_Return, QString(), &view);
        else
            w.clock->advance(KioskScanner::kGapMs);
        // QCOMPARE leaves the function on a mismatch, so scans.front() below is not reached with
        // an empty list.
        QCOMPARE(scans, QStringList{typed});

        w.server->setRoute("POST", path, FakeKioskServer::success(nlohmann::ordered_json::object()));
        KioskApi api(QStringLiteral("http"), QStringLiteral("127.0.0.1"), w.sources());
        const QString reference = referenceOfScan(scans.front(), w.sink());
        QCOMPARE(w.lines, QStringList{logged});
        const auto result = w.drive(api.checkInBooking(reference, QStringLiteral("branch-1"), QStringLiteral("en")));
        QVERIFY(result && result->ok());
        QCOMPARE(w.server->requests("POST", path).size(), 1);
    }
};

QTEST_MAIN(TestKioskBookingScan)
#include "tst_kioskbookingscan.moc"
