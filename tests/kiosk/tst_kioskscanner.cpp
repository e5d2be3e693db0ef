// The booking-reference scanner, fed with synthetic key events on the test clock.

#include <QtTest>

#include <QKeyEvent>

#include <memory>

#include "base/clock.h"
#include "kiosk/kioskscanner.h"

using namespace kiosk;

// Drives the scanner through real Qt event delivery while time moves only when a test advances the
// clock. The scanner is never handed the target, so the target records just what the scanner lets
// pass.
class TestKioskScanner : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> clock;
    // Holds a raw pointer to the clock, so it is declared after it and destroyed before it.
    std::unique_ptr<KioskScanner> scanner;
    QStringList scans;
    bool active = true;
    // What reached the window past the scanner.
    QStringList delivered;

    // Stands in for a view: it notes the text of key presses that arrive and ignores releases.
    class Target : public QObject {
    public:
        QStringList *seen = nullptr;
        bool event(QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                seen->append(static_cast<QKeyEvent *>(e)->text());
            return QObject::event(e);
        }
    };
    std::unique_ptr<Target> target;

    // Sends a press and a release of the key as the keyboard would; true when the press was taken.
    bool key(int code, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        // sendEvent() returns after delivery, so an unchanged count means the press never arrived.
        const int before = int(delivered.size());
        QCoreApplication::sendEvent(target.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target.get(), &release);
        return delivered.size() == before;
    }
    // The clock also advances after the last character, so a test continues with gapMs of quiet
    // already spent.
    void type(const QString &text, qint64 gapMs = 20)
    {
        for (const QChar c : text) {
            // Letters get their own key code, 'C' being Key_A + 2; other characters share Key_0,
            // so the text must carry the content.
            key(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_0, QString(c));
            clock->advance(gapMs);
        }
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<TestClock>();
        target = std::make_unique<Target>();
        target->seen = &delivered;
        scans.clear();
        delivered.clear();
        active = true;
        // The first callback reads the flag when the scanner calls it, so a test can switch steps
        // midway.
        scanner = std::make_unique<KioskScanner>([this] { return active; }, [this](const QString &s) { scans << s; },
                                                 clock.get());
        scanner->start();
    }
    void cleanup()
    {
        // The scanner goes first because it still points at the clock.
        scanner.reset();
        target.reset();
        clock.reset();
    }

    void enterEndsAScan()
    {
        type(QStringLiteral("ABC123"));
        QVERIFY(scans.isEmpty());
        // The ending key is swallowed too, so it cannot press a button in a view.
        QVERIFY(key(Qt::Key_Return));
        QCOMPARE(scans, QStringList{"ABC123"});
        QVERIFY(delivered.isEmpty());
        // Enter, keypad Enter and Tab with nothing gathered do nothing.
        key(Qt::Key_Enter);
        key(Qt::Key_Tab);
        QCOMPARE(scans.size(), 1);
    }

    void quietEndsAScan()
    {
        type(QStringLiteral("ABC123"));
        // type() has already spent 20 ms, so this reaches kGapMs - 1, one short of the limit; the
        // next millisecond ends the scan.
        clock->advance(KioskScanner::kGapMs - 21);
        QVERIFY(scans.isEmpty());
        clock->advance(1);
        QCOMPARE(scans, QStringList{"ABC123"});
    }

    void slowTypingGivesOneScanPerKey()
    {
        // A 300 ms pause is past the gap, so each letter is reported before the next, without
        // Enter.
        type(QStringLiteral("AB"), 300);
        QCOMPARE(scans, (QStringList{"A", "B"}));
    }

    void blankScansAreDropped()
    {
        type(QStringLiteral("   "));
        key(Qt::Key_Tab);
        QVERIFY(scans.isEmpty());
    }

    void otherStepsLetKeysThrough()
    {
        type(QStringLiteral("AB"));
        active = false;
        // The half-read scan goes with the step; keys reach the views untouched.
        QVERIFY(!key(Qt::Key_C, QStringLiteral("C")));
        QCOMPARE(delivered, QStringList{"C"});
        active = true;
        type(QStringLiteral("D"));
        key(Qt::Key_Return);
        // A result of ABD would mean the letters gathered before the step change had survived.
        QCOMPARE(scans, QStringList{"D"});
        // Keys without a printable text (arrows, control characters) are never gathered.
        QVERIFY(!key(Qt::Key_Left));
        QVERIFY(!key(Qt::Key_Backspace, QStringLiteral("\b")));
    }

    void stopRemovesTheHandler()
    {
        type(QStringLiteral("AB"));
        scanner->stop();
        QVERIFY(!key(Qt::Key_C, QStringLiteral("C")));
        // Long enough for the quiet limit to pass: stopping must also discard the gathered AB.
        clock->advance(1000);
        QVERIFY(scans.isEmpty());
        scanner->start();
        // A second start must not register the scanner twice, or E could be gathered or reported
        // double.
        scanner->start();
        type(QStringLiteral("E"));
        key(Qt::Key_Return);
        QCOMPARE(scans, QStringList{"E"});
    }

    // Three forms are told apart: JSON objects, http or https addresses, and plain text. What fits
    // neither of the first two is treated as plain text and loses its white space.
    void references_data()
    {
        QTest::addColumn<QString>("scan");
        QTest::addColumn<QString>("reference");
        QTest::newRow("plain text loses its white space") << " AB 12\t34 "
                                                          << "AB1234";
        QTest::newRow("JSON key in order") << "{\"ref\": \" 77 \", \"code\": \"X\"}"
                                           << "77";
        QTest::newRow("JSON empty key goes on") << "{\"bookingReference\": \"\", \"code\": \"X\"}"
                                                << "X";
        // JSON keys are case-sensitive, unlike query parameters, so the whole text is kept apart
        // from its blanks.
        QTest::newRow("JSON key names are exact") << "{\"Ref\": \"9\"}"
                                                  << "{\"Ref\":\"9\"}";
        QTest::newRow("JSON without a key") << "{\"other\": 1}"
                                            << "{\"other\":1}";
        QTest::newRow("JSON number value") << "{\"booking\": 42}"
                                           << "42";
        QTest::newRow("query parameter in any case") << "https://book.example/c?x=1&Ref=AB12"
                                                     << "AB12";
        // Decoding gives a slash and a space, and that space stays, unlike in plain text.
        QTest::newRow("query parameter percent-decoded") << "http://b.example/?bookingRef=A%2FB%20C"
                                                         << "A/B C";
        // The trailing slash does not count as an empty last segment.
        QTest::newRow("last path segment") << "https://book.example/a/b/ABC123/"
                                           << "ABC123";
        QTest::newRow("no parameter, no path") << "https://book.example"
                                               << "";
        QTest::newRow("ftp is not a web address") << "ftp://x.example/ a"
                                                  << "ftp://x.example/a";
        QTest::newRow("only blanks") << "   "
                                     << "";
    }
    void references()
    {
        QFETCH(QString, scan);
        QFETCH(QString, reference);
        QCOMPARE(bookingReferenceFromScan(scan), reference);
    }

    void logLinesElideQueryValues_data()
    {
        QTest::addColumn<QString>("scan");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain reference") << "AB12"
                                         << "📷 QMS kiosk: scanned \"AB12\" → \"AB12\"";
        // Parameter names, path and fragment stay readable while each query value becomes an
        // ellipsis. The reference found is still written in full after the arrow.
        QTest::newRow("web address")
            << "https://book.example/c/ABC?ref=AB12&token=s3cret#top"
            << "📷 QMS kiosk: scanned \"https://book.example/c/ABC?ref=…&token=…#top\" → \"AB12\"";
        QTest::newRow("no query") << "https://book.example/c/ABC"
                                  << "📷 QMS kiosk: scanned \"https://book.example/c/ABC\" → \"ABC\"";
    }
    void logLinesElideQueryValues()
    {
        QFETCH(QString, scan);
        QFETCH(QString, line);
        QCOMPARE(scanLogLine(scan, bookingReferenceFromScan(scan)), line);
    }
};

// Creates an application object before the tests run, which the event delivery in key() depends
// on.
QTEST_MAIN(TestKioskScanner)
#include "tst_kioskscanner.moc"
