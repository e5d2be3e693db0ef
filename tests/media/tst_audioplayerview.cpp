#include <QtTest>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "fakes/privatesoundserver.h"
#include "fakes/testsupport.h"
#include "media/audioplayerwidget.h"
#include "media/mpvplayerengine.h"
#include "proofofplay/sessiontracker.h"
#include "storage/recordstore.h"

PLAYER_IMPORT_QML_MODULE(Media);

namespace {

const QSize kView(400, 200);

bool isBlack(QRgb p)
{
    return qRed(p) < 12 && qGreen(p) < 12 && qBlue(p) < 12;
}
bool isWhite(QRgb p)
{
    return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
}
bool isGreen(QRgb p)
{
    return qRed(p) < 20 && qGreen(p) > 110 && qBlue(p) < 20;
}

// Audio made by ffmpeg from a lavfi source ("sine=frequency=440:duration=2"); empty when it failed.
QString makeAudio(const QString &path, const QString &lavfi)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                            QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                            QStringLiteral("lavfi"), QStringLiteral("-i"), lavfi, path});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
        qWarning() << ffmpeg.readAllStandardError();
        return {};
    }
    return path;
}

// Serves one file over HTTP on 127.0.0.1 at a trickle, slower than it plays: the player keeps
// stalling for data, so a play lasts far longer than the file.
class TrickleServer : public QObject {
public:
    TrickleServer(QByteArray body, int bytesPerTenth) : m_body(std::move(body)), m_step(bytesPerTenth)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    void answer(QTcpSocket *socket)
    {
        if (!socket->readAll().contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                      QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n");
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
            socket->write(m_body.mid(*sent, m_step));
            *sent += m_step;
            if (*sent >= m_body.size())
                timer->stop();
        });
        timer->start(100);
    }

    QTcpServer m_server;
    QByteArray m_body;
    int m_step;
};

// Bounding box of the pixels that pass.
QRect boxOf(const QImage &image, bool (*test)(QRgb))
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// The audio view drawn offscreen (splash on black, the progress ring), and real playback on mpv.
class TestAudioPlayerView : public QObject {
    Q_OBJECT

    TestWorld m_world;
    QHttpServer m_http;
    quint16 m_port = 0;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    SystemClock m_realClock; // the real player keeps real time
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<SessionTracker> m_tracker;
    std::unique_ptr<AudioPlayerWidget> m_widget;
    QPointer<QQuickItem> m_item;

    AudioPlayerServices services()
    {
        AudioPlayerServices s;
        s.settings = m_world.settings.get();
        s.identity = m_world.ids.get();
        s.followApplicationState = false;
        return s;
    }

