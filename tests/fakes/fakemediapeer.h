#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

// A media host on 127.0.0.1 that breaks off in the middle of a body: every GET is answered with
// status 200 and a Content-Length of the whole body, but only the first bytes are sent; then the
// connection either stays silent (a stall) or is cut. Unsized sends the whole body without a
// Content-Length and closes, as a server streaming without end would look until it stops.
class FakeMediaPeer : public QObject {
    Q_OBJECT
public:
    enum class Ending { Stall, Cut, Unsized };

    explicit FakeMediaPeer(QObject *parent = nullptr);
    ~FakeMediaPeer() override;

    bool listen();
    QUrl url(const QString &path) const;
    void setBody(const QByteArray &body, qsizetype bytesSent, Ending ending);

    int requestCount() const { return m_requests; }

Q_SIGNALS:
    void requestServed();

private:
    void onConnection();
    void serve(QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_sockets;
    QByteArray m_body = QByteArrayLiteral("0123456789");
    qsizetype m_sent = 4;
    Ending m_ending = Ending::Stall;
    int m_requests = 0;
};
