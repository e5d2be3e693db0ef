/*
 * Runs the screenshot service against a fake management server and checks what arrives there: PNG
 * uploads of the content view or of a web page, and a zip with the log files. init() builds the
 * server, the configuration, the stores and the device's identity, and shows a small scene in two
 * colours, because the service draws on shared instances as well as on its options. Each test
 * creates its own service through makeService() and then either lets it work in the background
 * while driveUntil() moves the clock, or waits directly for one upload. cleanup() looks for the
 * device key in the console and takes everything down again.
 */
#include <QtTest>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "core/appconfig.h"
#include "core/appstate.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "base/logservice.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "serverlink/screenshotservice.h"
#include "storage/preferencestore.h"

namespace {

// Each id turns up in a different place, so a mix-up shows: the screen id in the upload's query
// and in the zip's name, the company id in a header, the registry id in the path for logs. The key
// is also the text that the secrecy checks search for.
const QString kDeviceKey = QStringLiteral("dev-key-7f3a9c-never-logged");
const QString kScreenId = QStringLiteral("screen-42");
const QString kCompanyId = QStringLiteral("company-9");
const QString kRegistryId = QStringLiteral("REG-7");
const QString kRealm = QStringLiteral("realm-test");

} // namespace

// Renders a red and a blue square offscreen and checks what the server receives.
class TestScreenshotService : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Created anew for each test, so uploads() starts out empty and its size can be compared with
    // fixed numbers.
    std::unique_ptr<FakeManagementServer> m_server;
    TwoColourScene m_scene;

    // Moves the test clock in small steps, letting the network run in between.
    bool driveUntil(const std::function<bool()> &done, qint64 stepMs = 50, int rounds = 300)
    {
        // The condition is checked before each step, so the clock stays put if it already holds.
        // With the defaults the loop gives up after 300 * 50 = 15000 ms of test clock and at least
        // 1.5 s of real time.
        for (int i = 0; i < rounds && !done(); ++i) {
            m_world.clock->advance(stepMs);
            QTest::qWait(5);
        }
        return done();
    }

    // Lists what the server has received, whatever it answered. An upload that later times out
    // counts too.
    QList<FakeRequest> uploads() const { return m_server->requests("POST", QStringLiteral("/screenshots/upload")); }

    // Clock and identity are always replaced by those of the test world, so a test fills in only
    // the options it cares about, such as a timeout. The service works on an item of m_scene,
    // which cleanup() closes only after the test's own service is gone.
    std::unique_ptr<ScreenshotService> makeService(ScreenshotService::Options options = {})
    {
        options.clock = m_world.clock.get();
        options.identity = m_world.ids.get();
        auto service = std::make_unique<ScreenshotService>(options);
        service->setContentItem(m_scene.content.get());
        return service;
    }

    // Gives a null image if the request does not have exactly one part or the part is not a PNG,
    // which is why callers check isNull() before they look at pixels.
    static QImage uploadedImage(const FakeRequest &request)
    {
        const auto parts = request.multipartParts();
        if (parts.size() != 1)
            return {};
        return QImage::fromData(parts.first().data, "PNG");
    }

