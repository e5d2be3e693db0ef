// A playlist changing to a web page in the real web engine, read back frame by frame: PLAYER_TEST_XVFB.
#include <QtTest>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <unistd.h>

#include <memory>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "fakes/webenginetestmain.h"
#include "fakes/contentstage.h"
#include "fakes/probeviews.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "render/contentview.h"
#include "render/sharedwebview.h"
#include "schedule/galleryitems.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Schedule);

namespace {

const QSize kStage(320, 240);
constexpr int kRedSeconds = 2;

bool near(QRgb pixel, const QColor &colour, int tolerance = 12)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Accepts connections, reads the requests and never answers.
class SilentServer : public QTcpServer {
public:
    SilentServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            }
        });
    }
};

// The colour at the middle of the window, drawn afresh every few milliseconds: what a screen that
// keeps drawing (a video, a clock) shows at each moment.
class FrameSampler {
public:
    explicit FrameSampler(ContentStage &stage)
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this, &stage] {
            const QImage image = stage.grab();
            m_frames.append(image.pixel(image.width() / 2, image.height() / 2));
        });
        m_timer.start(10);
    }
    QList<QRgb> frames() const { return m_frames; }

private:
    QTimer m_timer;
    QList<QRgb> m_frames;
};

OrderedJson colourEntry()
{
    OrderedJson entry = OrderedJson::parse(R"({"objectType": "media", "playlistItemId": "red", "order": 1,
        "assignedObject": {"mediaId": "red", "name": "red", "contentType": "image/png",
                           "filePath": "/media/red.png", "colour": "#ff0000"}})");
    entry["durationSeconds"] = kRedSeconds;
    return entry;
}

OrderedJson pageEntry(const QString &url)
{
    OrderedJson entry = OrderedJson::parse(R"({"objectType": "web_page", "playlistItemId": "page", "order": 2,
        "durationSeconds": 30, "assignedObject": {"webPageId": "page", "name": "page"}})");
    entry["assignedObject"]["url"] = url.toStdString();
    return entry;
}

} // namespace

// The playlist player on the real clock with a real web page view; its colour items are probe views.
class TestPlaylistWebReveal : public QObject {
    Q_OBJECT

