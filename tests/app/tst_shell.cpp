/*
 * Runs the application shell inside the test process, with its real QML window but a hand-driven
 * clock. Tests that need the window load it through one shared engine member, hand it to a local
 * MyApp through run(), and then look up views by object name in the item tree. Time passes for the
 * shell only when a test advances its TestClock, so the splash period needs no real waiting. Views
 * may appear later than the state that calls for them, so lookups are retried before their result
 * is used. The language and crash-filter tests need no window.
 */
#include <QtTest>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include "base/qmlmodule.h"
#include "app/bootstrap.h"
#include "app/localization.h"
#include "app/myapp.h"
#include "core/appconfig.h"
#include "base/clock.h"

PLAYER_IMPORT_QML_MODULE(Shell);
PLAYER_IMPORT_QML_MODULE(Serverlink);
PLAYER_IMPORT_QML_MODULE(Settings);
PLAYER_IMPORT_QML_MODULE(Render);

class TestShell : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlApplicationEngine> m_engine;

    // Each call builds a new engine before the assignment destroys the previous one, together with
    // its window, so a pointer from an earlier call must not be kept. The engine owns the returned
    // window. The result is null when the QML failed to load or its root is not a QQuickWindow.
    QQuickWindow *loadWindow()
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_engine->load(QUrl(QStringLiteral("qrc:/Vitrana/Shell/Main.qml")));
        auto *window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().value(0));
        if (window)
            window->show();
        return window;
    }

    // Loaded views are visual children only, so search the item tree rather than QObject children.
    static QQuickItem *findItemIn(QQuickItem *item, const QString &name)
    {
        // Depth first, the item itself before its children: with duplicate names the first in that
        // order wins, and null means no match in the whole subtree.
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = findItemIn(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem *findItem(QQuickWindow *window, const char *name)
    {
        return findItemIn(window->contentItem(), QString::fromLatin1(name));
    }

private Q_SLOTS:
    // Moves the standard paths to Qt's test locations, so a run leaves the user's own settings and
    // data alone.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void languageCodeChoosesLocaleAndDirection_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("no stored code falls back to Arabic") << QStringLiteral("ar") << true;
        QTest::newRow("Hebrew is accepted but runs the shell in English") << QStringLiteral("he") << false;
        QTest::newRow("English") << QStringLiteral("en") << false;
    }
    void languageCodeChoosesLocaleAndDirection()
    {
        QFETCH(QString, code);
        QFETCH(bool, rightToLeft);
        TestClock clock;
        MyApp shell(code, QString(), QString(), QStringLiteral("Title"), &clock);
        QCOMPARE(shell.rightToLeft(), rightToLeft);
        // Runs without a window. The layout direction belongs to the application and outlives this
        // shell, so the rows after Arabic also check that run() sets it back to left to right.
        shell.run(nullptr);
        QCOMPARE(QGuiApplication::layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    }

    void delegateAcceptsThreeLanguages()
    {
        AppLocalizationsDelegate delegate;
        QVERIFY(delegate.isSupported(QStringLiteral("iw")));
        QVERIFY(delegate.isSupported(QStringLiteral("ar")));
        QVERIFY(!delegate.isSupported(QStringLiteral("fr")));
        QCOMPARE(delegate.load(QStringLiteral("iw"))->languageCode(), QStringLiteral("he"));
        // An unsupported code still loads: "de" gets the Hebrew strings, not a null result.
        QCOMPARE(delegate.load(QStringLiteral("de"))->languageCode(), QStringLiteral("he"));
        QCOMPARE(delegate.load(QStringLiteral("en"))->languageCode(), QStringLiteral("en"));
    }

    void splashShowsProgressForOneSecondThenMainScreen()
    {
        QQuickWindow *window = loadWindow();
        QVERIFY(window);
        TestClock clock;
        MyApp shell(QStringLiteral("en"), QString(), QString(), QStringLiteral("Player"), &clock);
        shell.run(window);
        QTRY_VERIFY(findItem(window, "splashView"));
        QVERIFY(findItem(window, "splashProgress")->isVisible());
        QVERIFY(!findItem(window, "splashImage")->isVisible());

        // The limit is checked from both sides: at 999 ms the splash still stands, and the 1000th
        // switches screen() within advance() itself. Only the QML view needs the retry that
        // follows.
        clock.advance(999);
        QCOMPARE(shell.screen(), QStringLiteral("splash"));
        clock.advance(1);
        QCOMPARE(shell.screen(), QStringLiteral("main"));
        QTRY_VERIFY(findItem(window, "mainScreen"));
    }

    // The remote's keys reach the main screen's focus holder from the start, with nothing forcing
    // the focus there.
    void theMainScreenHoldsTheKeyboardFocus()
    {
        QQuickWindow *window = loadWindow();
        QVERIFY(window);
        TestClock clock;
        MyApp shell(QStringLiteral("en"), QString(), QString(), QString(), &clock);
        shell.run(window);
        // Takes the shell past the one-second splash, as the main screen's items are not there
        // before.
        clock.advance(1000);
        QTRY_VERIFY(findItem(window, "mainFocus"));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_COMPARE(window->activeFocusItem(), findItem(window, "mainFocus"));
    }

    void splashImageComesFromTheAssetsFolder()
    {
        QTemporaryDir dir;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("assets/images")));
        QVERIFY(image.save(dir.filePath(QStringLiteral("assets/images/splash.png"))));
        QQuickWindow *window = loadWindow();
        TestClock clock;
        // The image path is relative and is found under the folder given as the next argument,
        // here the temporary one.
        MyApp shell(QStringLiteral("en"), QStringLiteral("assets/images/splash.png"), dir.path(), QString(), &clock);
        shell.run(window);
        QTRY_VERIFY(findItem(window, "splashImage"));
        QVERIFY(findItem(window, "splashImage")->isVisible());
        QVERIFY(!findItem(window, "splashProgress")->isVisible());
        // Visibility alone would not show that the file was found and decoded; the status does.
        QCOMPARE(findItem(window, "splashImage")->property("status").toInt(), 1); // Image.Ready
    }

    void controlQClosesTheWindowAndQAloneDoesNot()
    {
        QQuickWindow *window = loadWindow();
        TestClock clock;
        MyApp shell(QStringLiteral("en"), QString(), QString(), QString(), &clock);
        shell.run(window);
        QTRY_VERIFY(window->isVisible());

        QTest::keyClick(window, Qt::Key_Q);
        QVERIFY(window->isVisible());
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!window->isVisible());
        // The close before this only hid the window, so it can be shown again for the plain Ctrl+Q
        // case.
        window->show();
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!window->isVisible());
    }

    void socketErrorsAreNotReportedAsCrashes_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("reported");
        // The decision rests on the error's text alone, so each row passes a whole message, with
        // its type name in front.
        QTest::newRow("socket error") << QStringLiteral("SocketException: Connection refused") << false;
        QTest::newRow("web socket channel error") << QStringLiteral("WebSocketChannelException: closed") << false;
        QTest::newRow("format error") << QStringLiteral("FormatException: Unexpected character") << true;
    }
    void socketErrorsAreNotReportedAsCrashes()
    {
        QFETCH(QString, error);
        QFETCH(bool, reported);
        QCOMPARE(Bootstrap::shouldReportCrash(error), reported);
    }
};

// These tests need a GUI application object for windows, key events and layout direction, which
// the guiless main would not create.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
