#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakehttpfront.h"
#include "fakeserverhttp.h"

class FakeSignalRHub;
class QTcpSocket;
class QWebSocket;

// A management server on 127.0.0.1 for tests and the demo. It answers the screen's REST calls
// (built-in answers driven by a small screen model, overridable per route), serves static files,
// keeps a log of every request and accepts the command socket at "/ws/screen/<registration id>"
// on the same port, and hubs hosted on that port too.
class FakeManagementServer : public QObject, private FakeHttpOwner {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;

    explicit FakeManagementServer(QObject *parent = nullptr);
    ~FakeManagementServer() override;

    // Listens on 127.0.0.1 only; port 0 lets the system choose.
    bool listen(quint16 port = 0);
    // Goes away: the port is closed, open connections and sockets (hosted hubs' too) are cut,
    // delayed answers never come.
    void close();
    bool isListening() const;
    // The last port listened on; kept after close() so that listen(port()) comes back on it.
    quint16 port() const { return m_front->port(); }
    // Serves https and wss with this certificate from then on (baseUrl() says https); hosted hubs
    // share it.
    void setTls(const QSslConfiguration &configuration);
    QString baseUrl() const;
    QUrl url(const QString &pathAndQuery) const;

    // Request log, oldest first. A path may be a pattern (see setRoute).
    QList<FakeRequest> requests() const { return m_log; }
    QList<FakeRequest> requests(const QString &path) const;
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const;
    void clearLog() { m_log.clear(); }

    // Scripted answers, tried before the static files and the built-in answers. `method` "*"
    // matches any method (a GET route also answers HEAD). `path` is compared with the path as
    // sent; in a pattern "*" stands for one segment and a final "**" for any rest, e.g.
    // "/public/screens/*/device-events". Exact paths win over patterns, newer patterns over older.
    // Queued answers go first, one per request; then the standing answer or handler. A scripted
    // answer on the command socket's path refuses the upgrade with that answer.
    void setRoute(const QByteArray &method, const QString &path, const FakeResponse &response);
    void setRoute(const QByteArray &method, const QString &path, Handler handler);
    void enqueueResponse(const QByteArray &method, const QString &path, const FakeResponse &response);
    void removeRoute(const QByteArray &method, const QString &path);
    void clearRoutes() { m_routes.clear(); }

    // Serves the files under `dir` at urlPrefix + "/" + relative path (GET and HEAD). One folder
    // per prefix; an empty dir removes the prefix. Paths that leave the folder are refused.
    void setStaticDir(const QString &dir, const QString &urlPrefix = QStringLiteral("/media"));

    // Screen model behind the built-in answers, all in the {"isSuccess", "body"} envelope but the first:
    // - GET /health: 200 {"status":"healthy","timestamp": now in UTC from Clock::instance()}.
    // - POST /public/screen/register: registryId, isLinked, qrPath, deviceApiKey.
    // - GET /public/screens/registry/<id>: 404 until paired with that id; then screenId, isLinked,
    //   companyId, name, splashScreen.
    // - GET /screens/<screenId>: screenType and appKey (null until set); 404 for an unknown screen.
    // - GET /screen-assignments/screen/<screenId>/with-fallback: the body given to setAssignment, else 404.
    // - POST /screenshots/upload?screenId=: filePath; 400 without screenId or a multipart "file" part.
    // - POST /public/screens/<id>/log: 200; 400 without a multipart "file" part.
    // - POST /content-playback/sessions and /content-playback/events: 201; 400 unless the body is JSON.
    // - POST /public/screens/<id>/device-events and /plesko/api/FeedbackSubmissions/aggregate: 200;
    //   400 unless the body is JSON. Registration wants a JSON object too.
    // - Anything else: 404 {"isSuccess":false,"body":null,"message":"Not found"}.
    void setRegistration(const QString &registryId, const QString &qrPath, const QString &deviceApiKey);
    void pairScreen(const QString &registryId, const QString &screenId, const QString &companyId, const QString &name);
    void unpairScreen();
    bool isPaired() const { return m_pairing.has_value(); }
    // The `body` of the assignment envelope; null removes the assignment.
    void setAssignment(const QString &screenId, const nlohmann::ordered_json &body);
    void setScreenType(const QString &screenId, const QString &type, const QString &appKey);
    // The registry answer's "splashScreen" (as {"filePath": ...}); null, the default, for none.
    void setSplashScreen(const nlohmann::ordered_json &splash) { m_splashScreen = splash; }

