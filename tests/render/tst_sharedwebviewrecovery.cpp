// Pages that never answer and renderers that die, in the real web engine: PLAYER_TEST_XVFB.
#include <QtTest>

#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <signal.h>
#include <unistd.h>

#include <memory>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "fakes/webenginetestmain.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "render/sharedwebview.h"

PLAYER_IMPORT_QML_MODULE(Render);

using json = nlohmann::ordered_json;

namespace {

// Real time allowed to the engine and the network in the QTRY waits. The deadlines and back-offs
// under test are separate: the tests move them with m_world.clock->advance().
constexpr int kLoadTimeoutMs = 20000;
const QSize kStageSize(320, 240);

// Compares channel by channel and ignores alpha. With the tolerance of 12, pure red accepts a red
// of 243 to 255 and a green and blue of 0 to 12.
bool near(QRgb pixel, QColor colour, int tolerance = 12)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// One flat colour, so a single sampled pixel tells whether the page is painted.
const QByteArray kRedPage = "<!doctype html><html><body style=\"margin:0;background:#ff0000\"></body></html>";

// Accepts every connection, reads the requests and never answers: a page load on it runs until
// someone stops it.
class SilentServer : public QTcpServer {
public:
    SilentServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                // Counts the page's own address, so a request for another path on this server is
                // read but leaves the count alone.
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket] { m_requests += int(socket->readAll().count("GET /hang")); });
            }
        });
    }
    int requests() const { return m_requests; }

private:
    int m_requests = 0;
};

// One web page view on the stage, at its own place beside the others.
struct PlacedView {
    std::unique_ptr<QQuickItem> item;
    std::unique_ptr<SharedWebViewController> controller;
    // Members are destroyed in reverse order of declaration, which would take the controller
    // first; resetting the item here turns that round.
    ~PlacedView() { item.reset(); } // the item reads its controller until it is gone
};

} // namespace

// Each test places real web views on a stage window, moves the fake world's clock by hand and
// waits in real time for what the engine and the local servers then do. The HTTP server lives for
// the whole run; state, stage and world are rebuilt for each test.
class TestSharedWebViewRecovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void hungPageDoesNotHoldTheOther_data();
    void hungPageDoesNotHoldTheOther();
    void killedRendererLoadsAgainWithBackOff();

private:
    std::unique_ptr<PlacedView> place(const json &object, QRectF where);
    QString address(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    // Compares the path without the query, so /red and a refresh of it with a ts parameter count
    // alike.
    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const QUrl &url : m_requests)
            n += url.path() == path ? 1 : 0;
        return n;
    }
    QImage grab() { return m_stage->grab().convertToFormat(QImage::Format_RGB32); }
    // Returns 0 when the item has no webView child or the property holds no number, so callers can
    // wait for a value above 0.
    static qint64 rendererOf(const PlacedView &view)
    {
        QQuickItem *web = findItem(view.item.get(), QStringLiteral("webView"));
        return web ? web->property("renderProcessPid").toLongLong() : 0;
    }

    TestWorld m_world;
    QHttpServer m_server;
    quint16 m_port = 0;
    // Filled by the route handler for each request it gets, including those answered with 404, in
    // order of arrival. init() empties it because the server outlives the single test.
    QList<QUrl> m_requests;
    std::unique_ptr<SharedWebViewState> m_state;
    std::unique_ptr<ContentStage> m_stage;
};

void TestSharedWebViewRecovery::initTestCase()
{
    m_server.route(QStringLiteral("/<arg>"), [this](const QString &name, const QHttpServerRequest &request) {
        m_requests << request.url();
        if (name == QLatin1String("red"))
            return QHttpServerResponse("text/html", kRedPage);
        return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
    });
    // Port 0 lets the system choose a free port; a result of 0 means that listening failed.
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    QVERIFY(m_port != 0);
}

void TestSharedWebViewRecovery::init()
{
    QVERIFY(m_world.setUp());
    m_world.startDayFile();
    m_requests.clear();
    // The state takes the world's clock, so it has to be built after setUp() and dropped before
    // tearDown().
    m_state = std::make_unique<SharedWebViewState>(m_world.clock.get());
    m_stage = std::make_unique<ContentStage>(kStageSize);
    QVERIFY(QTest::qWaitForWindowExposed(&m_stage->window()));
}

void TestSharedWebViewRecovery::cleanup()
{
    // The placed views are locals of the test functions and are gone by now, also after a failed
    // check, so nothing on the stage still uses the state dropped next.
    m_stage.reset();
    m_state.reset();
    m_world.tearDown();
}

