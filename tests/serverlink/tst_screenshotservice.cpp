#include <QtTest>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <zip.h>

#include "core/appconfig.h"
#include "core/appstate.h"
#include "core/clock.h"
#include "core/identitymanager.h"
#include "core/logservice.h"
#include "fakes/fakemanagementserver.h"
#include "serverlink/screenshotservice.h"
#include "storage/preferencestore.h"

namespace {

const QString kDeviceKey = QStringLiteral("dev-key-7f3a9c-never-logged");
const QString kScreenId = QStringLiteral("screen-42");
const QString kCompanyId = QStringLiteral("company-9");
const QString kRegistryId = QStringLiteral("REG-7");
const QString kRealm = QStringLiteral("realm-test");

struct ZipEntry {
    QString name;
    QByteArray bytes;
};

std::vector<ZipEntry> readZip(const QByteArray &archive)
{
    std::vector<ZipEntry> entries;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *src =
        zip_source_buffer_create(archive.constData(), static_cast<zip_uint64_t>(archive.size()), 0, &error);
    zip_t *za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!za) {
        if (src)
            zip_source_free(src);
        zip_error_fini(&error);
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        if (zip_file_t *f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
            zip_fread(f, bytes.data(), st.size);
            zip_fclose(f);
        }
        entries.push_back({QString::fromUtf8(st.name), bytes});
    }
    zip_close(za);
    zip_error_fini(&error);
    return entries;
}