    // Command socket.
    QStringList connectedSockets() const;
    bool sendFrame(const QString &registryId, const nlohmann::ordered_json &frame);
    bool sendFrame(const QString &registryId, const QString &text);
    // Closes every socket with a close frame (the screen sees a clean close).
    void dropSockets();
    // Cuts every socket without a close frame (the screen sees an error).
    void abortSockets();
    // The open sockets stop reading, as behind a hung server or a NAT that forgot the mapping:
    // pings go unanswered, nothing closes. Sockets opened later are served as usual.
    void stopReadingSockets();
    // The last upgrade request seen for a registration id.
    std::optional<FakeRequest> socketHandshake(const QString &registryId) const;

    // A hub on this server's port, made on the first call for a path and owned by the server. It
    // gets the requests for hubPath and below (negotiate) and the WebSocket upgrades to hubPath;
    // they stay out of the server's log and signals. It needs no listen() of its own.
    FakeSignalRHub *hostHub(const QString &hubPath);

Q_SIGNALS:
    void requestReceived(const FakeRequest &request);
    // After the answer went out; status 0 when the connection was dropped instead.
    void requestAnswered(const FakeRequest &request, int status);
    void socketConnected(const QString &registryId);
    void socketDisconnected(const QString &registryId);

private:
    struct Route {
        QByteArray method;
        QString path;
        std::optional<FakeResponse> standing;
        Handler handler;
        QList<FakeResponse> queue;
    };
    struct Pairing {
        QString registryId;
        QString screenId;
        QString companyId;
        QString name;
    };
    struct SocketEntry {
        QString registryId;
        QPointer<QWebSocket> socket;
    };
    void onNewWebSocket(QWebSocket *socket, const QString &registryId);
    Route &routeFor(const QByteArray &method, const QString &path);
    FakeSignalRHub *hubFor(const QString &path) const;
    FakeResponse answer(const FakeRequest &request) override;
    FakeUpgradeOutcome takeUpgrade(QTcpSocket *socket, const FakeRequest &request) override;
    void answered(const FakeRequest &request, int status) override;

    std::optional<FakeResponse> scriptedAnswer(const FakeRequest &request);
    std::optional<FakeResponse> staticAnswer(const FakeRequest &request) const;
    std::optional<FakeResponse> defaultAnswer(const FakeRequest &request);

    FakeHttpFront *m_front;
    FakeWebSocketDoor *m_door;
    QHash<QString, FakeSignalRHub *> m_hubs; // children, by hub path
    QList<FakeRequest> m_log;
    std::vector<Route> m_routes;
    QList<std::pair<QString, QString>> m_staticDirs; // prefix, folder
    QList<SocketEntry> m_sockets;
    QHash<QString, FakeRequest> m_handshakes;

    QString m_registryId = QStringLiteral("FAKE-REG-0001");
    QString m_qrPath = QStringLiteral("/qr/FAKE-REG-0001.png");
    QString m_deviceApiKey = QStringLiteral("fake-device-api-key");
    std::optional<Pairing> m_pairing;
    QHash<QString, nlohmann::ordered_json> m_assignments;
    QHash<QString, std::pair<QString, QString>> m_screenTypes;
    nlohmann::ordered_json m_splashScreen = nullptr;
    int m_serial = 0;
};