// Builds the controller from the JSON object, then the QML item around it, and puts the item at
// the given place in the stage window. Returns null with a logged QML error when no item comes
// out, so callers have to check the result.
std::unique_ptr<PlacedView> TestSharedWebViewRecovery::place(const json &object, QRectF where)
{
    auto view = std::make_unique<PlacedView>();
    view->controller.reset(buildSharedWebViewWidget(object, QStringLiteral("http"), QStringLiteral("127.0.0.1"),
                                                    QString::number(m_port), {}, m_state.get()));
    QQmlComponent component(&m_stage->engine(), SharedWebViewController::component());
    // The controller is passed as an initial property so that it is already set when the item's
    // bindings are first evaluated.
    QObject *object_ = component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue(view->controller.get())}}, m_stage->engine().rootContext());
    view->item.reset(qobject_cast<QQuickItem *>(object_));
    if (!view->item) {
        qWarning() << component.errorString();
        // The cast also fails for an object that is no QQuickItem, and nobody else owns that one.
        // Deleting null is harmless when creation itself failed.
        delete object_;
        return nullptr;
    }
    // This sets the visual parent alone; the view's unique_ptr stays the owner of the item.
    view->item->setParentItem(m_stage->window().contentItem());
    view->item->setZ(1);
    view->item->setPosition(where.topLeft());
    view->item->setSize(where.size());
    return view;
}

void TestSharedWebViewRecovery::hungPageDoesNotHoldTheOther_data()
{
    QTest::addColumn<int>("hungRefreshSeconds");
    QTest::addColumn<int>("deadlineSeconds");
    QTest::addColumn<int>("retrySeconds"); // after the deadline; 0: at the deadline, by the refresh

    // The deadline expected is the refresh period, capped at 60 s: 10 gives 10, and the refresh
    // due at that moment starts the next load.
    QTest::newRow("hung page refreshing: stopped and reloaded each period") << 10 << 10 << 0;
    // The period of 120 s is capped to 60 s, which leaves 120 - 60 = 60 s until the refresh loads
    // the page again.
    QTest::newRow("hung page refreshing slowly: stopped after a minute") << 120 << 60 << 60;
    // Without a refresh there is no tick to wait for, so the retry is expected 1 s after the 60 s
    // deadline.
    QTest::newRow("hung page without refresh: stopped after a minute, retried") << 0 << 60 << 1;
}

void TestSharedWebViewRecovery::hungPageDoesNotHoldTheOther()
{
    QFETCH(int, hungRefreshSeconds);
    QFETCH(int, deadlineSeconds);
    QFETCH(int, retrySeconds);
    // Declared before the views, so it is destroyed after them and the hung connection stays open
    // as long as they exist.
    SilentServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));

    auto good = place(json{{"url", address(QStringLiteral("/red")).toStdString()},
                           {"allowRefreshInterval", true},
                           {"refreshIntervalSeconds", 10}},
                      QRectF(0, 0, 160, 240));
    QVERIFY(good);
    // The first load has to be over before the second view appears; the counts below start from
    // this one request.
    QTRY_VERIFY_WITH_TIMEOUT(good->controller->ready() && !good->controller->isPageLoading(), kLoadTimeoutMs);
    json hungObject{{"url", QStringLiteral("http://127.0.0.1:%1/hang").arg(silent.serverPort()).toStdString()}};
    if (hungRefreshSeconds > 0) {
        hungObject["allowRefreshInterval"] = true;
        hungObject["refreshIntervalSeconds"] = hungRefreshSeconds;
    }
    auto hung = place(hungObject, QRectF(160, 0, 160, 240));
    QVERIFY(hung);
    QCOMPARE(hung->controller->loadDeadlineMs(), deadlineSeconds * 1000);
    // Once the request has arrived, the load is truly hanging on the server and not still on its
    // way.
    QTRY_COMPARE_WITH_TIMEOUT(silent.requests(), 1, kLoadTimeoutMs);
    QCOMPARE(requestsTo(QStringLiteral("/red")), 1);

    // The view created last is the one captured; its load keeps the capture off, the other's does not.
    QCOMPARE(m_state->sharedWebViewController(), hung->controller.get());
    QVERIFY(hung->controller->isPageLoading());
    QVERIFY(!m_state->canCapture());
    QVERIFY(m_state->isSharedWebViewLoading());

    // The good page refreshes on its own period while the other hangs; its loads leave the other's state.
    int elapsed = 0;
    int reloads = 0;
    // Steps of 10 s match the good page's period: a deadline of 10 gives one pass, a deadline of
    // 60 gives six.
    while (elapsed + 10 <= deadlineSeconds) {
        m_world.clock->advance(10000);
        elapsed += 10;
        ++reloads;
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/red")), 1 + reloads, kLoadTimeoutMs);
        // The refresh puts the clock's time into the address. The clock stands still during the
        // wait, so the values have to be equal.
        QCOMPARE(QUrlQuery(m_requests.last()).queryItemValue(QStringLiteral("ts")),
                 QString::number(m_world.clock->nowMsSinceEpoch()));
        // Without this wait the next step of the clock could catch the good page in the middle of
        // a load.
        QTRY_VERIFY_WITH_TIMEOUT(!good->controller->isPageLoading(), kLoadTimeoutMs);
        // On the last pass the hung load has just met its deadline, so these checks hold for the
        // earlier passes alone.
        if (elapsed < deadlineSeconds) {
            QVERIFY(hung->controller->isPageLoading());
            QVERIFY(!m_state->canCapture());
            QCOMPARE(silent.requests(), 1);
        }
    }
    const QString timedOut = QStringLiteral("⚠️ WebView load timed out after %1 s: http://127.0.0.1:%2/hang")
                                 .arg(deadlineSeconds)
                                 .arg(silent.serverPort());
    QCOMPARE(m_world.logText().count(timedOut), 1);
    if (retrySeconds == 0) {
        // Stopped at the tick and loaded again at once.
        QVERIFY(hung->controller->isPageLoading());
    } else {
        // Given up like a failed load: the capture may use the view, and nothing loads before the retry.
        QVERIFY(!hung->controller->isPageLoading());
        QVERIFY(m_state->canCapture());
        // Stops 1 ms short of the retry, for example at 999 ms of 1 s, to pin the moment from both
        // sides.
        m_world.clock->advance(qint64(retrySeconds) * 1000 - 1);
        QVERIFY(!hung->controller->isPageLoading());
        QCOMPARE(silent.requests(), 1);
        m_world.clock->advance(1);
        QVERIFY(hung->controller->isPageLoading());
    }
    QTRY_COMPARE_WITH_TIMEOUT(silent.requests(), 2, kLoadTimeoutMs);
    // The new load is held to the same deadline.
    m_world.clock->advance(qint64(deadlineSeconds) * 1000);
    QCOMPARE(m_world.logText().count(timedOut), 2);
    // The point (80, 120) is the centre of the good view, which fills the left half of the stage.
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(80, 120), Qt::red), 5000);
}

