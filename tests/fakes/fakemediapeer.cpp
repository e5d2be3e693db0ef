/*
 * Plays a video host on the loopback address that answers each request with the same prepared body
 * and ends it in one of three ways. Connections are collected as they arrive and their bytes are
 * left buffered until a full request head is there; then the answer goes out as the current ending
 * says. The body and ending are read at that moment, so a change applies to the next request, also
 * on a connection that is already open.
 */
#include "fakemediapeer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

FakeMediaPeer::FakeMediaPeer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeMediaPeer::onConnection);
}

// The entries are guarded pointers, so a socket that is already deleted reads as null and is
// skipped.
FakeMediaPeer::~FakeMediaPeer()
{
    for (const auto &socket : m_sockets) {
        if (socket)
            socket->abort();
    }
}

bool FakeMediaPeer::listen()
{
    // Port 0 lets the system pick a free port, which url() then reads back, so listen() has to
    // come first.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl FakeMediaPeer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path));
}

void FakeMediaPeer::setBody(const QByteArray &body, qsizetype bytesSent, Ending ending)
{
    m_body = body;
    m_sent = bytesSent;
    m_ending = ending;
}

void FakeMediaPeer::onConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_sockets.append(socket);
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
    }
}

void FakeMediaPeer::serve(QTcpSocket *socket)
{
    // Waits for the end of the request head; the body of a GET is empty.
    if (!socket->peek(64 * 1024).contains("\r\n\r\n"))
        return;
    // The peek above leaves the bytes in place, so a head that arrives in pieces is looked at
    // again from its start on the next readyRead. Taking them out here keeps the same request from
    // being answered twice.
    socket->readAll();
    ++m_requests;
    if (m_ending == Ending::Unsized) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n" + m_body);
        // Without a Content-Length the close marks the end of the body. disconnectFromHost() still
        // sends what is waiting to be written, where abort() would drop it.
        socket->disconnectFromHost();
        Q_EMIT requestServed();
        return;
    }
    // The length names the whole body while only the first m_sent bytes follow. With the defaults
    // the header says 10, "0123" goes out, and the client keeps waiting for 6 more bytes.
    QByteArray out =
        "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + QByteArray::number(m_body.size()) +
        "\r\n\r\n" + m_body.left(m_sent);
    socket->write(out);
    socket->flush();
    if (m_ending == Ending::Cut)
        socket->disconnectFromHost();
    Q_EMIT requestServed();
}
