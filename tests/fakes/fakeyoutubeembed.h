#pragma once

#include <QHttpServer>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrlQuery>

// The player script on loopback: its players play ids that end in "_<seconds>" for that long (at
// `rate` times real speed), answer load by id with a start second, pause, current time and destroy,
// and report every call back here.
class FakeYoutubeEmbed : public QObject {
    Q_OBJECT
public:
    explicit FakeYoutubeEmbed(double rate = 1.0, QObject *parent = nullptr);
    bool listen();
    QString origin() const;
    QString apiUrl() const { return origin() + QStringLiteral("/iframe_api"); }
    // Each call as "<call> <values>", in the order they came.
    const QStringList &calls() const { return m_calls; }

Q_SIGNALS:
    void called(const QString &call);

private:
    QHttpServer m_server;
    quint16 m_port = 0;
    double m_rate;
    QStringList m_calls;
};
