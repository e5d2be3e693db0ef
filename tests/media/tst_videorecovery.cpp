#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <memory>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/logservice.h"
#include "core/appsettings.h"
#include "core/notificationservice.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "media/mpvplayerengine.h"
#include "media/videoplayerwidget.h"

namespace {

constexpr qint64 kMinuteMs = 60000;
const QString kSignature = QStringLiteral("SIGNED-4f1c");

} // namespace

// The video view's recovery on the real player (libmpv, headless) with real clips served on
// loopback: a dead address is retried with back-off, a clip with a few damaged frames keeps its
// copy and plays on, a broken copy (recorded or not) is condemned and fetched once, and the next
// loop after a recovery plays the fresh copy. Offline, a copy that can play keeps playing.
class TestVideoRecovery : public QObject {
    Q_OBJECT

    TestWorld m_world;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<AssetManager> m_cache;
    std::shared_ptr<MediaEventLimiter> m_limiter;
    QByteArray m_clip;   // 1 s, plays cleanly
    QByteArray m_broken; // the clip cut in half: its index (at the end) is gone
    QStringList m_events;
    QList<qint64> m_deadHits; // test-clock times of the requests of the dead files

    QString mediaDir() const { return m_world.path(QStringLiteral("served")); }
    QString cacheDir() const { return m_world.path(QStringLiteral("support")) + QStringLiteral("/AssetsVT"); }
    // Signed the way a storage service signs them: no query value may reach a log line.
    QString served(const QString &name) const
    {
        return m_server->url(QStringLiteral("/media/") + name).toString() + QStringLiteral("?sig=") + kSignature;
    }
    QString copyPath() const { return cacheDir() + QStringLiteral("/clip.mp4"); }

