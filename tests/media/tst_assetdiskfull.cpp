// The media cache on a disk that fills up: a real small tmpfs as the cache folder, a file larger than
// it served on loopback. Downloads back off instead of starting over on every caller's timer, and the
// operator hears of the full disk once per episode.

#include <QtTest>

#include <QDir>

#include <memory>

#include <sys/mount.h>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/jsontext.h"
#include "core/identitymanager.h"
#include "core/notificationqueue.h"
#include "core/notificationservice.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "storage/preferencestore.h"

class TestAssetDiskFull : public QObject {
    Q_OBJECT

    TestWorld m_world;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<NotificationService> m_events;
    std::unique_ptr<AssetManager> m_cache;
    bool m_mounted = false;

    QString cacheDir() const { return m_world.path(QStringLiteral("support/AssetsVT")); }
    QString staticDir() const { return m_world.path(QStringLiteral("static")); }
    QString served(const QString &name) const { return m_server->url(QStringLiteral("/media/") + name).toString(); }
    int requestsFor(const QString &name) const
    {
        return static_cast<int>(m_server->requests(QStringLiteral("/media/") + name).size());
    }

    QList<DeviceNotification> events(DeviceNotificationCode code) const
    {
        QList<DeviceNotification> out;
        for (const DeviceNotification &event : m_events->queue().loadAll()) {
            if (event.code == code)
                out.append(event);
        }
        return out;
    }

    std::optional<QString> download(const QString &name)
    {
        AssetDownloadOptions options;
        options.background = true;
        return QCoro::waitFor(m_cache->downloadAsset(served(name), name, options));
    }

    QStringList cacheEntries() const
    {
        QStringList entries = QDir(cacheDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        entries.removeAll(QLatin1String(AssetManager::kManifestFileName));
        return entries;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_world.setUp(QDateTime::currentDateTime()));
        m_world.startDayFile();
        QVERIFY(QDir().mkpath(cacheDir()));
        // 256 KiB of disk: the manifest and small files fit, the 1 MiB clip never does.
        m_mounted = ::mount("tmpfs", QFile::encodeName(cacheDir()).constData(), "tmpfs", 0, "size=256k") == 0;
        if (!m_mounted)
            QSKIP("mounting a small tmpfs needs root");
        QVERIFY(writeFile(staticDir() + QStringLiteral("/big.mp4"), QByteArray(1024 * 1024, 'v')));
        QVERIFY(writeFile(staticDir() + QStringLiteral("/small.mp4"), "SMALL"));
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        m_server->setStaticDir(staticDir(), QStringLiteral("/media"));
        m_world.openStores();
        m_world.saveServer(m_server->port());
        // No registration id: events stay in the queue, where the test reads them.
        m_events =
            std::make_unique<NotificationService>(m_world.prefs.get(), m_world.ids.get(), [] { return QString(); });
        NotificationService::setInstance(m_events.get());
        m_cache = std::make_unique<AssetManager>(cacheOptions(m_world, *m_server));
        QCoro::waitFor(m_cache->initialize());
        QVERIFY(m_cache->isInitialized());
    }

    void cleanup()
    {
        m_cache.reset();
        NotificationService::setInstance(nullptr);
        m_events.reset();
        m_server.reset();
        if (m_mounted)
            QVERIFY(::umount2(QFile::encodeName(cacheDir()).constData(), MNT_DETACH) == 0);
        m_mounted = false;
        m_world.tearDown();
    }

    void fullDiskBacksOffAndReportsOncePerEpisode()
    {
        QVERIFY(!download(QStringLiteral("big.mp4")));
        QCOMPARE(requestsFor(QStringLiteral("big.mp4")), 1);
        QVERIFY2(cacheEntries().isEmpty(), qPrintable(cacheEntries().join(u','))); // no part file left
        QVERIFY(m_cache->diskFullBackoffActive());
        const QList<DeviceNotification> low = events(DeviceNotificationCode::lowStorage);
        QCOMPARE(low.size(), 1);
        QCOMPARE(readString(low.first().parameters, "filename"), QStringLiteral("big.mp4"));
        QVERIFY(low.first().parameters.at("availableGB").get<double>() < 0.001);
        QVERIFY(low.first().parameters.at("totalGB").get<double>() > 0);
        QVERIFY2(readString(low.first().parameters, "reason").contains(QStringLiteral("No space left on device")),
                 qPrintable(readString(low.first().parameters, "reason")));

        // Each failure doubles the wait; a caller asking in between starts no transfer.
        qint64 wait = AssetManager::kDiskFullFirstBackoffMs;
        for (int failure = 2; failure <= 4; ++failure) {
            m_world.clock->advance(wait - 1);
            QVERIFY(!download(QStringLiteral("big.mp4")));
            QVERIFY(!download(QStringLiteral("small.mp4")));
            QCOMPARE(requestsFor(QStringLiteral("big.mp4")), failure - 1);
            m_world.clock->advance(1);
            QVERIFY(!download(QStringLiteral("big.mp4")));
            QCOMPARE(requestsFor(QStringLiteral("big.mp4")), failure);
            QCOMPARE(m_cache->diskFullFailures(), failure);
            wait *= 2;
        }
        QCOMPARE(requestsFor(QStringLiteral("small.mp4")), 0);
        QCOMPARE(events(DeviceNotificationCode::failedToDownloadLocally).size(), 4);
        QCOMPARE(events(DeviceNotificationCode::lowStorage).size(), 1);

        // The episode ends when a download lands; the next full disk is a new one.
        m_world.clock->advance(wait);
        QVERIFY(download(QStringLiteral("small.mp4")));
        QCOMPARE(m_cache->diskFullFailures(), 0);
        QVERIFY(!download(QStringLiteral("big.mp4")));
        QCOMPARE(events(DeviceNotificationCode::lowStorage).size(), 2);
        QCOMPARE(m_cache->diskFullFailures(), 1);
    }

    void callerRetryingEveryThirtySecondsForTwoHours()
    {
        // The pre-cache retries what is missing every 30 s; against a full disk that was 240 transfers.
        for (qint64 elapsed = 0; elapsed <= 2 * 3600 * 1000; elapsed += 30000) {
            QVERIFY(!download(QStringLiteral("big.mp4")));
            m_world.clock->advance(30000);
        }
        // At 0, 60, 180, 420, 900, 1860, 3660 and 5460 s: the wait stops growing at 30 min.
        QCOMPARE(requestsFor(QStringLiteral("big.mp4")), 8);
        QCOMPARE(events(DeviceNotificationCode::lowStorage).size(), 1);
    }

    void sweepThatFreesSpaceEndsTheWait()
    {
        QVERIFY(writeFile(cacheDir() + QStringLiteral("/stale.mp4"), QByteArray(100 * 1024, 's')));
        QVERIFY(!download(QStringLiteral("big.mp4")));
        QVERIFY(m_cache->diskFullBackoffActive());
        QCOMPARE(m_cache->pruneUnreferencedAssets({}, {}, QStringLiteral("test")), 1);
        QVERIFY(!m_cache->diskFullBackoffActive());
        QVERIFY(download(QStringLiteral("small.mp4")));
        QCOMPARE(events(DeviceNotificationCode::lowStorage).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAssetDiskFull)
#include "tst_assetdiskfull.moc"
