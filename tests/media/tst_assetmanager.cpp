/*
 * Runs the asset cache against real local HTTP servers and a real folder, and judges it by what
 * reaches the servers and what stays on disk. init() builds a new world, two servers, a
 * notification service and a cache for each test row, and cleanup() takes them down again, cache
 * first. A typical test puts a file or a canned route on a server, calls getAssetUrl or
 * downloadAsset, blocks on the coroutine with QCoro::waitFor, then compares the request log, the
 * folder, the manifest, the queued notifications or the day log. Tests that need a restart put a
 * second cache on the same folder, so that what it knows comes from disk.
 */
#include <QtTest>

#include <QDir>
#include <QFile>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "base/redaction.h"
#include "core/networkhelpers.h"
#include "core/notificationqueue.h"
#include "core/notificationservice.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/fakemediapeer.h"
#include "fakes/testtls.h"
#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "media/assetmanager_paths.h"
#include "capability/screencapabilitytypes.h"
#include "storage/preferencestore.h"

// Lets the enum travel through a QTest data table: addColumn and QFETCH in the certificate test
// pass it as a meta type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TestCertificates::Server)

namespace {

// Saved as the company id in init() and expected back as the value of the X-Tenant-ID header.
const QString kTenant = QStringLiteral("tenant-7");

// Sets just the field that the transfer cap is tested against; the rest of the profile keeps its
// defaults.
ScreenProfile profileWithDownloads(qint64 downloads)
{
    ScreenProfile profile;
    profile.recommendedConcurrentDownloads = downloads;
    return profile;
}

} // namespace

