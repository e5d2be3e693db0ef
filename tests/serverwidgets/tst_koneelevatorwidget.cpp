// The lift display against a real OpenSSH server on loopback, and a closed port, a peer that sends
// garbage and one that never talks: the newest file's floor and arrow, each failure's text, back-off and
// single log line, the pinned host key, and the view that draws it all.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "base/rendercounters.h"
#include "fakes/testsshd.h"
#include "fakes/testsupport.h"
#include "render/serverwidgetviews.h"
#include "serverwidgets/koneelevatorwidget.h"
#include "serverwidgets/konehostkeys.h"

// Widgets are run against live network peers while their sense of time is a test clock that moves
// when a test advances it. A typical test writes a file into the server's folder, starts a widget
// on it, waits for the read to settle, then ticks second by second and compares floor, error, log
// lines and login counts. The server is started once and shared by all tests, whereas the clock,
// the log and the file of pinned host keys are set up again before each. Tests that need the
// server skip when it can't start.
PLAYER_IMPORT_QML_MODULE(Serverwidgets);

using Json = nlohmann::ordered_json;

namespace {

QByteArray liftXml(const QString &floor, const QString &direction)
{
    // Both values go into one arg call, so a floor text that itself contained %2 would not be
    // filled in a second time. An empty floor is allowed and gives an empty element.
    return QStringLiteral("<?xml version=\"1.0\"?>\n<KONE><Lift><Floor>%1</Floor><Dir>%2</Dir></Lift></KONE>\n")
        .arg(floor, direction)
        .toUtf8();
}

// Writes as root, readable by the lift user.
bool writeXml(const QString &path, const QByteArray &bytes, const QDateTime &modified = QDateTime())
{
    // An invalid time, the default, means now. Tests that depend on which file is newest pass
    // their own times, since files written in quick succession could end up with equal ones.
    return writeFile(path, bytes, modified.isValid() ? modified : QDateTime::currentDateTime());
}

} // namespace

class TestKoneElevatorWidget : public QObject {
    Q_OBJECT

    TestSshd m_sshd;
    // Empty when the server is running, otherwise the reason to skip. It is checked in each test
    // that needs a login, so the others still run on a machine without a server.
    QString m_skip;
    TestWorld m_world;
    // Counts up over the whole run and is not reset between tests, so no test sees files left by
    // an earlier one on the shared server.
    int m_dirs = 0;

    // Port and password are parameters so that a failure test can aim the same config at a fake
    // peer or spoil the login. The red triangle on an opaque green background is what
    // viewDrawsWhatItIsTold looks for in the pixels.
    Json lift(quint16 port, const QString &base, const QString &password) const
    {
        return Json{{"config",
                     {{"ssh",
                       {{"host", "127.0.0.1"},
                        {"port", port},
                        {"username", m_sshd.user().toStdString()},
                        {"password", password.toStdString()},
                        {"remoteBasePath", base.toStdString()}}},
                      {"mapping",
                       {{"floorPath", "KONE.Lift.Floor"},
                        {"direction", {{"path", "KONE.Lift.Dir"}, {"upValue", "UP"}, {"downValue", "DOWN"}}}}},
                      {"arrow", {{"color", "#FF0000"}, {"shape", "triangle"}}},
                      {"background", {{"transparent", false}, {"color", "#00FF00"}}}}},
                    {"publishedRefId", "lift-1"}};
    }
    Json lift(const QString &base) const { return lift(m_sshd.port(), base, m_sshd.password()); }

    // A fresh folder of the server's tree for one test.
    QString newFolder()
    {
        // The counter is raised before use, so the first folder is t1.
        const QString path = m_sshd.folder() + QStringLiteral("/t%1").arg(++m_dirs);
        QDir().mkpath(path);
        return path;
    }