    TestWorld m_world;
    QTemporaryDir m_qmlDir;
    QHttpServer m_http;
    quint16 m_httpPort = 0;
    SilentServer m_silent;
    std::unique_ptr<ContentStage> m_stage;
    ContentViewType m_probeMedia;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_qmlDir.isValid());
        const QUrl probe = writeProbeView(m_qmlDir.path());
        QVERIFY(!probe.isEmpty());
        ContentViewRegistry &registry = ContentViewRegistry::instance();
        registry.registerView(QStringLiteral("playlist"), galleryItemsView());
        registry.registerView(QStringLiteral("web_page"), sharedWebViewContentView());
        m_probeMedia = colourProbeView(probe);
        registry.registerView(QStringLiteral("media"), m_probeMedia);
        // A page with some weight, as real ones have: the engine reports its load before it is drawn.
        QByteArray body;
        for (int i = 0; i < 400; ++i)
            body += "<div style=\"height:2px\"><span>" + QByteArray::number(i) + "</span></div>";
        const QByteArray green =
            "<!doctype html><html><body style=\"margin:0;background:#00ff00\">" + body + "</body></html>";
        m_http.route(QStringLiteral("/green"), [green] { return QHttpServerResponse("text/html", green); });
        m_httpPort = m_http.listen(QHostAddress::LocalHost);
        QVERIFY(m_httpPort != 0);
        QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    }

    void init()
    {
        QVERIFY(m_world.setUp());
        // The web engine keeps real time: so does the player here.
        Clock::setInstance(nullptr);
        m_world.openStores();
        m_world.saveServer(1);
        m_world.ids->save_ScreenId(QStringLiteral("SCR-1"));
        IdentityManager::setInstance(m_world.ids.get());
        GalleryItems::setServices({nullptr, [] { return std::make_shared<NoCache>(); }});
        GalleryItems::setMediaView(m_probeMedia);
        m_stage = std::make_unique<ContentStage>(kStage);
        m_stage->window().setColor(Qt::black);
    }
    void cleanup()
    {
        m_stage.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GalleryItems::setServices({});
        GalleryItems::setMediaView({});
        IdentityManager::setInstance(nullptr);
        m_world.tearDown();
    }

    // The outgoing colour stays until the page is drawn: no frame of the empty white view between
    // them. A page that never answers is shown at the time-out, never holding the playlist.
    void pageRevealedOnceDrawn_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QColor>("pageColour");
        QTest::addColumn<qint64>("earliestMs");
        QTest::addColumn<qint64>("latestMs");
        QTest::newRow("page that loads") << true << QColor(0, 255, 0) << qint64(0) << qint64(2800);
        // The empty view of a page that has not loaded is white.
        QTest::newRow("page that never answers") << false << QColor(255, 255, 255) << qint64(2800) << qint64(4500);
    }
    void pageRevealedOnceDrawn()
    {
        QFETCH(bool, answers);
        QFETCH(QColor, pageColour);
        QFETCH(qint64, earliestMs);
        QFETCH(qint64, latestMs);
        const QString url = answers ? QStringLiteral("http://127.0.0.1:%1/green").arg(m_httpPort)
                                    : QStringLiteral("http://127.0.0.1:%1/hang").arg(m_silent.serverPort());
        OrderedJson object = OrderedJson::parse(R"({"playlistId": "P", "name": "Lobby", "transitionMethod": "none",
            "transitionDuration": 0, "playlistItems": []})");
        object["playlistItems"].push_back(colourEntry());
        object["playlistItems"].push_back(pageEntry(url));

        ContentArgs args;
        args.objectType = QStringLiteral("playlist");
        args.object = object;
        m_stage->slot()->show(QStringLiteral("gallery_ref"), QStringLiteral("playlist"), args);
        auto *player = qobject_cast<GalleryItems *>(m_stage->slot()->currentController());
        QVERIFY(player);
        QElapsedTimer sinceRed;
        qint64 revealedAfterMs = -1;
        connect(player, &GalleryItems::committed, this, [&](int index) {
            if (index == 0)
                sinceRed.start();
            else if (index == 1 && sinceRed.isValid())
                revealedAfterMs = sinceRed.elapsed();
        });
        // The first item may be committed while the playlist is built.
        if (player->ready() && player->currentIndex() == 0)
            sinceRed.start();
        FrameSampler sampler(*m_stage);
        QTRY_VERIFY_WITH_TIMEOUT(sinceRed.isValid(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(revealedAfterMs >= 0, 15000);
        const qint64 changeMs = revealedAfterMs - kRedSeconds * 1000;
        QVERIFY2(changeMs >= earliestMs && changeMs <= latestMs, qPrintable(QString::number(changeMs)));
        // A few frames of the page itself.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !sampler.frames().isEmpty() && near(sampler.frames().constLast(), pageColour),
            qPrintable(QStringLiteral("%1 frames, the last %2")
                           .arg(sampler.frames().size())
                           .arg(sampler.frames().isEmpty() ? QString() : QColor(sampler.frames().constLast()).name())),
            5000);
        QTest::qWait(300);

        const QList<QRgb> frames = sampler.frames();
        qsizetype firstRed = -1;
        for (qsizetype i = 0; i < frames.size() && firstRed < 0; ++i)
            firstRed = near(frames[i], Qt::red) ? i : -1;
        QVERIFY(firstRed >= 0);
        qsizetype firstPage = -1;
        for (qsizetype i = firstRed; i < frames.size(); ++i) {
            if (near(frames[i], Qt::red))
                continue;
            firstPage = i;
            break;
        }
        QVERIFY(firstPage > firstRed);
        // From the cut on, only the page: nothing else drawn between the colour and the page.
        for (qsizetype i = firstPage; i < frames.size(); ++i)
            QVERIFY2(near(frames[i], pageColour), qPrintable(QStringLiteral("frame %1 of %2 after the cut: %3")
                                                                 .arg(i - firstPage)
                                                                 .arg(frames.size() - firstPage)
                                                                 .arg(QColor(frames[i]).name())));
    }
};

WEBENGINE_TEST_MAIN(TestPlaylistWebReveal)

#include "tst_playlistwebreveal.moc"
