#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "fakehttpfront.h"
#include "fakeserverhttp.h"

class QTcpSocket;
class QWebSocket;

// A SignalR hub on 127.0.0.1 for tests: the negotiate endpoint and the WebSocket endpoint on one
// system-chosen port, the JSON hub protocol, scripted completions per method and a record of
// everything the client sent (negotiate and upgrade requests with their headers, handshakes,
// invocations, pings). It can call client methods, close connections with or without an error,
// cut them, and go away and come back on the same port. A management server may host it on its
// own port instead (FakeManagementServer::hostHub).
class FakeSignalRHub : public QObject, private FakeHttpOwner {
    Q_OBJECT
public:
    struct Invocation {
        QString connectionId;
        QString target;
        nlohmann::ordered_json arguments; // always an array
        QString invocationId;             // empty for a call without completion
    };
    // What the hub answers an invocation that asks for a completion.
    struct Completion {
        nlohmann::ordered_json result;
        std::optional<QString> error;
        bool answer = true; // false: never answer (for time-outs)

        static Completion value(nlohmann::ordered_json result) { return {std::move(result), std::nullopt, true}; }
        static Completion failure(QString error) { return {nullptr, std::move(error), true}; }
        static Completion none() { return {nullptr, std::nullopt, false}; }
    };
    using Handler = std::function<Completion(const Invocation &)>;

    explicit FakeSignalRHub(QString hubPath = QStringLiteral("/hubs/test"), QObject *parent = nullptr);
    ~FakeSignalRHub() override;

    // Listens on 127.0.0.1 only; port 0 lets the system choose.
    bool listen(quint16 port = 0);
    // Goes away: the port closes and every connection is cut without a close frame. A hosted
    // hub only cuts its connections; its host's port stays.
    void close();
    // Serves https and wss with this certificate from then on (hubUrl() says https).
    void setTls(const QSslConfiguration &configuration);
    // A hosted hub answers for its host's port here and in port().
    bool isListening() const;
    // The last port listened on; kept after close() so that listen(port()) comes back on it.
    quint16 port() const;
    QString hubPath() const { return m_hubPath; }
    // http://127.0.0.1:<port><hub path>
    QUrl hubUrl() const;

    // Negotiation. Version 1 hands out a separate connection token, version 0 only the id.
    void setNegotiateVersion(int version) { m_negotiateVersion = version; }
    // Answers the next negotiate request with this instead of the built-in answer (one per request).
    void enqueueNegotiateResponse(const FakeResponse &response) { m_negotiateQueue.append(response); }
    // A non-empty error refuses every handshake with it.
    void setHandshakeError(const QString &error) { m_handshakeError = error; }
    // Whether a client's ping is answered with a ping (on by default).
    void setAnswerPings(bool answer) { m_answerPings = answer; }

    // Completions by method name (compared case-insensitively). Unscripted methods complete
    // without a result.
    void setCompletion(const QString &method, const nlohmann::ordered_json &result);
    void setCompletionError(const QString &method, const QString &error);
    void setNoCompletion(const QString &method);
    void setHandler(const QString &method, Handler handler);

    // What the clients sent, oldest first.
    QList<FakeRequest> negotiateRequests() const { return m_negotiates; }
    QList<FakeRequest> upgradeRequests() const { return m_upgrades; }
    QList<nlohmann::ordered_json> handshakes() const { return m_handshakes; }
    QList<Invocation> invocations() const { return m_invocations; }
    QList<Invocation> invocations(const QString &target) const;
    // Completions a client sent back for hub calls that asked for one.
    QList<nlohmann::ordered_json> clientCompletions() const { return m_clientCompletions; }
    int pingsReceived() const { return m_pings; }
    int malformedReceived() const { return m_malformed; }
    // Connection ids of the clients past their handshake.
    QStringList connectionIds() const;
    // Connection ids and tokens handed out by negotiation, in order.
    QStringList issuedConnectionIds() const { return m_issuedIds; }
    QStringList issuedConnectionTokens() const { return m_issuedTokens; }
    void clearRecords();

    // Towards the clients past their handshake; each returns how many got it.
    int invokeClient(const QString &target, const nlohmann::ordered_json &arguments);
    // A call that asks the client for a result.
    int invokeClientWithId(const QString &target, const nlohmann::ordered_json &arguments, const QString &invocationId);
    int sendRaw(const QByteArray &text);
    int sendPing();
    // A close message, then the WebSocket is closed.
    int sendClose(const std::optional<QString> &error = std::nullopt, std::optional<bool> allowReconnect = {});
    // Cuts every connection without a close message or frame.
    void dropConnections();

Q_SIGNALS:
    void negotiated();
    void clientConnected(const QString &connectionId);
    void clientDisconnected(const QString &connectionId);
    void invocationReceived(const QString &target);
    void pingReceived();

private:
    friend class FakeManagementServer;
    friend class FakeQueueServer;
    friend class FakeKioskServer;

    struct Client {
        QPointer<QWebSocket> socket;
        QString connectionId;
        bool handshaken = false;
        QByteArray buffer;
    };
    void onNewWebSocket(QWebSocket *socket, const QString &connectionId);
    FakeResponse answer(const FakeRequest &request) override;
    FakeUpgradeOutcome takeUpgrade(QTcpSocket *socket, const FakeRequest &request) override;

    void onClientData(QWebSocket *socket, const QByteArray &bytes);
    void handleRecord(Client &client, const QByteArray &record);
    Client *clientFor(QWebSocket *socket);
    int broadcast(const nlohmann::ordered_json &message);
    Completion completionFor(const Invocation &invocation);

    QString m_hubPath;
    FakeHttpFront *m_front;
    FakeWebSocketDoor *m_door;
    // The front of the server hosting this hub; its own front then stays unused.
    QPointer<FakeHttpFront> m_host;
    QList<Client> m_clients;

    int m_negotiateVersion = 1;
    QList<FakeResponse> m_negotiateQueue;
    QString m_handshakeError;
    bool m_answerPings = true;
    QHash<QString, Handler> m_handlers;
    QHash<QString, QString> m_tokens; // connection token -> connection id, until used

    QList<FakeRequest> m_negotiates;
    QList<FakeRequest> m_upgrades;
    QList<nlohmann::ordered_json> m_handshakes;
    QList<Invocation> m_invocations;
    QList<nlohmann::ordered_json> m_clientCompletions;
    QStringList m_issuedIds;
    QStringList m_issuedTokens;
    int m_pings = 0;
    int m_malformed = 0;
    int m_serial = 0;
};
