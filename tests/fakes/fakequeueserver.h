#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include "fakehttpfront.h"
#include "fakeserverhttp.h"

class FakeSignalRHub;
class QTcpSocket;

// A queue-management service on 127.0.0.1 for tests: the hall and desk "live" routes of each screen
// with scripted answers (status, body, delay, any bytes), a log of every request with its headers, and
// the queue hub at "/hubs/qms" on the same port. The hub answers "JoinHallDisplay" and
// "JoinDeskDisplay" with {"joined": true, "groups": [...]} unless told otherwise, and records every
// invocation; pushEvent() calls the screens' "qmsEvent".
class FakeQueueServer : public QObject, private FakeHttpOwner {
    Q_OBJECT
public:
    explicit FakeQueueServer(QObject *parent = nullptr);
    ~FakeQueueServer() override;

    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;
    QString baseUrl() const;

    // The live path of a screen as the screen sends it: "/hall-displays/<encoded id>/live".
    static QString livePath(const QString &kind, const QString &screenId);
    // {"isSuccess": true, "codeText": codeText, "body": body} with the status.
    static FakeResponse live(const nlohmann::ordered_json &body, int status = 200,
                             const QString &codeText = QStringLiteral("OK"));
    // A body of exactly these bytes, as JSON.
    static FakeResponse raw(const QByteArray &bytes, int status = 200);

    // The standing answer of a route ("hall" or "desk"); queued ones go first, one per request.
    void setLive(const QString &kind, const QString &screenId, const FakeResponse &response);
    void enqueueLive(const QString &kind, const QString &screenId, const FakeResponse &response);

    QList<FakeRequest> requests() const { return m_log; }
    int liveRequests(const QString &kind, const QString &screenId) const;
    void clearLog() { m_log.clear(); }

    FakeSignalRHub *hub() const { return m_hub; }
    // A join of that kind ("HallDisplay", "DeskDisplay") answered with this from now on.
    void setJoinReply(const QString &groupKind, const nlohmann::ordered_json &reply);
    // The ids the screens asked to join or leave, in order, as "Join<kind>:<id>" / "Leave<kind>:<id>".
    QStringList groupCalls() const;
    int pushEvent(const QString &entityType, const QString &eventType);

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
    QHash<QString, Route> m_routes; // by path as sent
    QList<FakeRequest> m_log;
};