    bool show(AudioPlayerParams p, AudioPlayerServices s)
    {
        m_widget = std::make_unique<AudioPlayerWidget>(std::move(p), s);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get(), AudioPlayerWidget::component());
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(Qt::magenta); // the view must cover it
        m_window->resize(kView);
        m_item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(m_widget.get())}}));
        if (!m_item) {
            qWarning() << component.errorString();
            return false;
        }
        m_item->setParentItem(m_window->contentItem());
        m_item->setSize(kView);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // A proof-of-play tracker that outlives the view: the stuck rule watches tracked plays only.
    SessionTracker *tracker()
    {
        m_world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        m_store = std::make_unique<RecordStore>(m_world.path(QStringLiteral("records")));
        m_tracker = std::make_unique<SessionTracker>(trackerDependencies(m_world, m_store.get()));
        QCoro::waitFor(m_tracker->initialize(std::nullopt, QString(), QString(), QString()));
        return m_tracker.get();
    }

    QImage grab() { return m_window->grabWindow().convertToFormat(QImage::Format_RGB32); }

    AudioPlayerParams params(const QString &url)
    {
        AudioPlayerParams p;
        p.fullUrl = url;
        p.name = QStringLiteral("Tone");
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        const QByteArray png = solidPng(QColor(0, 128, 0), QSize(100, 100));
        m_http.route(QStringLiteral("/splash.png"),
                     [png] { return QHttpServerResponse(QByteArrayLiteral("image/png"), png); });
        m_port = m_http.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
    }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
    }

    void cleanup()
    {
        delete m_item.data();
        m_window.reset();
        m_engine.reset();
        m_widget.reset();
        m_tracker.reset();
        m_store.reset();
        m_world.tearDown();
    }

    void showsTheSplashOrTheProgressRingOnBlack_data()
    {
        QTest::addColumn<QString>("splashPath");
        QTest::addColumn<bool>("splash");
        QTest::newRow("splash fitted in the middle") << "/splash.png" << true;
        QTest::newRow("no splash known: the ring") << "" << false;
        QTest::newRow("splash that fails to load: the ring") << "/missing.png" << false;
    }
    void showsTheSplashOrTheProgressRingOnBlack()
    {
        QFETCH(QString, splashPath);
        QFETCH(bool, splash);
        m_world.saveServer(m_port);
        if (!splashPath.isEmpty())
            m_world.ids->save_SplashScreenFilePath(splashPath);
        // Nothing plays: the view is what is under test here.
        AudioPlayerParams p = params(m_world.path(QStringLiteral("none.mp3")));
        QVERIFY(show(p, services()));
        QTRY_VERIFY_WITH_TIMEOUT(m_widget->ready(), 10000);

        const QImage shot = grab();
        for (const QPoint corner : {QPoint(2, 2), QPoint(397, 2), QPoint(2, 197), QPoint(397, 197)})
            QVERIFY2(isBlack(shot.pixel(corner)), qPrintable(QColor(shot.pixel(corner)).name()));
        if (splash) {
            // A square image fitted in 400 x 200: 200 x 200 in the middle.
            QCOMPARE(boxOf(shot, isGreen), QRect(100, 0, 200, 200));
            QVERIFY(boxOf(shot, isWhite).isNull());
        } else {
            const QRect ring = boxOf(shot, isWhite);
            QVERIFY2(qAbs(ring.center().x() - 200) <= 3 && qAbs(ring.center().y() - 100) <= 3,
                     qPrintable(QStringLiteral("ring at %1,%2").arg(ring.center().x()).arg(ring.center().y())));
            QVERIFY2(ring.width() >= 40 && ring.width() <= 50, qPrintable(QString::number(ring.width())));
        }
    }

    void loopsTheLimitOnTheRealPlayer()
    {
        const QString tone =
            makeAudio(m_world.path(QStringLiteral("tone.mp3")), QStringLiteral("sine=frequency=440:duration=2"));
        QVERIFY(!tone.isEmpty());

        m_world.startDayFile();
        AudioPlayerServices s = services();
        s.clock = &m_realClock;
        // This machine has no sound device; mpv's failed try at one would count as an error.
        s.engineFactory = [](QObject *parent) {
            auto *engine = new MpvPlayerEngine(MpvPlayerEngine::Output::Headless, parent);
            engine->setProperty(QStringLiteral("ao"), QStringLiteral("null"));
            return engine;
        };
        AudioPlayerParams p = params(tone);
        p.loopLimit = 2;
        QVERIFY(show(p, s));
        const QString done = QStringLiteral("⏹️ Audio playback completed (no more loops)");
        QString log;
        const bool finished = QTest::qWaitFor([&] { return (log = m_world.logText()).contains(done); }, 15000);
        QVERIFY2(finished, qPrintable(log.right(1500)));
        QCOMPARE(log.count(QStringLiteral("🔄 Looping audio (loop #")), 1);
        QVERIFY(!log.contains(QStringLiteral("❌ Error loading audio")));
        QVERIFY(!m_widget->isPlaying());
    }

    // A play that lasts far longer than its track, here a stream arriving slower than it plays, is
    // ended by the stuck rule and played again from the start.
    void aStalledStreamIsEndedAsStuck()
    {
        const QString tone =
            makeAudio(m_world.path(QStringLiteral("slow.mp3")), QStringLiteral("sine=frequency=440:duration=3"));
        QVERIFY(!tone.isEmpty());
        const QByteArray body = readAll(tone);
        // Half the speed it plays at: 3 s of sound take 6 s to arrive.
        TrickleServer server(body, int(body.size() / 60));
        QVERIFY(server.listen());

        m_world.startDayFile();
        AudioPlayerServices s = services();
        s.clock = &m_realClock;
        s.engineFactory = [](QObject *parent) {
            auto *engine = new MpvPlayerEngine(MpvPlayerEngine::Output::Headless, parent);
            engine->setProperty(QStringLiteral("ao"), QStringLiteral("null"));
            return engine;
        };
        AudioPlayerParams p = params(server.url(QStringLiteral("/slow.mp3")));
        p.tracker = tracker();
        p.mediaId = QStringLiteral("M-slow");
        QVERIFY(show(p, s));
        QString log;
        const bool stuck = QTest::qWaitFor(
            [&] { return (log = m_world.logText()).contains(QStringLiteral("▶️ Audio restarted for loop #1")); },
            20000);
        QVERIFY2(stuck, qPrintable(log.right(2000)));
        QVERIFY2(log.contains(QStringLiteral("⚠️ Audio stuck? Played ")), qPrintable(log.right(2000)));
        QVERIFY(!log.contains(QStringLiteral("❌ Error loading audio")));
    }

    // A cached track looping without end, as the dispatcher and the schedule play it, heard through
    // a sound server of the test's own: each play follows the last without a gap, and a loop that
    // works never trips the stuck rule.
    void aCachedLoopSoundsWithoutGaps()
    {
        // 3 s of a quiet tone whose last 300 ms are loud: every play that reaches its end leaves
        // a loud run in the recording.
        const QString tone = makeAudio(m_world.path(QStringLiteral("loop.mp3")),
                                       QStringLiteral("aevalsrc=0.1*sin(2*PI*440*t)*(1+3*gte(t\\,2.7)):d=3:s=44100"));
        QVERIFY(!tone.isEmpty());
        PrivateSoundServer sound;
        QVERIFY2(sound.start(m_world.path(QStringLiteral("pulse"))), qPrintable(sound.why()));
        QVERIFY2(sound.startRecording(), qPrintable(sound.why()));

        m_world.startDayFile();
        AudioPlayerServices s = services();
        s.clock = &m_realClock; // the real player keeps real time
        AudioPlayerParams p = params(tone);
        p.tracker = tracker();
        p.mediaId = QStringLiteral("M-loop");
        p.shouldLoop = true;
        p.loopLimit = -1;
        QVERIFY(show(p, s));

        QVERIFY2(QTest::qWaitFor([&] { return PrivateSoundServer::soundingMs(sound.recorded()) > 0; }, 10000),
                 "nothing reached the sink");
        const qint64 firstSoundAt = sound.recordedMs();
        QVERIFY(QTest::qWaitFor([&] { return sound.recordedMs() >= firstSoundAt + 20000; }, 40000));
        const QByteArray heard = sound.recorded();
        delete m_item.data();
        m_widget.reset();
        sound.stop();

        const QString log = m_world.logText();
        const qint64 quiet = PrivateSoundServer::longestQuietMs(heard);
        QVERIFY2(quiet <= 250, qPrintable(QStringLiteral("%1 ms of silence; log: %2").arg(quiet).arg(log.right(3000))));
        QVERIFY2(!log.contains(QStringLiteral("Audio stuck?")), qPrintable(log.right(3000)));
        // Each play sounded to its end: a loud run for every loop, none cut short (the last
        // may be cut by the end of the recording).
        std::vector<qint64> tails = PrivateSoundServer::runsAtLeastMs(heard, 0.18);
        QString lengths;
        for (const qint64 ms : tails)
            lengths += QString::number(ms) + QLatin1Char(' ');
        QVERIFY2(tails.size() >= 5, qPrintable(lengths));
        tails.pop_back();
        for (const qint64 ms : tails)
            QVERIFY2(ms >= 200, qPrintable(lengths));
    }
};

QTEST_MAIN(TestAudioPlayerView)
#include "tst_audioplayerview.moc"
