// What every web view of the player refuses a page, in the real web engine: PLAYER_TEST_XVFB.
#include <QtTest>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

#include "base/qmlmodule.h"
#include "fakes/testtls.h"
#include "fakes/webenginetestmain.h"
#include "widgets/webviewguard.h"

PLAYER_IMPORT_QML_MODULE(Widgets);

namespace {

// An upper bound: the waits end as soon as the log holds the expected line.
constexpr int kLoadTimeoutMs = 20000;

// The guarded view with a log of what its page printed and how its loads ended.
const QByteArray kView = R"(
import QtQuick
import Vitrana.Widgets
GuardedWebView {
    width: 320; height: 240
    property string log: ""
    onJavaScriptConsoleMessage: (level, message) => log += message + "\n"
    onLoadingChanged: info => log += "load " + info.status + "\n"
    Connections {
        target: profile
        function onDownloadRequested(download) { Qt.callLater(() => log += "download " + download.state + "\n") }
    }
}
)";

} // namespace

// The QML engine and the window live for the whole run, while each test gets a fresh view and so
// an empty log. Page output, load results and download states all reach the C++ side as lines of
// that log.
class TestWebViewGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void permissionsDenied_data();
    void permissionsDenied();
    void downloadCancelled();
    void certificateErrorRejected();
    void onlyTheBridgeOnItsChannel();

private:
    // Each entry ends in a newline, and the tests search for it too, so that "geo 1" cannot match
    // the start of a longer line.
    QString log() const { return m_view->property("log").toString(); }
    // The https base address gives the page a secure origin. Without one, the engine itself
    // withholds features such as geolocation, and a refusal would say nothing about the guard.
    void loadPage(const QString &html)
    {
        QMetaObject::invokeMethod(m_view, "loadHtml", Q_ARG(QString, html),
                                  Q_ARG(QUrl, QUrl(QStringLiteral("https://localhost"))));
    }

    // Declared before the window, so it is destroyed after it.
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned by the test: init() creates it and cleanup() deletes it.
    QQuickItem *m_view = nullptr;
};

void TestWebViewGuard::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Has to be set before init() compiles the view, whose import is looked up along this path.
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(320, 240);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestWebViewGuard::init()
{
    QQmlComponent component(&m_engine);
    // The address merely names the component in messages and resolves relative paths; no such file
    // is read.
    component.setData(kView, QUrl::fromLocalFile(QStringLiteral("/View.qml")));
    m_view = qobject_cast<QQuickItem *>(component.create());
    QVERIFY2(m_view, qPrintable(component.errorString()));
    // Places the view in the window's scene without handing over its ownership.
    m_view->setParentItem(m_window->contentItem());
}

void TestWebViewGuard::cleanup()
{
    delete m_view;
    m_view = nullptr;
}

void TestWebViewGuard::permissionsDenied_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("answer");
    // Code 1 is the standard's "permission denied". An unavailable position (2) or a timeout (3)
    // would log another number and not pass.
    QTest::newRow("location") << QStringLiteral("navigator.geolocation.getCurrentPosition("
                                                "function () { console.log('geo granted'); },"
                                                "function (e) { console.log('geo ' + e.code); });")
                              << QStringLiteral("geo 1");
    // An unanswered request would give "default", so "denied" shows a real refusal.
    QTest::newRow("notifications") << QStringLiteral("Notification.requestPermission().then("
                                                     "function (p) { console.log('notify ' + p); });")
                                   << QStringLiteral("notify denied");
}

void TestWebViewGuard::permissionsDenied()
{
    QFETCH(QString, script);
    QFETCH(QString, answer);
    loadPage(QStringLiteral("<script>") + script + QStringLiteral("</script>"));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(answer + QLatin1Char('\n')), kLoadTimeoutMs);
}

void TestWebViewGuard::downloadCancelled()
{
    // The data: address needs no server, and the script's click starts the download without any
    // input.
    loadPage(QStringLiteral("<a id=\"a\" download=\"x.txt\" href=\"data:text/plain,hello\">x</a>"
                            "<script>document.getElementById('a').click();</script>"));
    // 3: cancelled, looked at once the request has been answered.
    QTRY_VERIFY2_WITH_TIMEOUT(log().contains(QStringLiteral("download 3\n")), qPrintable(log()), kLoadTimeoutMs);
}

void TestWebViewGuard::certificateErrorRejected()
{
    QTemporaryDir dir;
    TestCertificates certificates;
    QVERIFY2(certificates.create(dir.path()), qPrintable(certificates.error()));
    QHttpServer server;
    // Counts the requests that get through the TLS handshake to the handler.
    int requests = 0;
    server.route(QStringLiteral("/"), [&requests] {
        ++requests;
        return QHttpServerResponse("text/html", "<p>served</p>");
    });
    server.sslSetup(certificates.serverConfiguration(TestCertificates::Server::SelfSigned));
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    QVERIFY(port != 0);
    // Setting the property starts the load; the outcome arrives in the log.
    m_view->setProperty("url", QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port)));
    // 3: the load failed.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("load 3\n")), kLoadTimeoutMs);
    // A failed load alone could have other causes later on. Zero requests shows that the
    // connection was given up before the page was asked for.
    QCOMPARE(requests, 0);
}

void TestWebViewGuard::onlyTheBridgeOnItsChannel()
{
    // Reads the property anew on each call, since the test is about what it holds after each
    // assignment.
    const auto channel = [this] {
        return qobject_cast<QQmlWebChannel *>(m_view->property("webChannel").value<QObject *>());
    };
    // The base class is named because QQmlWebChannel has a registeredObjects of its own that hides
    // the one returning the hash.
    const auto objects = [](QQmlWebChannel *on) { return on->QWebChannel::registeredObjects(); };
    // The view comes with a channel already; the checks below compare against this very pointer.
    QQmlWebChannel *own = channel();
    QVERIFY(own);
    QVERIFY(objects(own).isEmpty());

    // Another channel, with objects of its own, is taken off again.
    QQmlWebChannel other;
    QObject stranger;
    other.registerObject(QStringLiteral("stranger"), &stranger);
    m_view->setProperty("webChannel", QVariant::fromValue(&other));
    QCOMPARE(channel(), own);

    QObject bridge;
    m_view->setProperty("bridge", QVariant::fromValue(&bridge));
    QCOMPARE(channel(), own);
    // Compares the whole hash, so anything registered besides the bridge, such as the stranger,
    // would fail it.
    QCOMPARE(objects(own), (QHash<QString, QObject *>{{QStringLiteral("bridge"), &bridge}}));
    QCOMPARE(m_view->property("webChannelWorld").toInt(), WebViewGuard::kBridgeWorld);
    // Tried again now that a bridge is set, since the first attempt was made without one.
    m_view->setProperty("webChannel", QVariant::fromValue(&other));
    QCOMPARE(channel(), own);
}

WEBENGINE_TEST_MAIN(TestWebViewGuard)

#include "tst_webviewguard.moc"