// Kills the renderer process from outside and checks when the page is loaded again and that it is
// painted by a new process.
void TestSharedWebViewRecovery::killedRendererLoadsAgainWithBackOff()
{
    auto view = place(json{{"url", address(QStringLiteral("/red")).toStdString()}}, QRectF(QPointF(0, 0), kStageSize));
    QVERIFY(view);
    SharedWebViewController *web = view->controller.get();
    QTRY_VERIFY_WITH_TIMEOUT(web->ready() && !web->isPageLoading(), kLoadTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 120), Qt::red), 5000);

    // Killed twice in quick succession, then again after the page stayed up for a minute.
    const struct {
        // The wait expected after the kill: 1 s at first, 2 s for the second kill soon after, and
        // 1 s again once the page has been up for kStablePageMs.
        qint64 delayMs;
        qint64 upBeforeMs;
    } rounds[] = {{1000, 0}, {2000, 0}, {1000, SharedWebViewController::kStablePageMs}};
    int loads = 1;
    for (const auto &round : rounds) {
        m_world.clock->advance(round.upBeforeMs);
        const qint64 pid = rendererOf(*view);
        // This guards the kill() below: a pid of 0 would send the signal to the test's own process
        // group.
        QVERIFY(pid > 0);
        const QString retryLine = QStringLiteral("🔁 WebView renderer ended, loading again in %1 s: %2")
                                      .arg(round.delayMs / 1000)
                                      .arg(address(QStringLiteral("/red")));
        // Rounds one and three log the same "in 1 s" line, so the test waits for the count to
        // grow; finding the text could mean the earlier round.
        const qsizetype before = m_world.logText().count(retryLine);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_world.logText().count(retryLine) > before, kLoadTimeoutMs);
        QVERIFY(m_world.logText().contains(QStringLiteral("⚠️ WebView renderer ended (")));
        QVERIFY(!web->isPageLoading());
        // Nothing is loaded before the back-off has passed.
        m_world.clock->advance(round.delayMs - 1);
        QVERIFY(!web->isPageLoading());
        QCOMPARE(requestsTo(QStringLiteral("/red")), loads);
        m_world.clock->advance(1);
        QVERIFY(web->isPageLoading());
        ++loads;
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(QStringLiteral("/red")), loads, kLoadTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!web->isPageLoading(), kLoadTimeoutMs);
        // The pid must differ from the killed one, or the property could still be showing the dead
        // process.
        QTRY_VERIFY_WITH_TIMEOUT(rendererOf(*view) > 0 && rendererOf(*view) != pid, kLoadTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(near(grab().pixel(160, 120), Qt::red), 5000);
        QVERIFY(m_state->canCapture());
    }
}

WEBENGINE_TEST_MAIN(TestSharedWebViewRecovery)

#include "tst_sharedwebviewrecovery.moc"