// The cache gets raw pointers to the clock and identity in m_world, and its callbacks reach
// m_server and m_profile through this object. All of them must outlive it, which is why tests
// replace or reset m_cache but leave the others to cleanup().
class TestAssetManager : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Plays the management server: init() saves its port, and getAssetUrl is called with the same
    // port.
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<FakeManagementServer> m_other; // another origin on the same host
    // Also registered as the global instance in init(), so it must be unregistered before it is
    // destroyed.
    std::unique_ptr<NotificationService> m_events;
    std::unique_ptr<AssetManager> m_cache;
    // Read through a callback when the cache asks, so a test can set it after init() has built the
    // cache. Empty stands for a device that has no profile yet.
    std::optional<ScreenProfile> m_profile;
    // Holds the certificates that initTestCase() makes once for the whole run, so it is not part
    // of the per-row setup.
    QTemporaryDir m_tlsDir;
    TestCertificates m_certificates;

    QString supportDir() const { return m_world.path(QStringLiteral("support")); }
    QString cacheDir() const { return supportDir() + QStringLiteral("/AssetsVT"); }
    QString staticDir() const { return m_world.path(QStringLiteral("static")); }
    QString port() const { return QString::number(m_server->port()); }
    // The name may carry a query, as in intro.mp4?v=2. init() maps /media to staticDir(), so a
    // file written there is served at this address.
    QString serverFile(const QString &name) const { return m_server->url(QStringLiteral("/media/") + name).toString(); }

    // Each call works on the same support folder, so a later cache finds the files and manifest of
    // an earlier one. initialize() is awaited here, so the caller can use the result at once.
    std::unique_ptr<AssetManager> makeCache(qint64 maxFileBytes = AssetManager::kMaxFileBytes)
    {
        AssetManager::Options options;
        options.maxFileBytes = maxFileBytes;
        options.supportDir = supportDir();
        options.clock = m_world.clock.get();
        options.identity = m_world.ids.get();
        options.profile = [this] { return m_profile; };
        // Probes the test's own server, so the answer does not depend on the machine's connection.
        // m_server is looked up when the callback runs, not when the cache is built.
        options.networkCheck = [this] { return hasNetworkFeature(m_server->url(QStringLiteral("/health")), 5000); };
        auto cache = std::make_unique<AssetManager>(options);
        QCoro::waitFor(cache->initialize());
        return cache;
    }

    // Files and folders directly in the cache folder, the manifest aside.
    QStringList cacheEntries() const
    {
        // Hidden entries are listed too, so a leftover temporary file with a leading dot would
        // also fail the emptiness checks.
        QStringList entries = QDir(cacheDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        entries.removeAll(QLatin1String(AssetManager::kManifestFileName));
        return entries;
    }

    // Picks one code out of the queue, so another kind of notification raised by the same failure
    // does not upset the counts.
    QList<DeviceNotification> downloadEvents() const
    {
        QList<DeviceNotification> out;
        for (const DeviceNotification &event : m_events->queue().loadAll()) {
            if (event.code == DeviceNotificationCode::failedToDownloadLocally)
                out.append(event);
        }
        return out;
    }

    // Text that does not parse comes back as a null value, which is not an object and does not
    // equal an empty one, so the callers' checks fail on it. Call flushManifestWrites() first, or
    // a pending write may be missed.
    OrderedJson manifestOnDisk() const
    {
        return parseJson(readAll(cacheDir() + u'/' + QLatin1String(AssetManager::kManifestFileName)))
            .value_or(OrderedJson());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_tlsDir.isValid());
        QVERIFY2(m_certificates.create(m_tlsDir.path()), qPrintable(m_certificates.error()));
    }

    // The order matters: the server must listen before its port can be saved, and the stores must
    // be open before their preferences and identity go to the notification service and the cache.
    // The cache comes last because it uses everything above it.
    void init()
    {
        QVERIFY(m_world.setUp(QDateTime::currentDateTime()));
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        m_server->setStaticDir(staticDir(), QStringLiteral("/media"));
        // Serves the same folder under the same path as m_server, so the two differ only in their
        // port.
        m_other = std::make_unique<FakeManagementServer>();
        QVERIFY(m_other->listen());
        m_other->setStaticDir(staticDir(), QStringLiteral("/media"));
        m_world.startDayFile();
        m_world.openStores();
        m_world.saveServer(m_server->port());
        m_world.ids->save_CompanyId(kTenant);
        // No registration id: events stay in the queue, where the test reads them.
        m_events =
            std::make_unique<NotificationService>(m_world.prefs.get(), m_world.ids.get(), [] { return QString(); });
        // The cache gets no notification service in its options; its reports arrive through this
        // global instance.
        NotificationService::setInstance(m_events.get());
        m_profile.reset();
        m_cache = makeCache();
    }

    // QtTest also runs this after a failed row. The cache goes first, while the servers, clock and
    // stores it uses still exist, and the global instance is cleared before the service behind it
    // is destroyed, so no dangling pointer stays registered.
    void cleanup()
    {
        m_cache.reset();
        NotificationService::setInstance(nullptr);
        m_events.reset();
        m_other.reset();
        m_server.reset();
        m_world.tearDown();
    }

    void sourcesBecomeServerAddressesAndCacheNames_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("address"); // "" for none; %1 stands for the base
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hls");
        QTest::newRow("server path") << "/media/a.mp4"
                                     << "%1/media/a.mp4"
                                     << "a.mp4" << false;
        QTest::newRow("path without leading slash gets exactly one") << "media/a.mp4"
                                                                     << "%1/media/a.mp4"
                                                                     << "a.mp4" << false;
        QTest::newRow("query stays on the address, not in the name") << "/media/a.mp4?v=2&t=x"
                                                                     << "%1/media/a.mp4?v=2&t=x"
                                                                     << "a.mp4" << false;
        QTest::newRow("fragment is no part of the name") << "/media/a.png#x"
                                                         << "%1/media/a.png#x"
                                                         << "a.png" << false;
        QTest::newRow("encoded path is not encoded twice") << "/media/my%20clip.mp4"
                                                           << "%1/media/my%20clip.mp4"
                                                           << "my%20clip.mp4" << false;
        QTest::newRow("full address unchanged") << "https://cdn.example/x/b.webm?sig=1"
                                                << "https://cdn.example/x/b.webm?sig=1"
                                                << "b.webm" << false;
        QTest::newRow("HLS with a query is still HLS") << "/v/55/master.m3u8?token=1"
                                                       << "%1/v/55/master.m3u8?token=1"
                                                       << "master.m3u8" << true;
    }

    void sourcesBecomeServerAddressesAndCacheNames()
    {
        QFETCH(QString, source);
        QFETCH(QString, address);
        QFETCH(QString, name);
        QFETCH(bool, hls);
        const QUrl base(QStringLiteral("http://127.0.0.1:8080"));
        const QString expected = address.contains(QLatin1String("%1")) ? address.arg(base.toString()) : address;
        QCOMPARE(assetpaths::networkAddressFor(source, base).value_or(QString()), expected);
        // The name is the last path segment as written: query and fragment are cut off, but %20 is
        // not decoded, so "/media/my%20clip.mp4" is cached as "my%20clip.mp4".
        QCOMPARE(assetpaths::cacheNameFromSource(source), name);
        QCOMPARE(AssetManager::isHls(source), hls);
    }

    void resolveServesTheLocalCopyOnceTheBackgroundDownloadLanded()
    {
        QVERIFY(writeFile(staticDir() + QStringLiteral("/intro.mp4"), "VIDEO-INTRO"));
        // The spy must exist before the resolve, or a quick background download could finish
        // unheard.
        QSignalSpy completed(m_cache.get(), &AssetManager::downloadCompleted);
        const QString local = cacheDir() + QStringLiteral("/intro.mp4");

        // With true as the last argument the call answers with the network address and leaves the
        // download to run in the background. With false, as in the loop below, it answers with the
        // local copy.
        const auto first = QCoro::waitFor(m_cache->getAssetUrl(
            QStringLiteral("/media/intro.mp4?v=2"), QStringLiteral("http"), QStringLiteral("127.0.0.1"), port(), true));
        QCOMPARE(first.value_or(QString()), serverFile(QStringLiteral("intro.mp4?v=2")));
        QVERIFY(completed.wait(5000));
        QCOMPARE(completed.at(0).at(0).toString(), QStringLiteral("intro.mp4"));
        const auto requests = m_server->requests(QStringLiteral("/media/intro.mp4"));
        QCOMPARE(requests.size(), 1);
        // The query takes part in the request although the file name drops it.
        QCOMPARE(requests.at(0).rawQuery, QByteArray("v=2"));
        QCOMPARE(readAll(local), QByteArray("VIDEO-INTRO"));
        QCOMPARE(cacheEntries(), QStringList{QStringLiteral("intro.mp4")}); // no temporary file left

        // Same name, other address: one local copy, no second transfer.
        for (const QString &source : {QStringLiteral("/media/intro.mp4?v=2"), QStringLiteral("/other/intro.mp4")}) {
            // Nothing is served under /other/, so getting the local path for that source shows
            // that the lookup goes by file name and not by address.
            const auto again = QCoro::waitFor(
                m_cache->getAssetUrl(source, QStringLiteral("http"), QStringLiteral("127.0.0.1"), port(), false));
            QCOMPARE(again.value_or(QString()), local);
        }
        // Counts requests to any path, so a second look at the server to check the copy's
        // freshness would fail here too.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(completed.size(), 1);

        // The manifest remembers the copy across a restart.
        m_cache->flushManifestWrites();
        const OrderedJson manifest = manifestOnDisk();
        QVERIFY2(manifest.is_object() && manifest.size() == 1, qPrintable(jsonToQString(manifest)));
        const OrderedJson &record = manifest["intro.mp4"];
        QCOMPARE(record["ready"], OrderedJson(true));
        QCOMPARE(QString::fromStdString(record["path"].get<std::string>()), local);
        QCOMPARE(record["kind"], OrderedJson("file"));
        // Both fields are written as null, not left out, when the caller names neither.
        QVERIFY(record["assetId"].is_null() && record["videoName"].is_null());
        QVERIFY(QString::fromStdString(record["updatedAt"].get<std::string>()).endsWith(u'Z'));

        // makeCache() finishes before the assignment destroys the old cache, so the new one reads
        // the folder while the old one still exists. The flush above is therefore what puts the
        // manifest on disk in time.
        m_cache = makeCache();
        // Drops the first download from the log, so the emptiness check below speaks for the new
        // cache alone.
        m_server->clearLog();
        QCOMPARE(m_cache->getPreparedPath(QStringLiteral("intro.mp4")).value_or(QString()), local);
        const auto afterRestart = QCoro::waitFor(m_cache->getAssetUrl(
            QStringLiteral("/media/intro.mp4"), QStringLiteral("http"), QStringLiteral("127.0.0.1"), port(), true));
        QCOMPARE(afterRestart.value_or(QString()), local);
        QVERIFY(m_server->requests().isEmpty());
    }

    // Sends one signed query along several routes that may log an address, then searches the day
    // log for SECRET, the part both values share, so one search covers the two of them. Only the
    // log is redacted: the addresses handed back must keep the full query, or playback would lose
    // its signature.
    void signedSourcesStayOutOfTheDayFile()
    {
        QVERIFY(writeFile(staticDir() + QStringLiteral("/signed.mp4"), "SIGNED"));
        const QString query = QStringLiteral("?token=SECRET123&sig=SECRET456");
        auto resolve = [this](const QString &source, bool preload, AssetUrlOptions options = {}) {
            return QCoro::waitFor(m_cache->getAssetUrl(source, QStringLiteral("http"), QStringLiteral("127.0.0.1"),
                                                       port(), preload, options))
                .value_or(QString());
        };
        QSignalSpy completed(m_cache.get(), &AssetManager::downloadCompleted);

        // In the background, then again by its full address, missing on the server, and as HLS.
        QCOMPARE(resolve(QStringLiteral("/media/signed.mp4") + query, true),
                 serverFile(QStringLiteral("signed.mp4")) + query);
        // The file has to land before the next resolve, which is expected to find it on disk.
        QVERIFY(completed.wait(5000));
        QCOMPARE(resolve(serverFile(QStringLiteral("signed.mp4")) + query, false),
                 cacheDir() + QStringLiteral("/signed.mp4"));
        // No such file is served, so the download fails, yet the caller still gets the signed
        // network address instead of nothing.
        QCOMPARE(resolve(QStringLiteral("/media/gone.mp4") + query, false),
                 serverFile(QStringLiteral("gone.mp4")) + query);
        AssetUrlOptions hls;
        hls.assetId = QStringLiteral("55");
        hls.rawFallbackUrl = QStringLiteral("/media/signed.mp4") + query;
        hls.rawFallbackFilename = QStringLiteral("signed.mp4");
        QVERIFY(resolve(QStringLiteral("/media/v/55/master.m3u8") + query, false).endsWith(query));

        const QByteArray days = dayFilesText();
        // Shows that the address was logged at all; without this an empty log would pass the next
        // check. The parameter names stay and each value becomes an ellipsis, here spelled as its
        // three UTF-8 bytes.
        QVERIFY(days.contains("/media/gone.mp4?token=\xE2\x80\xA6&sig=\xE2\x80\xA6"));
        QVERIFY2(!days.contains("SECRET"), days.constData());
    }

    // With preload off the download runs inside the resolve, so the answer is already the finished
    // local file and no signal has to be awaited. The source has no leading slash, which must not
    // change the path requested.
    void immediateResolveWaitsForTheLocalFile()
    {
        QVERIFY(writeFile(staticDir() + QStringLiteral("/clip.webm"), "WEBM"));
        const auto url = QCoro::waitFor(m_cache->getAssetUrl(QStringLiteral("media/clip.webm"), QStringLiteral("http"),
                                                             QStringLiteral("127.0.0.1"), port(), false));
        QCOMPARE(url.value_or(QString()), cacheDir() + QStringLiteral("/clip.webm"));
        QCOMPARE(m_server->requests(QStringLiteral("/media/clip.webm")).size(), 1);
    }

    // The kind picks the setup in the test body; the reason is compared as a prefix, because some
    // messages go on with details such as the address.
    void failedDownloadReportsAndLeavesNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason"); // a prefix of the reported reason
        QTest::newRow("404: not on the server") << "404"
                                                << "missing.mp4"
                                                << "HTTP 404";
        QTest::newRow("206 is not a complete answer") << "206"
                                                      << "partial.mp4"
                                                      << "HTTP 206";
        QTest::newRow("empty body") << "empty"
                                    << "empty.mp4"
                                    << "Downloaded file is empty: empty.mp4";
        QTest::newRow("body stalls for 30 s") << "stall"
                                              << "stalled.mp4"
                                              << "Download stalled — no data received for 30s: stalled.mp4";
        // Any text starts with an empty prefix, so this row asks only that the reported reason is
        // not empty.
        QTest::newRow("connection cut mid-body") << "cut"
                                                 << "cut.mp4"
                                                 << "";
        QTest::newRow("not an http address") << "ftp"
                                             << "remote.mp4"
                                             << "Only http and https addresses are fetched: ";
        // Both size rows send 4096 bytes against a cap of 1000. Here the declared length already
        // gives the excess away; in the next row nothing is declared, so it shows only while the
        // bytes are counted.
        QTest::newRow("declared length over the size cap") << "large"
                                                           << "large.mp4"
                                                           << "Download larger than 1000 bytes: large.mp4";
        QTest::newRow("undeclared length over the size cap") << "unsized"
                                                             << "unsized.mp4"
                                                             << "Download larger than 1000 bytes: unsized.mp4";
    }

    // However a download fails, the outcome must be the same: no result, no completion signal, an
    // empty cache folder, exactly one failure event and a released claim. The branches below only
    // arrange the kind of failure.
    void failedDownloadReportsAndLeavesNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        FakeMediaPeer peer;
        QVERIFY(peer.listen());
        // The 404 row keeps this address as it is: no file is written for it and no route is set.
        QString url = serverFile(name);
        if (kind == QLatin1String("206")) {
            m_server->setRoute("GET", QStringLiteral("/media/") + name, FakeResponse{206, "PART"});
        } else if (kind == QLatin1String("empty")) {
            m_server->setRoute("GET", QStringLiteral("/media/") + name, FakeResponse{200, ""});
        } else if (kind == QLatin1String("stall") || kind == QLatin1String("cut")) {
            peer.setBody(QByteArray(4096, 'v'), 1000,
                         kind == QLatin1String("stall") ? FakeMediaPeer::Ending::Stall : FakeMediaPeer::Ending::Cut);
            url = peer.url(QStringLiteral("/media/") + name).toString();
        } else if (kind == QLatin1String("ftp")) {
            url = QStringLiteral("ftp://127.0.0.1/") + name;
        } else if (kind == QLatin1String("large") || kind == QLatin1String("unsized")) {
            // The cache from init() has the default size cap. It is closed before the replacement
            // opens the same folder.
            m_cache.reset();
            m_cache = makeCache(1000);
            if (kind == QLatin1String("large")) {
                m_server->setRoute("GET", QStringLiteral("/media/") + name, FakeResponse{200, QByteArray(4096, 'v')});
            } else {
                peer.setBody(QByteArray(4096, 'v'), 0, FakeMediaPeer::Ending::Unsized);
                url = peer.url(QStringLiteral("/media/") + name).toString();
            }
        }
        // Signed, as a CDN hands them out: neither value may reach a log line or the event.
        url += QStringLiteral("?token=SECRET123&sig=SECRET456");
        // Connected only now because the size rows have replaced the cache; a spy on the earlier
        // one would hear nothing.
        QSignalSpy completed(m_cache.get(), &AssetManager::downloadCompleted);

        // A QCoro task starts running when it is called, not when it is awaited, so the stall row
        // can watch the folder and move the clock while the download is under way.
        auto task = m_cache->downloadAsset(url, name);
        if (kind == QLatin1String("stall")) {
            // Part of the body is written; then nothing comes for 30 s.
            QTRY_VERIFY(!cacheEntries().isEmpty());
            // An unfinished body is kept under a name of its own, here stalled.mp4.part. and a
            // suffix, so a lookup for stalled.mp4 cannot mistake it for the complete file.
            QVERIFY(cacheEntries().first().startsWith(name + QStringLiteral(".part.")));
            // The stall timeout follows the world's clock, so the 30 s pass at once. The wait
            // above comes first, so that what runs out is the time since data stopped and not the
            // time to connect.
            m_world.clock->advance(AssetManager::kStallTimeoutMs);
        }
        const std::optional<QString> result = QCoro::waitFor(std::move(task));

        QVERIFY(!result);
        QCOMPARE(completed.size(), 0);
        QVERIFY2(cacheEntries().isEmpty(), qPrintable(cacheEntries().join(u',')));
        const QList<DeviceNotification> events = downloadEvents();
        QCOMPARE(events.size(), 1);
        const OrderedJson &parameters = events.first().parameters;
        QCOMPARE(readString(parameters, "filename"), name);
        // The event carries the address in the same redacted form as the log; the raw one would
        // contain both signed values.
        QCOMPARE(readString(parameters, "url"), redaction::addressForLog(url));
        QVERIFY(!m_events->queue().loadAll().isEmpty());
        const QByteArray days = dayFilesText();
        // The name must appear, or the search for SECRET would also pass on a log that never
        // mentioned this download.
        QVERIFY(days.contains(name.toUtf8()));
        QVERIFY2(!days.contains("SECRET"), days.constData());
        QVERIFY2(readString(parameters, "reason").startsWith(reason) && !readString(parameters, "reason").isEmpty(),
                 qPrintable(readString(parameters, "reason")));
        // The claim is gone: a later request starts a new transfer.
        QVERIFY(!m_cache->isTransferClaimed(name));
    }

    // The second and fourth rows use the same server certificate and differ only in whether its
    // authority is trusted, so trust alone decides between them. The first and third rows do trust
    // the authority, so their refusal has to come from the self-signature and from the host name.
    void httpsMediaChecksTheCertificate_data()
    {
        QTest::addColumn<TestCertificates::Server>("server");
        QTest::addColumn<bool>("trustAuthority");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("self-signed is refused") << TestCertificates::Server::SelfSigned << true << false;
        QTest::newRow("an authority nobody trusts is refused")
            << TestCertificates::Server::SignedByAuthority << false << false;
        QTest::newRow("a trusted authority's certificate for another name is refused")
            << TestCertificates::Server::SignedForAnotherName << true << false;
        QTest::newRow("a trusted authority's certificate for the host is accepted")
            << TestCertificates::Server::SignedByAuthority << true << true;
    }

    void httpsMediaChecksTheCertificate()
    {
        QFETCH(TestCertificates::Server, server);
        QFETCH(bool, trustAuthority);
        QFETCH(bool, accepted);
        // Declared outside the if so that the trust lasts until the test returns; created inside
        // the block, it would be gone before the download starts.
        std::optional<ScopedTrust> trust;
        if (trustAuthority)
            trust.emplace(m_certificates.authority());
        FakeManagementServer media;
        media.setTls(m_certificates.serverConfiguration(server));
        QVERIFY(media.listen());
        media.setRoute("GET", QStringLiteral("/media/secure.mp4"), FakeResponse{200, QByteArray(2048, 's')});
        const QString url = media.url(QStringLiteral("/media/secure.mp4")).toString();
        // Guards the test itself: over plain http the accepted row would prove nothing about
        // certificates.
        QVERIFY(url.startsWith(QStringLiteral("https://")));

        const std::optional<QString> result = QCoro::waitFor(m_cache->downloadAsset(url, QStringLiteral("secure.mp4")));
        if (accepted) {
            QVERIFY(result);
            QCOMPARE(QFileInfo(*result).size(), 2048);
            QVERIFY(downloadEvents().isEmpty());
            return;
        }
        // A failed download as any other: reported, nothing in the cache, nothing served.
        QVERIFY(!result);
        QVERIFY2(cacheEntries().isEmpty(), qPrintable(cacheEntries().join(u',')));
        QCOMPARE(downloadEvents().size(), 1);
        // This address has no query, so it is reported unchanged, unlike the signed ones in the
        // failure test.
        QCOMPARE(readString(downloadEvents().first().parameters, "url"), url);
        // The refusal comes during the TLS handshake, before a request with its path and headers
        // is sent.
        QVERIFY(media.requests(QStringLiteral("/media/secure.mp4")).isEmpty());
        QVERIFY(!m_cache->isTransferClaimed(QStringLiteral("secure.mp4")));
    }

    // Destroys the cache while a download is suspended inside it; the caller's task must still
    // finish, with an empty result.
    void cacheGoneMidTransferEndsTheDownload()
    {
        FakeMediaPeer peer;
        QVERIFY(peer.listen());
        // The peer stalls and the test leaves the clock alone, so neither the end of the body nor
        // the stall timeout can finish the transfer. Only the reset below can.
        peer.setBody(QByteArray(4096, 'v'), 1000, FakeMediaPeer::Ending::Stall);
        auto task = m_cache->downloadAsset(peer.url(QStringLiteral("/media/stalled.mp4")).toString(),
                                           QStringLiteral("stalled.mp4"));
        QTRY_VERIFY(!cacheEntries().isEmpty());

        m_cache.reset();
        // The transfer went with the cache: the download answers "nothing" instead of hanging.
        QTRY_VERIFY(task.isReady());
        // waitFor() would block on a task that hangs, so the check above, which gives up after a
        // few seconds, has to come first. Here the task is ready and the call returns at once.
        QCOMPARE(QCoro::waitFor(std::move(task)), std::optional<QString>());
    }

    // The expected cap is the recommended number held between 1 and 3, or 2 without a profile: 5
    // gives 3, and 0 gives 1 because a cap of 0 would never let a download start.
    void backgroundTransfersStayWithinTheCap_data()
    {
        QTest::addColumn<qint64>("recommended"); // -1: no profile yet
        QTest::addColumn<int>("cap");
        QTest::newRow("no profile yet: 2") << qint64(-1) << 2;
        QTest::newRow("low tier: 1") << qint64(1) << 1;
        QTest::newRow("top tiers: 3") << qint64(5) << 3;
        QTest::newRow("a cap below 1 still lets one through") << qint64(0) << 1;
    }

    void backgroundTransfersStayWithinTheCap()
    {
        QFETCH(qint64, recommended);
        QFETCH(int, cap);
        if (recommended >= 0)
            m_profile = profileWithDownloads(recommended);
        m_server->setRoute("GET", QStringLiteral("/slow/*"), FakeResponse{200, "DATA", {}, 100});
        // Requests received but not yet answered; most keeps the highest value seen. Six downloads
        // against a cap of at most 3 mean that some have to wait in each row.
        int inFlight = 0;
        int most = 0;
        connect(m_server.get(), &FakeManagementServer::requestReceived, this,
                [&] { most = std::max(most, ++inFlight); });
        connect(m_server.get(), &FakeManagementServer::requestAnswered, this, [&] { --inFlight; });

        AssetDownloadOptions background;
        background.background = true;
        std::vector<QCoro::Task<std::optional<QString>>> tasks;
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("item%1.jpg").arg(i);
            // All six are started before the first is awaited. Awaiting inside this loop would run
            // them one after another, and the peak would be 1 whatever the cap.
            tasks.push_back(
                m_cache->downloadAsset(m_server->url(QStringLiteral("/slow/") + name).toString(), name, background));
        }
        for (auto &task : tasks)
            QVERIFY(QCoro::waitFor(std::move(task)));
        // An exact match and not an upper limit, so a gate that lets through fewer than it may
        // fails as well.
        QCOMPARE(most, cap);
        QCOMPARE(m_server->requests().size(), 6);
        // Every slot must have been given back, or later background downloads would find the gate
        // still occupied.
        QCOMPARE(m_cache->backgroundTransferGate().holders(), 0);
        // The two connections write to locals of this function, and their context object, this,
        // lives on after it. They have to be cut before inFlight and most go out of scope.
        disconnect(m_server.get(), nullptr, this, nullptr);
    }

    void tenantHeaderOnlyToTheManagementServer_data()
    {
        QTest::addColumn<QString>("route"); // "own", "other", "redirect"
        QTest::newRow("management server: tenant sent") << "own";
        QTest::newRow("other port of the same host: no tenant") << "other";
        QTest::newRow("redirect to another origin: no tenant there") << "redirect";
    }

    // The header is tied to the origin, so it has to be decided again for each hop. In the
    // redirect row the first request goes to m_server with the tenant, and the second, made on its
    // 302 answer, goes to m_other without it.
    void tenantHeaderOnlyToTheManagementServer()
    {
        QFETCH(QString, route);
        QVERIFY(writeFile(staticDir() + QStringLiteral("/t.png"), "PNG"));
        QString url = serverFile(QStringLiteral("t.png"));
        if (route == QLatin1String("other")) {
            url = m_other->url(QStringLiteral("/media/t.png")).toString();
        } else if (route == QLatin1String("redirect")) {
            m_server->setRoute(
                "GET", QStringLiteral("/go/t.png"),
                FakeResponse{302, "", {{"Location", m_other->url(QStringLiteral("/media/t.png")).toEncoded()}}});
            url = m_server->url(QStringLiteral("/go/t.png")).toString();
        }
        QVERIFY(QCoro::waitFor(m_cache->downloadAsset(url, QStringLiteral("t.png"))));

        const QList<FakeRequest> own = m_server->requests();
        const QList<FakeRequest> other = m_other->requests();
        // Gives the two loops below something to check, since either would pass on an empty list.
        // A redirect makes one request on each server; the other routes make a single one.
        QCOMPARE(own.size() + other.size(), route == QLatin1String("redirect") ? 2 : 1);
        for (const FakeRequest &request : own)
            QCOMPARE(request.header("X-Tenant-ID"), kTenant.toUtf8());
        for (const FakeRequest &request : other)
            QVERIFY2(!request.hasHeader("X-Tenant-ID"), qPrintable(request.describe()));
    }

    void unsafeNamesAreNeverCached_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subFolder");
        QTest::newRow("empty name") << ""
                                    << "";
        QTest::newRow("dot") << "."
                             << "";
        QTest::newRow("dot-dot") << ".."
                                 << "";
        QTest::newRow("slash climbs out") << "../evil.mp4"
                                          << "";
        QTest::newRow("backslash climbs out on Windows") << "..\\evil.mp4"
                                                         << "";
        // Joined from parts because a plain C literal would end at the NUL. A file call that takes
        // a C string would likewise see only evil.mp4, although the name ends in .png.
        QTest::newRow("NUL cuts the name") << QStringLiteral("evil.mp4") + QChar(0) + QStringLiteral(".png") << "";
        QTest::newRow("sub-folder climbs out") << "evil.mp4"
                                               << "../../outside";
        QTest::newRow("sub-folder with dot-dot segment") << "evil.mp4"
                                                         << "hls/../..";
        QTest::newRow("absolute sub-folder") << "evil.mp4"
                                             << "/tmp";
    }

    void unsafeNamesAreNeverCached()
    {
        QFETCH(QString, name);
        QFETCH(QString, subFolder);
        // The file does exist on the server, so a refusal has to come from the name or folder and
        // not from a 404.
        QVERIFY(writeFile(staticDir() + QStringLiteral("/evil.mp4"), "EVIL"));
        AssetDownloadOptions options;
        options.subFolder = subFolder;
        QVERIFY(!QCoro::waitFor(m_cache->downloadAsset(serverFile(QStringLiteral("evil.mp4")), name, options)));
        QVERIFY(!m_cache->getAsset(name, subFolder));
        // The name is refused before anything is fetched, not when the finished file is about to
        // be stored.
        QVERIFY(m_server->requests().isEmpty());
        QVERIFY(cacheEntries().isEmpty());
        // Where "../evil.mp4" would land from support/AssetsVT, and also evil.mp4 in "hls/../..":
        // one step up cancels hls, the next leaves the cache folder.
        QVERIFY(!QFileInfo::exists(supportDir() + QStringLiteral("/evil.mp4")));
        // Two steps up from support/AssetsVT lead out of the support folder, so "../../outside"
        // would be created here.
        QVERIFY(!QFileInfo::exists(m_world.path(QStringLiteral("outside"))));

        // A source whose last segment is unusable plays from the network and is not fetched.
        const auto url = QCoro::waitFor(m_cache->getAssetUrl(QStringLiteral("/media/.."), QStringLiteral("http"),
                                                             QStringLiteral("127.0.0.1"), port(), false));
        QVERIFY(url && !url->startsWith(cacheDir()));
        QVERIFY(m_server->requests().isEmpty());
    }

    void manifestRecordsOutsideTheCacheAreIgnored()
    {
        // Closes the running cache, so that it cannot write its own manifest over the one prepared
        // below.
        m_cache.reset();
        const QString outside = m_world.path(QStringLiteral("outside.mp4"));
        QVERIFY(writeFile(outside, "NOT-OURS"));
        QVERIFY(writeFile(cacheDir() + QStringLiteral("/inside.mp4"), "OURS"));
        // The link itself lies in the cache folder, so its record looks valid until the link is
        // resolved to its target.
        QVERIFY(QFile::link(outside, cacheDir() + QStringLiteral("/link.mp4")));
        auto record = [](const QString &path, bool ready = true) {
            return OrderedJson{{"ready", ready}, {"path", path.toStdString()}, {"kind", "file"}};
        };
        OrderedJson manifest = OrderedJson::object();
        manifest["inside.mp4"] = record(cacheDir() + QStringLiteral("/inside.mp4"));
        manifest["outside.mp4"] = record(outside);
        // Begins with the cache folder's path but names the same file as outside.mp4 once the two
        // ".." are applied, so comparing prefixes is not enough.
        manifest["escape.mp4"] = record(cacheDir() + QStringLiteral("/../../outside.mp4"));
        manifest["link.mp4"] = record(cacheDir() + QStringLiteral("/link.mp4"));
        // Points to a file that exists inside the cache, so the ready flag is the only thing that
        // rules it out.
        manifest["draft.mp4"] = record(cacheDir() + QStringLiteral("/inside.mp4"), false);
        manifest["gone.mp4"] = record(cacheDir() + QStringLiteral("/gone.mp4"));
        // A string where an object is expected must be skipped without costing the other records.
        manifest["odd"] = "not a record";
        QVERIFY(writeFile(cacheDir() + u'/' + QLatin1String(AssetManager::kManifestFileName), jsonToBytes(manifest)));

        m_cache = makeCache();
        QCOMPARE(m_cache->getPreparedPath(QStringLiteral("inside.mp4")).value_or(QString()),
                 cacheDir() + QStringLiteral("/inside.mp4"));
        for (const char *name : {"outside.mp4", "escape.mp4", "link.mp4", "draft.mp4", "gone.mp4", "odd"})
            QVERIFY2(!m_cache->getPreparedPath(QString::fromLatin1(name)), name);
        // The rejected records are dropped from memory as well, not merely hidden from lookups.
        QCOMPARE(int(m_cache->manifestRecords().size()), 1);

        // The next write keeps only the record that passed.
        m_cache->invalidatePreparedPath(QStringLiteral("unknown.mp4"));
        m_cache->flushManifestWrites();
        // The file prepared above held seven records, so finding a single one shows that the
        // manifest really was written again.
        const OrderedJson written = manifestOnDisk();
        QVERIFY2(written.is_object() && written.size() == 1 && written.contains("inside.mp4"),
                 qPrintable(jsonToQString(written)));

        // A sweep deletes the link, never what it points to.
        QCOMPARE(m_cache->pruneUnreferencedAssets({}, {}), 2); // inside.mp4 and the link itself
        m_cache->flushManifestWrites();
        QCOMPARE(manifestOnDisk(), OrderedJson::object());
        QCOMPARE(readAll(outside), QByteArray("NOT-OURS"));
    }

    void twoRequestsForOneKeyShareOneTransfer()
    {
        m_server->setRoute("GET", QStringLiteral("/media/shared.jpg"), FakeResponse{200, "JPEG", {}, 100});
        auto first = m_cache->downloadAsset(serverFile(QStringLiteral("shared.jpg")), QStringLiteral("shared.jpg"));
        // Nothing returns to the event loop between the two calls, so the first transfer cannot
        // have finished yet. The second call must join it, and both callers get the same path from
        // one request.
        auto second = m_cache->downloadAsset(serverFile(QStringLiteral("shared.jpg")), QStringLiteral("shared.jpg"));
        const auto a = QCoro::waitFor(std::move(first));
        const auto b = QCoro::waitFor(std::move(second));
        QVERIFY(a && b);
        QCOMPARE(*a, *b);
        QCOMPARE(m_server->requests().size(), 1);
    }

    // Each resolve of the HLS source adds one failure for asset 55 while the stream's own address
    // is still returned. Once three are on record, the next resolve fetches the raw file named in
    // the options, so that a local copy exists after all.
    void hlsWithoutRenditionCacheFallsBackToTheRawFile()
    {
        QVERIFY(writeFile(staticDir() + QStringLiteral("/55.mp4"), "RAW"));
        AssetUrlOptions options;
        options.assetId = QStringLiteral("55");
        options.rawFallbackFilename = QStringLiteral("55.mp4");
        options.rawFallbackUrl = serverFile(QStringLiteral("55.mp4"));
        QSignalSpy completed(m_cache.get(), &AssetManager::downloadCompleted);
        const QString source = QStringLiteral("/v/55/master.m3u8");
        for (int run = 1; run <= 3; ++run) {
            const auto url = QCoro::waitFor(m_cache->getAssetUrl(source, QStringLiteral("http"),
                                                                 QStringLiteral("127.0.0.1"), port(), true, options));
            QCOMPARE(url.value_or(QString()), m_server->url(source).toString());
            // Compared with retries because the failure is counted in the background and may come
            // after the resolve has answered.
            QTRY_COMPARE(m_cache->hlsFailureCount(QStringLiteral("55")), run);
        }
        // After three failures neither the playlist nor the raw file has been requested; the raw
        // download starts with the fourth call.
        QVERIFY(m_server->requests().isEmpty());
        QCoro::waitFor(
            m_cache->getAssetUrl(source, QStringLiteral("http"), QStringLiteral("127.0.0.1"), port(), true, options));
        QVERIFY(completed.wait(5000));
        QCOMPARE(completed.at(0).at(0).toString(), QStringLiteral("55.mp4"));
        QCOMPARE(readAll(cacheDir() + QStringLiteral("/55.mp4")), QByteArray("RAW"));

        // An HLS path with one segment and no asset id names no folder.
        const auto single = QCoro::waitFor(m_cache->getAssetUrl(QStringLiteral("/master.m3u8"), QStringLiteral("http"),
                                                                QStringLiteral("127.0.0.1"), port(), true));
        // The caller still gets the stream's network address; the invalid folder shows up only as
        // the logged error checked next.
        QCOMPARE(single.value_or(QString()), m_server->url(QStringLiteral("/master.m3u8")).toString());
        QVERIFY(m_world.console.contains("❌ Error in getAssetUrl: Invalid HLS url: "));
    }
};

// A QCoreApplication is enough for sockets, timers and coroutines, so the test runs without a
// display. The .moc include has to follow the class, because its Q_OBJECT stands in a .cpp file.
QTEST_GUILESS_MAIN(TestAssetManager)
#include "tst_assetmanager.moc"