QByteArray solidPng(const QColor &color, int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

// Renders a red and a blue square offscreen and checks what the server receives.
class TestScreenshotService : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<PreferenceStore> m_prefs;
    std::unique_ptr<IdentityManager> m_ids;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_content;
    QByteArray m_console;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Moves the test clock in small steps, letting the network run in between.
    bool driveUntil(const std::function<bool()> &done, qint64 stepMs = 50, int rounds = 300)
    {
        for (int i = 0; i < rounds && !done(); ++i) {
            m_clock->advance(stepMs);
            QTest::qWait(5);
        }
        return done();
    }

    QList<FakeRequest> uploads() const { return m_server->requests("POST", QStringLiteral("/screenshots/upload")); }

    std::unique_ptr<ScreenshotService> makeService(ScreenshotService::Options options = {})
    {
        options.clock = m_clock.get();
        options.identity = m_ids.get();
        auto service = std::make_unique<ScreenshotService>(options);
        service->setContentItem(m_content.get());
        return service;
    }

    static QImage uploadedImage(const FakeRequest &request)
    {
        const auto parts = request.multipartParts();
        if (parts.size() != 1)
            return {};
        return QImage::fromData(parts.first().data, "PNG");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_clock = std::make_unique<TestClock>();
        Clock::setInstance(m_clock.get());
        m_console.clear();
        LogService::resetForTests();
        LogService::setDocumentsDirForTests(path(QStringLiteral("docs")));
        LogService::setConsoleSinkForTests([this](const QByteArray &bytes) { m_console += bytes; });
        QCoro::waitFor(LogService::init(QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("http")));

        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());

        QFile config(path(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("{\"XRealm\":\"%1\"}").arg(kRealm).toUtf8());
        config.close();
        QVERIFY(!AppConfig::load(config.fileName()));

        m_prefs = std::make_unique<PreferenceStore>(path(QStringLiteral("prefs.json")));
        PreferenceStore::setInstance(m_prefs.get());
        m_ids = std::make_unique<IdentityManager>(m_prefs.get());
        IdentityManager::setInstance(m_ids.get());
        m_ids->save_ConnectionType(QStringLiteral("http"));
        m_ids->save_IpAddress(QStringLiteral("127.0.0.1"));
        m_ids->save_PortServiceIp(QString::number(m_server->port()));
        m_ids->save_ScreenId(kScreenId);
        m_ids->save_CompanyId(kCompanyId);
        m_ids->save_RegisterId(kRegistryId);
        AppState::resetForTests();
        QVERIFY(AppState::updateDeviceApiKey(kDeviceKey));

        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\n"
                          "Item { width: 200; height: 100\n"
                          "  Rectangle { x: 0; width: 100; height: 100; color: \"#ff0000\" }\n"
                          "  Rectangle { x: 100; width: 100; height: 100; color: \"#0000ff\" } }\n",
                          QUrl());
        m_content.reset(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(m_content, qPrintable(component.errorString()));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(240, 140);
        m_window->setColor(Qt::white);
        m_content->setParentItem(m_window->contentItem());
        m_content->setPosition(QPointF(20, 20));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        m_content.reset();
        m_window.reset();
        m_engine.reset();
        // Secrets never reach the console.
        QVERIFY(!m_console.contains(kDeviceKey.toUtf8()));
        IdentityManager::setInstance(nullptr);
        m_ids.reset();
        PreferenceStore::setInstance(nullptr);
        m_prefs.reset();
        AppState::resetForTests();
        m_server.reset();
        LogService::flush();
        LogService::resetForTests();
        AppConfig::resetForTests();
        Clock::setInstance(nullptr);
        m_clock.reset();
        m_dir.reset();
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
        QCOMPARE(uploadContentType(fileName), type);
    }

    void screenshotArrivesAsPngAndTimerRepeats()
    {
        auto service = makeService();
        service->startTimer();
        // A requested capture while the timer's first one runs is dropped.
        service->captureAndUploadScreenshot();
        QVERIFY(driveUntil([this] { return uploads().size() >= 1; }));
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
        const qreal ratio = image.width() / 200.0;
        QCOMPARE(image.size(), QSize(qRound(200 * ratio), qRound(100 * ratio)));
        QCOMPARE(QColor(image.pixel(int(50 * ratio), int(50 * ratio))), QColor(Qt::red));
        QCOMPARE(QColor(image.pixel(int(150 * ratio), int(50 * ratio))), QColor(Qt::blue));
        QTRY_VERIFY(!service->isCapturingScreenshot());

        // A minute later the timer uploads again; once stopped it does not.
        m_clock->advance(ScreenshotService::kScreenshotIntervalMs - 1000);
        QTest::qWait(20);
        QCOMPARE(uploads().size(), 1);
        m_clock->advance(1000);
        QVERIFY(driveUntil([this] { return uploads().size() >= 2; }));
        QTRY_VERIFY(!service->isCapturingScreenshot());
        service->stopTimer();
        m_clock->advance(ScreenshotService::kScreenshotIntervalMs * 2);
        QTest::qWait(100);
        QCOMPARE(uploads().size(), 2);
    }

    void captureSource_data()
    {
        QTest::addColumn<QString>("objectType");
        QTest::addColumn<bool>("templateActive");
        QTest::addColumn<bool>("webViewReady");
        QTest::addColumn<bool>("expectWebView");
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
        QCOMPARE(shouldTryWebView(objectType, templateActive, webViewReady), expectWebView);

        auto service = makeService();
        WebViewCaptureSource web;
        web.objectType = [objectType] { return objectType; };
        web.isTemplateActive = [templateActive] { return templateActive; };
        web.webViewReady = [webViewReady] { return webViewReady; };
        web.capture = [](QString format, int) -> QCoro::Task<std::optional<QByteArray>> {
            if (format != QLatin1String("PNG"))
                co_return std::nullopt;
            co_return solidPng(Qt::green, 10);
        };
        service->setWebViewSource(web);
        service->captureAndUploadScreenshot();
        QVERIFY(driveUntil([this] { return uploads().size() >= 1; }));
        const QImage image = uploadedImage(uploads().first());
        QVERIFY(!image.isNull());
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
            m_server->setRoute("POST", QStringLiteral("/screenshots/upload"),
                               FakeResponse::envelope({{"filePath", "/x.png"}}, status, isSuccess));
        }
        auto service = makeService();
        const auto result = QCoro::waitFor(service->uploadImage(solidPng(Qt::red, 4), QStringLiteral("a.png")));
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
        options.screenshotReceiveTimeoutMs = 300;
        auto service = makeService(options);
        m_server->enqueueResponse("POST", QStringLiteral("/screenshots/upload"),
                                  FakeResponse{.status = 200, .body = "{}", .delayMs = 5000});
        QElapsedTimer elapsed;
        elapsed.start();
        const auto stalled = QCoro::waitFor(service->uploadImage(solidPng(Qt::red, 4), QStringLiteral("a.png")));
        QVERIFY(!stalled);
        QVERIFY2(elapsed.elapsed() < 4000, "the stalled upload waited for the server");
        const auto next = QCoro::waitFor(service->uploadImage(solidPng(Qt::red, 4), QStringLiteral("b.png")));
        QVERIFY(next);
        QCOMPARE(uploads().size(), 2);
    }

    void logUploadSendsDayFilesNewestFirst()
    {
        const QString logs = LogService::logDir();
        QVERIFY(!logs.isEmpty());
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 1; i <= 3; ++i) {
            QFile f(logs + QStringLiteral("/vitrana_logs_2026-01-0%1.txt").arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("day " + QByteArray::number(i) + "\n");
            f.flush();
            QVERIFY(f.setFileTime(now.addDays(-10 + i), QFileDevice::FileModificationTime));
        }
        auto service = makeService();
        // A screenshot upload first, so the logs hold the request lines of a call carrying the key.
        QVERIFY(QCoro::waitFor(service->uploadImage(solidPng(Qt::red, 4), QStringLiteral("a.png"))));

        service->exportLogsToApi();
        // A second request while the first runs is dropped.
        service->exportLogsToApi();
        const QString logPath = QStringLiteral("/public/screens/") + kRegistryId + QStringLiteral("/log");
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
        QVERIFY(parts.first().filename.startsWith("vitrana_logs_" + kScreenId.toUtf8() + "_"));
        QVERIFY(parts.first().filename.endsWith(".zip"));

        const auto entries = readZip(parts.first().data);
        QCOMPARE(entries.size(), std::size_t(4));
        QCOMPARE(entries[0].name, QStringLiteral("vitrana_logs_2026-01-15.txt"));
        QCOMPARE(entries[1].name, QStringLiteral("vitrana_logs_2026-01-03.txt"));
        QCOMPARE(entries[2].name, QStringLiteral("vitrana_logs_2026-01-02.txt"));
        QCOMPARE(entries[3].name, QStringLiteral("vitrana_logs_2026-01-01.txt"));
        QVERIFY(entries[0].bytes.contains("Upload URL"));
        for (const ZipEntry &entry : entries)
            QVERIFY2(!entry.bytes.contains(kDeviceKey.toUtf8()), qPrintable(entry.name));
    }

    void logUploadWithoutScreenIdSaysUnknown()
    {
        m_ids->save_ScreenId(QString());
        m_prefs->remove(QStringLiteral("screenId"));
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

QTEST_MAIN(TestScreenshotService)
#include "tst_screenshotservice.moc"