    static QByteArray makeClip(const QString &path)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=s=320x180:d=1:r=25"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return {};
        return readAll(path);
    }

    // Moves the test clock; the view's settle waits and back-off timers run on it.
    void tick(qint64 ms = 100) { m_world.clock->advance(ms); }

    std::unique_ptr<VideoPlayerWidget> make(VideoPlayerParams params)
    {
        VideoPlayerServices s;
        s.playerFactory = [](QObject *owner) {
            auto *engine = new MpvPlayerEngine(MpvPlayerEngine::Output::Headless, owner);
            return VideoPlayerSurface{engine, nullptr};
        };
        s.clock = m_world.clock.get();
        s.assets = m_cache.get();
        s.settings = m_world.settings.get();
        s.reportEvent = [this](DeviceNotification event) -> QCoro::Task<> {
            m_events << deviceNotificationCodeName(event.code);
            co_return;
        };
        s.profile = [] { return std::optional<ScreenProfile>(); };
        s.localRoots = QStringList{};
        s.followApplicationState = false;
        s.eventLimiter = m_limiter;
        return std::make_unique<VideoPlayerWidget>(std::move(params), s);
    }

    VideoPlayerParams cachedClip() const
    {
        VideoPlayerParams p;
        p.url = QStringLiteral("/uploads/clip.mp4");
        p.sourceKind = QStringLiteral("assets");
        p.networkUrl = served(QStringLiteral("clip.mp4"));
        p.contentName = QStringLiteral("Clip");
        p.shouldLoop = true;
        return p;
    }

    // Requests of the clip by the cache's downloader (mpv's own requests stream it).
    int downloads() const
    {
        int n = 0;
        for (const FakeRequest &request : m_server->requests(QStringLiteral("/media/clip.mp4"))) {
            if (!request.header("User-Agent").contains("mpv") && !request.header("User-Agent").contains("Lavf"))
                ++n;
        }
        return n;
    }

    // The lines of the day file at level 0 or 1 that hold `needle`.
    int importantLines(const QString &needle) const
    {
        LogService::flush();
        const QStringList lines = QString::fromUtf8(readAll(LogService::currentLogFile())).split(u'\n');
        return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString &line) {
            return line.contains(needle) &&
                   (line.endsWith(QLatin1String("level: 0")) || line.endsWith(QLatin1String("level: 1")));
        }));
    }

    static QString texts(const QSignalSpy &spy)
    {
        QStringList out;
        for (const QList<QVariant> &call : spy)
            out << call.at(0).toString();
        return out.join(QStringLiteral(" | "));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QTemporaryDir dir;
        m_clip = makeClip(dir.filePath(QStringLiteral("clip.mp4")));
        QVERIFY(!m_clip.isEmpty());
        m_broken = m_clip.left(m_clip.size() / 2);
    }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        m_world.startDayFile();
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        QVERIFY(writeFile(mediaDir() + QStringLiteral("/clip.mp4"), m_clip));
        m_server->setStaticDir(mediaDir());
        m_deadHits.clear();
        for (const QString &dead : {QStringLiteral("/media/dead.mp4"), QStringLiteral("/media/dead-raw.mp4")}) {
            m_server->setRoute("GET", dead, [this](const FakeRequest &) {
                m_deadHits << m_world.clock->monotonicMs();
                return FakeResponse{404, QByteArray("gone")};
            });
        }
        m_cache = std::make_unique<AssetManager>(cacheOptions(m_world, *m_server));
        QCoro::waitFor(m_cache->initialize());
        QVERIFY(m_cache->cacheFolder().has_value());
        m_limiter = std::make_shared<MediaEventLimiter>();
        m_events.clear();
    }

    void cleanup()
    {
        LogService::flush();
        const QByteArray day = readAll(LogService::currentLogFile());
        const bool leaked = day.contains(kSignature.toUtf8());
        if (leaked) {
            for (const QByteArray &line : day.split('\n'))
                if (line.contains(kSignature.toUtf8()))
                    qWarning().noquote() << "leaked:" << line.left(300);
        }
        m_cache.reset();
        m_server.reset();
        m_world.tearDown();
        QVERIFY2(!leaked, "a query value of a media address reached the day file");
    }

    void deadAddressBacksOff_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("server answers 404") << false;
        QTest::newRow("server down") << true;
    }

    void deadAddressBacksOff()
    {
        QFETCH(bool, offline);
        if (offline)
            m_server->close();
        VideoPlayerParams p = cachedClip();
        p.url = QStringLiteral("/uploads/dead.mp4");
        p.networkUrl = served(QStringLiteral("dead.mp4"));
        p.filePath = served(QStringLiteral("dead-raw.mp4"));
        auto view = make(p);
        QSignalSpy errors(view->engine(), &MediaPlayerEngine::errorText);
        QList<qint64> opens;
        // Ten minutes on the test clock; every open goes to the real player and fails there.
        while (m_world.clock->monotonicMs() < 10 * kMinuteMs) {
            tick(100);
            QCoreApplication::processEvents();
            if (view->totalOpenCalls() > opens.size()) {
                opens << m_world.clock->monotonicMs();
                QTRY_COMPARE_WITH_TIMEOUT(errors.count(), view->totalOpenCalls(), 15000);
            }
            QVERIFY2(opens.size() <= 20, qPrintable(QString::number(m_world.clock->monotonicMs())));
        }
        QVERIFY2(opens.size() >= 8, qPrintable(QString::number(opens.size())));
        QVERIFY(view->usingRawFileFallback()); // the third failure still moves to the raw file
        qsizetype busiestOpens = 0;
        qsizetype busiestRequests = 0;
        for (qint64 from = kMinuteMs; from + kMinuteMs <= 10 * kMinuteMs; from += kMinuteMs / 2) {
            const auto within = [&](const QList<qint64> &times) {
                return std::count_if(times.cbegin(), times.cend(),
                                     [&](qint64 t) { return t >= from && t < from + kMinuteMs; });
            };
            busiestOpens = std::max<qsizetype>(busiestOpens, within(opens));
            busiestRequests = std::max<qsizetype>(busiestRequests, within(m_deadHits));
        }
        qInfo("10 min: %lld opens, %lld requests; any minute after the first: at most %lld opens, %lld requests",
              qint64(opens.size()), qint64(m_deadHits.size()), qint64(busiestOpens), qint64(busiestRequests));
        QVERIFY(busiestOpens <= 1);
        QVERIFY(busiestRequests <= 2);
        if (!offline)
            QVERIFY(m_deadHits.size() >= opens.size());
        // Each failure is told once: one set of lines per back-off step.
        QCOMPARE(importantLines(QStringLiteral("❌ Playback error: ")), int(errors.count()));
        QCOMPARE(importantLines(QStringLiteral("🔄 Missing file on open (attempt ")), int(errors.count()));
        QCOMPARE(importantLines(QStringLiteral("🔄 Optimized source failed 3 times in a row")), 1);
    }

    void brokenCopies_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("condemned");

        QTest::newRow("damaged but playable: stays") << "damaged" << true << false << false;
        QTest::newRow("damaged but playable, offline: plays on") << "damaged" << true << true << false;
        QTest::newRow("truncated: condemned, fetched again") << "truncated" << true << false << true;
        QTest::newRow("truncated, offline: fetched once the server is back") << "truncated" << true << true << true;
        QTest::newRow("unrecorded broken: condemned, fetched again") << "truncated" << false << false << true;
        QTest::newRow("unrecorded broken, offline: fetched once the server is back")
            << "truncated" << false << true << true;
    }

    void brokenCopies()
    {
        QFETCH(QString, copy);
        QFETCH(bool, recorded);
        QFETCH(bool, offline);
        QFETCH(bool, condemned);
        const QByteArray bytes = copy == QLatin1String("damaged") ? withDamagedFrame(m_clip) : m_broken;
        QVERIFY(!bytes.isEmpty());
        QVERIFY(writeFile(copyPath(), bytes));
        if (recorded)
            m_cache->markPrepared(QStringLiteral("clip.mp4"), copyPath(), QStringLiteral("file"));
        if (offline)
            m_server->close();
        auto view = make(cachedClip());
        MediaPlayerEngine *engine = view->engine();
        QSignalSpy errors(engine, &MediaPlayerEngine::errorText);
        QSignalSpy lines(engine, &MediaPlayerEngine::errorLine);
        QSignalSpy completed(engine, &MediaPlayerEngine::completed);

        if (!condemned) {
            // The clip plays to its end again and again from its copy, held open and sought back;
            // the damage is told once.
            QTRY_VERIFY_WITH_TIMEOUT((tick(), completed.count() >= 3), 30000);
            QVERIFY(lines.count() >= 1);
            QCOMPARE(view->totalOpenCalls(), 1);
            QCOMPARE(errors.count(), 0);
            QCOMPARE(view->currentSource(), copyPath());
            QCOMPARE(readAll(copyPath()), bytes);
            QCOMPARE(m_events, QStringList{QStringLiteral("corruptedMedia")});
            QCOMPARE(importantLines(QStringLiteral("Playback goes on after an error")), 1);
            if (!offline)
                QVERIFY(m_server->requests(QStringLiteral("/media/clip.mp4")).isEmpty());
            qInfo("%lld loops from the copy, %lld error lines, %lld failures, events: %s", qint64(completed.count()),
                  qint64(lines.count()), qint64(errors.count()), qPrintable(m_events.join(u',')));
            // A view built again the same day does not report it again; a day later it does.
            view.reset();
            view = make(cachedClip());
            QSignalSpy again(view->engine(), &MediaPlayerEngine::errorLine);
            QTRY_VERIFY_WITH_TIMEOUT((tick(), again.count() >= 1), 30000);
            QCOMPARE(m_events.size(), 1);
            m_world.clock->advance(MediaEventLimiter::kIntervalMs);
            QTRY_VERIFY_WITH_TIMEOUT((tick(), again.count() >= 2), 30000);
            QCOMPARE(m_events.size(), 2);
            return;
        }

        // The copy fails to open: it goes, wherever the cache knew it from.
        QTRY_VERIFY_WITH_TIMEOUT((tick(), errors.count() >= 1), 30000);
        QTRY_VERIFY_WITH_TIMEOUT((tick(), !QFileInfo::exists(copyPath()) || readAll(copyPath()) == m_clip), 10000);
        if (offline) {
            // Nothing can play; the network is tried again with back-off until it answers.
            int seen = view->totalOpenCalls();
            while (m_world.clock->monotonicMs() < 30000) {
                tick(100);
                QCoreApplication::processEvents();
                if (view->totalOpenCalls() > seen) {
                    seen = view->totalOpenCalls();
                    QTRY_COMPARE_WITH_TIMEOUT(int(errors.count()), seen, 15000);
                }
            }
            QVERIFY2(seen >= 4 && seen <= 8, qPrintable(QString::number(seen) + u' ' + texts(errors)));
            QVERIFY(m_server->listen(m_server->port()));
        }
        // Played from the network meanwhile, fetched once, and the next loop plays the copy.
        QTRY_VERIFY_WITH_TIMEOUT((tick(1000), view->currentSource() == copyPath()), 60000);
        QCOMPARE(readAll(copyPath()), m_clip);
        // From then on the copy loops by seeking back, without opening it again.
        const int opensBefore = view->totalOpenCalls();
        const qsizetype loopsBefore = completed.count();
        QTRY_VERIFY_WITH_TIMEOUT((tick(), completed.count() >= loopsBefore + 2), 30000);
        QCOMPARE(view->totalOpenCalls(), opensBefore);
        QCOMPARE(view->currentSource(), copyPath());
        QCOMPARE(downloads(), 1);
        qInfo("opens %d, downloads %d, playing the copy again", view->totalOpenCalls(), downloads());
        QCOMPARE(m_cache->getPreparedPath(QStringLiteral("clip.mp4")), std::optional<QString>(copyPath()));
    }
};

QTEST_GUILESS_MAIN(TestVideoRecovery)

#include "tst_videorecovery.moc"