    bool settle(const KoneElevatorWidget &widget) const
    {
        // Runs the event loop for up to 15 seconds of real time until the widget is idle. The test
        // clock stands still meanwhile, so waiting here can't trigger another poll or a time
        // limit.
        return QTest::qWaitFor([&] { return !widget.busy(); }, 15000);
    }
    // Seconds on the test clock, each tick's read waited for.
    bool tick(const KoneElevatorWidget &widget, int seconds = 1)
    {
        for (int i = 0; i < seconds; ++i) {
            // One second at a time, with the read finished before the next step. A single jump
            // over several seconds would not give each second its own completed read, and the poll
            // counts in the tests rely on that.
            m_world.clock->advance(1000);
            if (!settle(widget))
                return false;
        }
        return true;
    }
    // Lines of the day file (level 1 lines go to the console as well).
    int logged(const QString &text) const { return static_cast<int>(QString::fromUtf8(dayFilesText()).count(text)); }
    QString errorLine(const KoneElevatorWidget &widget, const QString &title) const
    {
        // Takes the port from the widget, because the failure tests point it at a fake peer and
        // not at the server. The text ends with the title, so logged() finds the line whatever
        // message follows.
        return QStringLiteral("koneelevator [%1@127.0.0.1:%2]: %3")
            .arg(m_sshd.user())
            .arg(widget.config().port)
            .arg(title);
    }
    // Counts over the server's whole log, which covers all tests so far. Callers therefore note
    // the number first and compare the difference.
    int logins() const { return m_sshd.count("Accepted password for " + m_sshd.user().toUtf8()); }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to be set before the first window is made. The software renderer lets the view test
        // grab its window without a graphics card.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // A server that doesn't start is not a failure in itself: the reason is kept and the tests
        // that need it are skipped.
        if (!m_sshd.start())
            m_skip = QStringLiteral("no OpenSSH server for the lift tests: ") + m_sshd.error();
    }
    void cleanupTestCase() { m_sshd.stop(); }
    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
        // Set before any widget connects, so that host keys are pinned in a file of the test world
        // and not in a real one.
        konehostkeys::setFilePath(m_world.path(QStringLiteral("lift_known_hosts")));
    }
    void cleanup() { m_world.tearDown(); }

    void unconfiguredNeverConnects()
    {
        // A port alone is not enough to connect; the four required settings are absent.
        KoneElevatorWidget widget(Json{{"config", {{"ssh", {{"port", 22}}}}}}, m_world.clock.get());
        widget.start();
        // Three polling seconds go by, and the count of polls must still be 0.
        m_world.clock->advance(3000);
        QCOMPARE(widget.pollsStarted(), 0);
        QVERIFY(widget.showErrorView());
        QCOMPARE(widget.errorTitle(), QStringLiteral("Widget not configured"));
        QCOMPARE(widget.errorMessage(), QStringLiteral("Missing SSH host, SSH username, remote path, floor path."));
    }

    // The newest .xml of the folder (not a folder named like one) is read over one login; a newer file
    // shows at the next tick; colour changes keep the connection, a new floor path makes a new one.
    void followsTheNewestFile()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        const QString folder = newFolder();
        const QDateTime now = QDateTime::currentDateTime();
        // By age the candidates are a.xml (60 seconds old) and b.xml (30 seconds old). The folder
        // c.xml and notes.txt are newer than both, so floor 2 appears just when folders and other
        // extensions are passed over.
        QVERIFY(writeXml(folder + "/a.xml", liftXml("1", "DOWN"), now.addSecs(-60)));
        QVERIFY(writeXml(folder + "/b.xml", liftXml("2", "UP"), now.addSecs(-30)));
        QVERIFY(QDir().mkpath(folder + "/c.xml"));
        QVERIFY(writeXml(folder + "/notes.txt", "newest but no XML", now));
        // Earlier tests have logged in and shown data too, so both counters are compared with
        // their value at this point.
        const int loginsBefore = logins();
        const long long shownBefore = rendercounters::value(rendercounters::Counter::liveDataShown);

        KoneElevatorWidget widget(lift(folder), m_world.clock.get());
        widget.start();
        // No tick was needed to get here: start() begins the first read at once.
        QVERIFY(settle(widget));
        QVERIFY2(!widget.error(), qPrintable(widget.errorText()));
        QCOMPARE(widget.floor(), QStringLiteral("2"));
        QVERIFY(widget.showArrow() && !widget.arrowDown());

        // Dated five seconds ahead, so it is newer than everything else in the folder, however
        // fast the test runs.
        QVERIFY(writeXml(folder + "/d.xml", liftXml("5", "DOWN"), now.addSecs(5)));
        // Allows two ticks for the new file to show and stops as soon as it does.
        for (int second = 0; second < 2 && widget.floor() != QLatin1String("5"); ++second)
            QVERIFY(tick(widget));
        QCOMPARE(widget.floor(), QStringLiteral("5"));
        QVERIFY(widget.arrowDown());
        // Two so far: floor 2 and floor 5. Reading the same content again must not raise the
        // counter, as the check after three more seconds shows.
        QCOMPARE(rendercounters::value(rendercounters::Counter::liveDataShown) - shownBefore, 2);
        // Unchanged file: read every second, shown once.
        QVERIFY(tick(widget, 3));
        QCOMPARE(rendercounters::value(rendercounters::Counter::liveDataShown) - shownBefore, 2);
        QCOMPARE(logins() - loginsBefore, 1);

        Json recoloured = lift(folder);
        // Just the look changes, so the login count must stay at 1 while the new colour takes
        // effect.
        recoloured["config"]["arrow"]["color"] = "#0000FF";
        widget.update(recoloured);
        QVERIFY(tick(widget, 2));
        QCOMPARE(widget.arrowColor(), QColor(0, 0, 0xFF));
        QCOMPARE(widget.floor(), QStringLiteral("5"));
        QCOMPARE(logins() - loginsBefore, 1);

        Json remapped = recoloured;
        // Points the floor at the direction element, which makes the change visible: d.xml has
        // DOWN there, and that text must appear as the floor. The second login proves that the old
        // connection was replaced.
        remapped["config"]["mapping"]["floorPath"] = "KONE.Lift.Dir";
        widget.update(remapped);
        QVERIFY(settle(widget));
        QVERIFY(tick(widget));
        QCOMPARE(widget.floor(), QStringLiteral("DOWN"));
        QCOMPARE(logins() - loginsBefore, 2);
        QVERIFY(!m_world.logText().contains(m_sshd.password()));
    }

    // Failures on a standing connection: the next tick tries again over the same login; the error is
    // logged once and its end once.
    void fileFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("missing file") << "missing.xml"
                                      << "File not found";
        QTest::newRow("folder without XML") << "empty"
                                            << "No XML file";
        QTest::newRow("unreadable file") << "locked.xml"
                                         << "Permission denied";
        QTest::newRow("malformed XML") << "bad.xml"
                                       << "Malformed XML";
        QTest::newRow("oversized file") << "huge.xml"
                                        << "File too large";
    }
    void fileFailures()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(QString, name);
        QFETCH(QString, title);
        const QString folder = newFolder();
        const QString base = folder + QLatin1Char('/') + name;
        QString message;
        // The path that will later receive a good file. It equals the remote path except for the
        // folder case, where the file has to go inside the folder.
        QString fixed = base;
        if (name == QLatin1String("missing.xml")) {
            message = base + " does not exist on 127.0.0.1. Check the remote path.";
        } else if (name == QLatin1String("empty")) {
            QVERIFY(QDir().mkpath(base));
            QVERIFY(writeXml(base + "/readme.txt", "no lift here"));
            message = "No .xml file in folder " + base + ".";
            fixed = base + "/lift.xml";
        } else if (name == QLatin1String("locked.xml")) {
            QVERIFY(writeXml(base, liftXml("3", "UP")));
            // Removes every permission. The test itself may still write as root, but the server
            // reads the file as the lift user, who is refused.
            QVERIFY(QFile::setPermissions(base, QFileDevice::Permissions()));
            message = m_sshd.user() + " can't read " + base + " on 127.0.0.1.";
        } else if (name == QLatin1String("huge.xml")) {
            // The padding is blanks after the root element, which is still valid XML. Size is
            // therefore the one thing wrong: about 2 MB against the limit of 1 MB.
            QVERIFY(writeXml(base, liftXml("3", "UP") + QByteArray(2 * 1024 * 1024, ' ')));
            message = base + " is larger than 1 MB.";
        } else {
            QVERIFY(writeXml(base, "<KONE><Lift><Floor>3</Floor></KONE>"));
            message = base + " is not valid XML: ";
        }
        const int loginsBefore = logins();
        KoneElevatorWidget widget(lift(base), m_world.clock.get());
        widget.start();
        QVERIFY(settle(widget));
        QVERIFY(widget.error());
        QCOMPARE(widget.errorTitle(), title);
        // The parser's own wording follows the fixed beginning, so here the start and the position
        // are checked instead of the whole text.
        if (title == QLatin1String("Malformed XML"))
            QVERIFY2(widget.errorMessage().startsWith(message) &&
                         widget.errorMessage().contains(QLatin1String("(line 1, column ")),
                     qPrintable(widget.errorMessage()));
        else
            QCOMPARE(widget.errorMessage(), message);
        // No floor has been read yet, so the error takes the whole view and not just a marker.
        QVERIFY(widget.showErrorView());

        const int polls = widget.pollsStarted();
        QVERIFY(tick(widget, 3));
        // Three seconds give three polls: an error about the file causes no back-off, unlike one
        // that ends the connection.
        QCOMPARE(widget.pollsStarted() - polls, 3);
        QCOMPARE(logins() - loginsBefore, 1);
        // Four reads have failed by now, the first one and three ticks, yet the line is there
        // once. A line per read would fill the log while a fault lasts.
        QCOMPARE(logged(errorLine(widget, title)), 1);

        // The locked file already has good content, so giving back the read permissions is the
        // whole repair. The other cases get a new file.
        if (name == QLatin1String("locked.xml"))
            QVERIFY(QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        else
            QVERIFY(writeXml(fixed, liftXml("3", "UP")));
        QVERIFY(tick(widget));
        QVERIFY2(!widget.error(), qPrintable(widget.errorText()));
        QCOMPARE(widget.floor(), QStringLiteral("3"));
        // Two more good reads must not repeat the recovery line.
        QVERIFY(tick(widget, 2));
        QCOMPARE(logged(QStringLiteral("koneelevator: recovered")), 1);
        QCOMPARE(logins() - loginsBefore, 1);
    }

    // A malformed file after a good one keeps the floor under the warning marker until the file changes.
    void malformedKeepsTheLastFloor()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        const QString file = newFolder() + "/lift.xml";
        QVERIFY(writeXml(file, liftXml("4", "UP")));
        KoneElevatorWidget widget(lift(file), m_world.clock.get());
        widget.start();
        QVERIFY(settle(widget));
        QCOMPARE(widget.floor(), QStringLiteral("4"));
        // An unclosed root element, so the read fails after a floor has already been shown.
        QVERIFY(writeXml(file, "<KONE>"));
        QVERIFY(tick(widget, 3));
        QCOMPARE(widget.errorTitle(), QStringLiteral("Malformed XML"));
        // The two are alternatives: with a floor to show, the error is a marker over it; without
        // one, it is the full error view.
        QVERIFY(widget.showWarning() && !widget.showErrorView());
        QCOMPARE(widget.floor(), QStringLiteral("4"));
        // Valid XML whose floor is empty. It clears the error, yet the display keeps 4 instead of
        // going blank.
        QVERIFY(writeXml(file, liftXml("", "UP")));
        QVERIFY(tick(widget));
        QVERIFY(!widget.error());
        QCOMPARE(widget.floor(), QStringLiteral("4"));
    }

    // Failures that end the connection: the next attempt waits out the back-off (counted where the
    // attempts arrive), then the same settings work again.
    void connectionFailures_data()
    {
        // The peer's mode as an int, so that -1 can stand for the case without a fake peer, where
        // the real server rejects the password.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("backoff");
        QTest::newRow("closed port") << int(FakeTcpPeer::Mode::closed) << "Controller unreachable" << 5;
        QTest::newRow("not an SSH server") << int(FakeTcpPeer::Mode::garbage) << "SSH connection failed" << 5;
        QTest::newRow("silent peer") << int(FakeTcpPeer::Mode::silent) << "Timed out" << 5;
        // A rejected login waits 30 seconds and the network failures 5, so a wrong password is not
        // offered again every few seconds.
        QTest::newRow("wrong password") << -1 << "SSH login failed" << 30;
    }
    void connectionFailures()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(int, backoff);
        const QString file = newFolder() + "/lift.xml";
        QVERIFY(writeXml(file, liftXml("9", "UP")));
        FakeTcpPeer peer;
        const bool wrongPassword = mode < 0;
        // Differs from the right password but still contains it, so the later check that the log
        // lacks this text is about the password that was really sent.
        const QString password = wrongPassword ? QStringLiteral("not-") + m_sshd.password() : m_sshd.password();
        quint16 port = m_sshd.port();
        if (!wrongPassword) {
            QVERIFY(peer.start(FakeTcpPeer::Mode(mode)));
            port = peer.port();
        }
        const QByteArray failedLine = "Failed password for " + m_sshd.user().toUtf8();
        const int failedBefore = m_sshd.count(failedLine);
        // Attempts are counted at the receiving end: failed logins in the server's log or
        // connections accepted by the peer. That way an attempt the widget doesn't report would
        // show as well.
        const auto attempts = [&] {
            return wrongPassword ? m_sshd.count(failedLine) - failedBefore : peer.connections();
        };
        // Nothing listens on a closed port to count the attempts: they are the reads started.
        const bool closed = mode == int(FakeTcpPeer::Mode::closed);
        const QString hostport = QStringLiteral("127.0.0.1:%1").arg(port);

        KoneElevatorWidget widget(lift(port, file, password), m_world.clock.get());
        widget.start();
        if (title == QLatin1String("Timed out")) {
            // Waits until the connection has arrived before moving the clock. The read limit is
            // measured on the test clock, so one jump by kReadLimitMs ends the read without a real
            // wait.
            QTRY_COMPARE(peer.connections(), 1);
            m_world.clock->advance(KoneElevatorWidget::kReadLimitMs);
        }
        QVERIFY(settle(widget));
        if (closed)
            QCOMPARE(widget.pollsStarted(), 1);
        else
            QTRY_COMPARE(attempts(), 1);
        QCOMPARE(widget.errorTitle(), title);
        const QString message = widget.errorMessage();
        if (mode == int(FakeTcpPeer::Mode::closed))
            QCOMPARE(message,
                     "Can't connect to " + hostport + " (Connection refused). Check the host, port and network.");
        else if (mode == int(FakeTcpPeer::Mode::garbage))
            QVERIFY2(message.contains(hostport) && message.endsWith(QLatin1String("Check that it is an SSH server.")),
                     qPrintable(message));
        else if (mode == int(FakeTcpPeer::Mode::silent))
            QCOMPARE(message, "No answer from " + hostport + " while reading " + file + ".");
        else
            QCOMPARE(message,
                     "The controller rejected " + m_sshd.user() + "@127.0.0.1. Check the username and password.");

        // Goes to one second before the end of the back-off: 4 of 5 seconds or 29 of 30. The count
        // must still be 1, and the next tick makes it 2.
        QVERIFY(tick(widget, backoff - 1));
        QCOMPARE(closed ? widget.pollsStarted() : attempts(), 1);
        if (wrongPassword) {
            QVERIFY(tick(widget));
            QTRY_COMPARE(attempts(), 2);
            QCOMPARE(widget.errorTitle(), title);
            // The second failure has the same title and is not logged again.
            QCOMPARE(logged(errorLine(widget, title)), 1);
            QVERIFY(!m_world.logText().contains(password));
            // The server learns the display's password: the same settings log in after the back-off.
            QVERIFY(m_sshd.setPassword(password));
            QVERIFY(tick(widget, backoff));
            // The server is shared, so its real password is put back for the tests that follow.
            // The widget has logged in by now, and its result is checked below.
            QVERIFY(m_sshd.setPassword(m_sshd.password()));
        } else {
            // The same address becomes a working server.
            QVERIFY(peer.setMode(FakeTcpPeer::Mode::relay, m_sshd.port()));
            QCOMPARE(logged(errorLine(widget, title)), 1);
            // The last second of the back-off: the second attempt goes through and its read has
            // finished when tick returns.
            QVERIFY(tick(widget));
            QCOMPARE(closed ? widget.pollsStarted() : attempts(), 2);
        }
        QVERIFY2(!widget.error(), qPrintable(widget.errorText()));
        QCOMPARE(widget.floor(), QStringLiteral("9"));
        QCOMPARE(logged(QStringLiteral("koneelevator: recovered")), 1);
    }

    // A display removed while its read hangs on a silent peer goes at once; the read is given up.
    void removalDuringARead()
    {
        // Needs no OpenSSH server, so there is no skip here; the silent peer accepts the
        // connection and says nothing.
        FakeTcpPeer peer;
        QVERIFY(peer.start(FakeTcpPeer::Mode::silent));
        // Held by pointer so that the test can destroy it in the middle of a read.
        auto widget = std::make_unique<KoneElevatorWidget>(lift(peer.port(), QStringLiteral("/x.xml"), QString()),
                                                           m_world.clock.get());
        widget->start();
        // Makes sure that the read is really hanging on the peer before the widget goes, otherwise
        // the removal would have nothing to give up.
        QTRY_COMPARE(peer.connections(), 1);
        QVERIFY(widget->busy());
        QElapsedTimer removal;
        removal.start();
        widget.reset();
        // Measured in real time. The test clock is not advanced, so the read limit can't be what
        // ends the read; the destructor itself has to return within two seconds.
        QVERIFY2(removal.elapsed() < 2000, qPrintable(QString::number(removal.elapsed())));
    }

    // A controller that comes back with another key gets no password, from any display, also after the
    // pins are read again from disk, until they are cleared.
    void changedHostKeyIsRefused()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        const QString file = newFolder() + "/lift.xml";
        QVERIFY(writeXml(file, liftXml("6", "DOWN")));
        KoneElevatorWidget widget(lift(file), m_world.clock.get());
        // The first connection to this address accepts the key it is shown and pins it; later ones
        // are compared with that pin.
        widget.start();
        QVERIFY(settle(widget));
        QCOMPARE(widget.floor(), QStringLiteral("6"));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        // The mask picks the group and other bits, and none may be set. What the owner may do is
        // not checked.
        QCOMPARE(QFile::permissions(konehostkeys::filePath()) & others, QFileDevice::Permissions());

        // Marks where the log ends now, because the first, accepted login is already in it and
        // must not count below.
        const qsizetype logAt = m_sshd.log().size();
        // The server comes back on the same address with another host key, and the widget's
        // standing connection is lost.
        QVERIFY(m_sshd.restart(true));
        // The first error may be about the lost connection, followed by its back-off of 5 seconds.
        // Twelve ticks leave room for that and for the next attempt, and the loop stops at the
        // first host key error.
        for (int second = 0; second < 12 && !(widget.error() && widget.error()->kind == KoneErrorKind::hostKey);
             ++second)
            QVERIFY(tick(widget));
        QCOMPARE(widget.errorTitle(), QStringLiteral("SSH host key changed"));
        QCOMPARE(widget.errorMessage(), QStringLiteral("127.0.0.1:%1 presented a different host key than earlier. "
                                                       "Clear the player's cache if the controller was replaced.")
                                            .arg(m_sshd.port()));
        // Floor 6 is still known, so the widget shows it under the marker. The second display
        // below has read nothing yet and gets the full error view.
        QVERIFY(widget.showWarning());
        const QString changedLine =
            QStringLiteral("koneelevator: host key changed for 127.0.0.1:%1").arg(m_sshd.port());
        QCOMPARE(logged(changedLine), 1);

        // What a restarted player reads back from its file.
        konehostkeys::setFilePath(konehostkeys::filePath());
        KoneElevatorWidget other(lift(file), m_world.clock.get());
        other.start();
        QVERIFY(settle(other));
        QCOMPARE(other.errorTitle(), QStringLiteral("SSH host key changed"));
        QVERIFY(other.showErrorView());
        // Both widgets run on one clock, but tick waits for the first one alone, so the other is
        // settled separately.
        QVERIFY(tick(widget, 30));
        QVERIFY(settle(other));
        QCOMPARE(widget.errorTitle(), QStringLiteral("SSH host key changed"));
        // The word appears in the server's log for accepted and for failed logins alike. Its
        // absence shows that the key is compared before any password is offered.
        QVERIFY2(!m_sshd.log().mid(logAt).contains("password"), m_sshd.log().mid(logAt).constData());
        // Once per run of the pins, however often the displays try.
        QCOMPARE(logged(changedLine), 2);

        // With the pins gone, the next connection is a first one again and pins the new key.
        QVERIFY(clearKoneHostKeyPins());
        // Thirty seconds are enough for the back-off of both displays to run out, so each tries
        // again.
        QVERIFY(tick(widget, 30));
        QVERIFY(settle(other));
        QVERIFY2(!widget.error(), qPrintable(widget.errorText()));
        QVERIFY(!other.error());
        QCOMPARE(other.floor(), QStringLiteral("6"));
        QVERIFY(m_sshd.log().mid(logAt).contains("Accepted password"));
        // One recovery line from each of the two displays.
        QCOMPARE(logged(QStringLiteral("koneelevator: recovered")), 2);
    }

    // A template element hands its element's config; the other containers the widget object itself.
    void viewsAreBuiltFromTheirContainers()
    {
        // The port is a text on purpose, so that the parsing of raw settings shows in the result.
        // Host, user name and remote path are absent, which keeps the widgets from connecting.
        const Json config = {{"ssh", {{"port", "2222"}}}, {"mapping", {{"floorPath", "KONE.Floor"}}}};
        ContentArgs element;
        // Here the config is an object below elementData. In the other form it sits at the top
        // level as a JSON text, and both have to give the same settings.
        element.object = Json{
            {"elementType", "koneelevatorwidget"}, {"publishedRefId", "ref"}, {"elementData", {{"config", config}}}};
        ContentArgs widget;
        widget.object = Json{{"type", "koneelevatorwidget"}, {"publishedRefId", "ref"}, {"config", config.dump()}};
        for (auto [container, args] :
             {std::pair{WidgetContainer::Template, element}, std::pair{WidgetContainer::Dispatch, widget},
              std::pair{WidgetContainer::Playlist, widget}}) {
            const std::optional<ContentViewType> view =
                serverWidgetType(QStringLiteral("koneelevatorwidget"), container);
            QVERIFY(view && view->component.isValid());
            // The caller owns the controller that create returns, so it goes into a unique_ptr.
            std::unique_ptr<QObject> controller(view->create(args));
            auto *lift = qobject_cast<KoneElevatorWidget *>(controller.get());
            QVERIFY(lift);
            QCOMPARE(lift->config().port, 2222);
            QCOMPARE(lift->config().floorPath, QStringLiteral("KONE.Floor"));
            // Not configured: shown at once, never polled.
            QCOMPARE(lift->errorTitle(), QStringLiteral("Widget not configured"));
            QCOMPARE(lift->pollsStarted(), 0);
        }
    }

    // The floor with its arrow on the configured background; the error view while there is no floor.
    void viewDrawsWhatItIsTold()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vitrana/Serverwidgets/KoneElevatorView.qml")));
        // Declared before the views, so that it is destroyed after them; the same holds for the
        // engine and for the widgets that the views use as controllers.
        QQuickWindow window;
        window.resize(400, 200);

        KoneElevatorWidget unconfigured(Json{{"config", Json::object()}}, m_world.clock.get());
        unconfigured.start();
        // The controller is passed as an initial property, so it is already set when the bindings
        // are first evaluated.
        std::unique_ptr<QObject> errorView(component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(&unconfigured)}}));
        QVERIFY2(errorView, qPrintable(component.errorString()));
        auto *errorItem = qobject_cast<QQuickItem *>(errorView.get());
        errorItem->setSize(QSizeF(400, 200));
        // Items are found by their objectName, so renaming one in the QML file breaks this test at
        // a null pointer.
        QCOMPARE(errorItem->findChild<QQuickItem *>(QStringLiteral("koneErrorTitle"))->property("text").toString(),
                 QStringLiteral("Widget not configured"));
        QVERIFY(errorItem->findChild<QQuickItem *>(QStringLiteral("koneError"))->isVisible());

        // The skip comes in the middle because the error view above needs no server and is tested
        // in any case.
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        const QString file = newFolder() + "/lift.xml";
        QVERIFY(writeXml(file, liftXml("8", "UP")));
        KoneElevatorWidget widget(lift(file), m_world.clock.get());
        widget.start();
        QVERIFY(settle(widget));
        std::unique_ptr<QObject> view(
            component.createWithInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&widget)}}));
        auto *item = qobject_cast<QQuickItem *>(view.get());
        // An item made from a component has no visual parent. Without this it would not be part of
        // the window and nothing would be drawn.
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(400, 200));
        window.show();
        // The window has to be on screen before its picture is grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(item->findChild<QQuickItem *>(QStringLiteral("koneFloor"))->property("text").toString(),
                 QStringLiteral("8"));
        QVERIFY(!item->findChild<QQuickItem *>(QStringLiteral("koneError"))->isVisible());
        auto *arrow = item->findChild<QQuickItem *>(QStringLiteral("koneArrow"));
        QVERIFY(arrow->isVisible());
        const QImage image = window.grabWindow();
        // A pixel near the corner, away from number and arrow, shows the configured opaque green.
        QCOMPARE(image.pixelColor(3, 3), QColor(0, 0xFF, 0));
        // The arrow (120 px, left of the number) is red near its base, the background above its corners.
        const QPointF base = arrow->mapToScene(QPointF(arrow->width() * 0.5, arrow->height() * 0.8));
        const QPointF corner = arrow->mapToScene(QPointF(arrow->width() * 0.1, arrow->height() * 0.1));
        QCOMPARE(image.pixelColor(base.toPoint()), QColor(0xFF, 0, 0));
        QCOMPARE(image.pixelColor(corner.toPoint()), QColor(0, 0xFF, 0));
        // With no arrow position configured, the arrow stands left of the number and so in the
        // left half of the window.
        QVERIFY(base.x() < window.width() / 2);
    }
};

// Windows, QML and the waits for network answers need an application object and its event loop,
// which this macro creates.
QTEST_MAIN(TestKoneElevatorWidget)
#include "tst_koneelevatorwidget.moc"
