#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "fakehttpfront.h"
#include "fakeserverhttp.h"

class FakeSignalRHub;
class QTcpSocket;

// The queue server's kiosk service on 127.0.0.1 for tests: the services, ticket and booking
// check-in routes with scripted answers per method and path (a standing answer and a queue that goes
// first, one per request), a log of every request with its headers and body, and the queue hub at
// "/hubs/qms" on the same port. The hub answers "JoinKiosk" with {"joined": true, "group": ...} and
// "JoinBranch" with {"joined": true} unless told otherwise.
class FakeKioskServer : public QObject, private FakeHttpOwner {
    Q_OBJECT
public:
    explicit FakeKioskServer(QObject *parent = nullptr);
    ~FakeKioskServer() override;

    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;

    // The paths as the kiosk sends them, each id one percent-encoded segment.
    static QString servicesPath(const QString &screenId);
    static QString ticketsPath(const QString &kioskId);
    static QString checkInPath(const QString &reference);
    // {"isSuccess": true, "body": body}
    static FakeResponse success(const nlohmann::ordered_json &body, int status = 200);
    // {"isSuccess": false, "message": ..., "code": ..., "codeText": ...}, each only when given (not null).
    static FakeResponse refusal(int status, const nlohmann::ordered_json &message, const nlohmann::ordered_json &code,
                                const nlohmann::ordered_json &codeText);

    // method "GET" or "POST"; the path as sent.
    void setRoute(const QByteArray &method, const QString &path, const FakeResponse &response);
    void enqueue(const QByteArray &method, const QString &path, const FakeResponse &response);

    QList<FakeRequest> requests() const { return m_log; }
    QList<FakeRequest> requests(const QByteArray &method, const QString &path) const;
    void clearLog() { m_log.clear(); }

    FakeSignalRHub *hub() const { return m_hub; }
    // "JoinKiosk" or "JoinBranch" answered with this from now on.
    void setJoinReply(const QString &method, const nlohmann::ordered_json &reply);
    // Calls the kiosks' "qmsEvent" with this event; returns how many got it.
    int pushEvent(const nlohmann::ordered_json &event);
    int pushQueueCount(const nlohmann::ordered_json &payload);

Q_SIGNALS:
    void requestReceived(const FakeRequest &request);

private:
    struct Route {
        FakeResponse standing = FakeResponse::failure(404, QStringLiteral("Not found"));
        QList<FakeResponse> queue;
    };
    FakeResponse answer(const FakeRequest &request) override;
    FakeUpgradeOutcome takeUpgrade(QTcpSocket *socket, const FakeRequest &request) override;

    FakeHttpFront *m_front;
    FakeSignalRHub *m_hub;
    QHash<QString, Route> m_routes; // by method + " " + path
    QList<FakeRequest> m_log;
};