private Q_SLOTS:
    // Has to come before the first window. Software rendering draws the scene without a GPU and in
    // exact colours.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();

        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());

        QVERIFY(writeFile(m_world.path(QStringLiteral("config.json")),
                          QStringLiteral("{\"XRealm\":\"%1\"}").arg(kRealm).toUtf8()));
        // An empty result is the good case here, hence the negation.
        QVERIFY(!AppConfig::load(m_world.path(QStringLiteral("config.json"))));

        m_world.openStores();
        // The stores exist only after openStores(), and code that asks for the shared instances
        // must find those of this test.
        PreferenceStore::setInstance(m_world.prefs.get());
        IdentityManager::setInstance(m_world.ids.get());
        // The port is known only once the server listens, so the address is saved after listen()
        // and after the stores have been opened.
        m_world.saveServer(m_server->port());
        m_world.ids->save_ScreenId(kScreenId);
        m_world.ids->save_CompanyId(kCompanyId);
        m_world.ids->save_RegisterId(kRegistryId);
        // The reset comes first, so that no state from an earlier test remains and the key set on
        // the next line stays.
        AppState::resetForTests();
        QVERIFY(AppState::updateDeviceApiKey(kDeviceKey));

        // The content of 200 x 100 sits 20 pixels inside a window of 240 x 140. A capture of the
        // whole window would therefore differ in size and in the sampled pixels.
        QVERIFY(m_scene.show({200, 100}, {240, 140}, {20, 20}));
        // A window that is not yet exposed may not have been rendered, and the first capture could
        // come back empty.
        QVERIFY(QTest::qWaitForWindowExposed(m_scene.window.get()));
    }

    void cleanup()
    {
        // The scene closes before the stores and the server go. The key check then covers whatever
        // the finished test wrote to the console.
        m_scene.close();
        // Secrets never reach the console.
        QVERIFY(!m_world.console.contains(kDeviceKey.toUtf8()));
        AppState::resetForTests();
        m_server.reset();
        AppConfig::resetForTests();
        m_world.tearDown();
    }

    void contentTypeByExtension_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("type");
        QTest::newRow("upper-case JPG is lower-cased") << "shot.JPG"
                                                       << "image/jpeg";
        QTest::newRow("jpeg") << "a.b.jpeg"
                              << "image/jpeg";
        QTest::newRow("png") << "screenshot_1.png"
                             << "image/png";
        QTest::newRow("gif") << "x.gif"
                             << "image/gif";
        QTest::newRow("unknown extension") << "x.webp"
                                           << "application/octet-stream";
        QTest::newRow("no extension") << "screenshot"
                                      << "application/octet-stream";
    }
    void contentTypeByExtension()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, type);
        // The type follows the last extension, whatever its case: "a.b.jpeg" counts as jpeg.
        // Unknown and missing extensions fall back to the general binary type.
        QCOMPARE(uploadContentType(fileName), type);
    }

    void screenshotArrivesAsPngAndTimerRepeats()
    {
        auto service = makeService();
        // The timer takes its first picture right away instead of after a full interval. That is
        // why the request on the line after next finds a capture already running.
        service->startTimer();
        // A requested capture while the timer's first one runs is dropped.
        service->captureAndUploadScreenshot();
        QVERIFY(driveUntil([this] { return uploads().size() >= 1; }));
        // Gives a second upload real time to arrive, so that the count of one means something.
        QTest::qWait(50);
        QCOMPARE(uploads().size(), 1);

        const FakeRequest request = uploads().first();
        QCOMPARE(request.query.queryItemValue(QStringLiteral("screenId")), kScreenId);
        QCOMPARE(request.header("X-Realm"), kRealm.toUtf8());
        QCOMPARE(request.header("CompanyId"), kCompanyId.toUtf8());
        QCOMPARE(request.header("X-Api-Version"), QByteArray("1.0"));
        QCOMPARE(request.header("X-Device-Key"), kDeviceKey.toUtf8());
        const auto parts = request.multipartParts();
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.first().name, QByteArray("file"));
        QVERIFY(parts.first().filename.startsWith("screenshot_"));
        QVERIFY(parts.first().filename.endsWith(".png"));
        QCOMPARE(parts.first().contentType, QByteArray("image/png"));

        // Only the content view: the red square at its left, the blue one at its right.
        const QImage image = uploadedImage(request);
        QVERIFY(!image.isNull());
        // On a display with scaling the image is larger than the item. At a ratio of 2 it measures
        // 400 x 200, and the samples move to (100, 100) for red and (300, 100) for blue.
        const qreal ratio = image.width() / 200.0;
        QCOMPARE(image.size(), QSize(qRound(200 * ratio), qRound(100 * ratio)));
        QCOMPARE(QColor(image.pixel(int(50 * ratio), int(50 * ratio))), QColor(Qt::red));
        QCOMPARE(QColor(image.pixel(int(150 * ratio), int(50 * ratio))), QColor(Qt::blue));
        // The server has the request before the service has dealt with the answer. If the next
        // tick came while the flag was still set, it would be dropped.
        QTRY_VERIFY(!service->isCapturingScreenshot());

        // A minute later the timer uploads again; once stopped it does not.
        m_world.clock->advance(ScreenshotService::kScreenshotIntervalMs - 1000);
        // The clock stopped 1000 ms short of an interval. That margin takes up the steps
        // driveUntil() has already made, so the timer must not have fired yet.
        QTest::qWait(20);
        QCOMPARE(uploads().size(), 1);
        m_world.clock->advance(1000);
        QVERIFY(driveUntil([this] { return uploads().size() >= 2; }));
        QTRY_VERIFY(!service->isCapturingScreenshot());
        // Two whole intervals follow, in which a timer that still ran would have taken another
        // picture.
        service->stopTimer();
        m_world.clock->advance(ScreenshotService::kScreenshotIntervalMs * 2);
        QTest::qWait(100);
        QCOMPARE(uploads().size(), 2);
    }

    void captureSource_data()
    {
        QTest::addColumn<QString>("objectType");
        QTest::addColumn<bool>("templateActive");
        QTest::addColumn<bool>("webViewReady");
        QTest::addColumn<bool>("expectWebView");
        // A web page is captured as such only if it is loaded and no template is active, and only
        // for the types web_page, playlist and schedule. The rows vary one condition at a time.
        QTest::newRow("web page with a loaded page") << "web_page" << false << true << true;
        QTest::newRow("web page still loading: content view") << "web_page" << false << false << false;
        QTest::newRow("playlist without a template") << "playlist" << false << true << true;
        QTest::newRow("playlist with a live template: content view") << "playlist" << true << true << false;
        QTest::newRow("schedule without a template") << "schedule" << false << true << true;
        QTest::newRow("media: always the content view") << "media" << false << true << false;
    }
    void captureSource()
    {
        QFETCH(QString, objectType);
        QFETCH(bool, templateActive);
        QFETCH(bool, webViewReady);
        QFETCH(bool, expectWebView);
        // The decision is checked by itself first. The rest of the test shows that the service
        // acts on it.
        QCOMPARE(shouldTryWebView(objectType, templateActive, webViewReady), expectWebView);

        auto service = makeService();
        WebViewCaptureSource web;
        web.objectType = [objectType] { return objectType; };
        web.isTemplateActive = [templateActive] { return templateActive; };
        web.webViewReady = [webViewReady] { return webViewReady; };
        // Stands in for the web page with a plain green picture. Green does not occur in the
        // scene, so the colour of the upload tells which source was used. A format other than PNG
        // would give nothing.
        web.capture = [](QString format, int) -> QCoro::Task<std::optional<QByteArray>> {
            if (format != QLatin1String("PNG"))
                co_return std::nullopt;
            co_return solidPng(Qt::green, {10, 10});
        };
        service->setWebViewSource(web);
        service->captureAndUploadScreenshot();
        QVERIFY(driveUntil([this] { return uploads().size() >= 1; }));
        const QImage image = uploadedImage(uploads().first());
        QVERIFY(!image.isNull());
        // Both sides are booleans, so the row also fails if green turns up where the content view
        // was expected. Pixel (2, 2) of that view lies in the red square.
        QCOMPARE(QColor(image.pixel(2, 2)) == QColor(Qt::green), expectWebView);
        if (!expectWebView)
            QCOMPARE(QColor(image.pixel(2, 2)), QColor(Qt::red));
    }

    void uploadImageResult_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("isSuccess");
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<QString>("filePath");
        // The star stands for any path that is not empty. This row leaves the fake server's own
        // answer in place, so its status and flag are not used.
        QTest::newRow("server's own answer gives filePath") << 200 << true << false << "*";
        QTest::newRow("200 with isSuccess false gives none") << 200 << false << true << "";
        QTest::newRow("500 gives none") << 500 << true << true << "";
    }
    void uploadImageResult()
    {
        QFETCH(int, status);
        QFETCH(bool, isSuccess);
        QFETCH(bool, scripted);
        QFETCH(QString, filePath);
        if (scripted) {
            // Both scripted answers do contain a filePath. If the service returns none, the reason
            // is the status or the success flag and not a missing field.
            m_server->setRoute("POST", QStringLiteral("/screenshots/upload"),
                               FakeResponse::envelope({{"filePath", "/x.png"}}, status, isSuccess));
        }
        auto service = makeService();
        // waitFor() keeps the event loop running until the upload has ended, so the network works
        // without driveUntil().
        const auto result = QCoro::waitFor(service->uploadImage(solidPng(Qt::red, {4, 4}), QStringLiteral("a.png")));
        if (filePath.isEmpty()) {
            QVERIFY(!result);
        } else {
            QVERIFY(result);
            QVERIFY(!result->isEmpty());
        }
    }

    void stalledUploadFailsAndNextStillGoes()
    {
        ScreenshotService::Options options;
        // The three times belong together: the service gives up after 300 ms, the server would
        // answer after 5000, and the limit of 4000 in between tells the two apart.
        options.screenshotReceiveTimeoutMs = 300;
        auto service = makeService(options);
        // The slow answer is queued for one request only. The second upload gets the server's
        // usual one.
        m_server->enqueueResponse("POST", QStringLiteral("/screenshots/upload"),
                                  FakeResponse{.status = 200, .body = "{}", .delayMs = 5000});
        // Measures real time, because this test does not move the world's clock and the timeout
        // must work all the same.
        QElapsedTimer elapsed;
        elapsed.start();
        const auto stalled = QCoro::waitFor(service->uploadImage(solidPng(Qt::red, {4, 4}), QStringLiteral("a.png")));
        QVERIFY(!stalled);
        QVERIFY2(elapsed.elapsed() < 4000, "the stalled upload waited for the server");
        // The failed upload must not leave the service blocked, so the same object is used again.
        const auto next = QCoro::waitFor(service->uploadImage(solidPng(Qt::red, {4, 4}), QStringLiteral("b.png")));
        QVERIFY(next);
        QCOMPARE(uploads().size(), 2);
    }

    void logUploadSendsDayFilesNewestFirst()
    {
        const QString logs = LogService::logDir();
        QVERIFY(!logs.isEmpty());
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 1; i <= 3; ++i) {
            // The files get increasing modification times: the first lies nine days back, the
            // third seven. Names and times thus agree on the order, and the day file begun in
            // init() is newer than all three.
            QVERIFY(writeFile(logs + QStringLiteral("/vitrana_logs_2026-01-0%1.txt").arg(i),
                              "day " + QByteArray::number(i) + "\n", now.addDays(-10 + i)));
        }
        auto service = makeService();
        // A screenshot upload first, so the logs hold the request lines of a call carrying the key.
        QVERIFY(QCoro::waitFor(service->uploadImage(solidPng(Qt::red, {4, 4}), QStringLiteral("a.png"))));

        service->exportLogsToApi();
        // A second request while the first runs is dropped.
        service->exportLogsToApi();
        const QString logPath = QStringLiteral("/public/screens/") + kRegistryId + QStringLiteral("/log");
        // The 150 is the clock step, not the number of rounds. Both conditions are needed, because
        // the request reaches the server before the service has finished with it.
        QVERIFY(driveUntil(
            [&] { return !m_server->requests("POST", logPath).isEmpty() && !service->isUploadingLogs(); }, 150));
        QTest::qWait(50);
        const auto requests = m_server->requests("POST", logPath);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("X-Realm"), kRealm.toUtf8());
        QCOMPARE(requests.first().header("CompanyId"), kCompanyId.toUtf8());
        const auto parts = requests.first().multipartParts();
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.first().name, QByteArray("file"));
        QCOMPARE(parts.first().contentType, QByteArray("application/zip"));
        // The zip is named after the screen id, although the path above uses the registry id.
        QVERIFY(parts.first().filename.startsWith("vitrana_logs_" + kScreenId.toUtf8() + "_"));
        QVERIFY(parts.first().filename.endsWith(".zip"));

        const auto entries = readZip(parts.first().data);
        // Three files written above and the current day file make four.
        QCOMPARE(entries.size(), std::size_t(4));
        QCOMPARE(entries[0].name, QStringLiteral("vitrana_logs_2026-01-15.txt"));
        QCOMPARE(entries[1].name, QStringLiteral("vitrana_logs_2026-01-03.txt"));
        QCOMPARE(entries[2].name, QStringLiteral("vitrana_logs_2026-01-02.txt"));
        QCOMPARE(entries[3].name, QStringLiteral("vitrana_logs_2026-01-01.txt"));
        // Proves that the upload's request lines really are in the zip. Without them, finding no
        // key in the loop below would say little.
        QVERIFY(entries[0].bytes.contains("Upload URL"));
        for (const ZipEntry &entry : entries)
            QVERIFY2(!entry.bytes.contains(kDeviceKey.toUtf8()), qPrintable(entry.name));
    }

    void logUploadWithoutScreenIdSaysUnknown()
    {
        m_world.ids->save_ScreenId(QString());
        // The stored entry is removed as well as the id itself, so no earlier value can take its
        // place. The registry id stays, and the path still depends on it.
        m_world.prefs->remove(QStringLiteral("screenId"));
        auto service = makeService();
        service->exportLogsToApi();
        const QString logPath = QStringLiteral("/public/screens/") + kRegistryId + QStringLiteral("/log");
        QVERIFY(driveUntil(
            [&] { return !m_server->requests("POST", logPath).isEmpty() && !service->isUploadingLogs(); }, 150));
        const auto parts = m_server->requests("POST", logPath).first().multipartParts();
        QCOMPARE(parts.size(), 1);
        QVERIFY(parts.first().filename.startsWith("vitrana_logs_unknown_"));
    }
};

// The scene needs a real window, so the tests run with a GUI application.
QTEST_MAIN(TestScreenshotService)
#include "tst_screenshotservice.moc"
