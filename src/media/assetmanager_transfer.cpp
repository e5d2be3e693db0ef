/*
 * Streams one HTTP GET into a temporary file and reports the end through a queued finished()
 * signal. start() sends the request; the reply's signals then drive onHead(), which judges the
 * answer and opens the file, onReadyRead(), which writes chunks, and onFinished(), which checks
 * that the body is whole. A redirect leads from onHead() back to sendTo() with a new reply. Slots
 * and timers report failures to fail(), and once m_outcome has left Running, later events do
 * nothing.
 */
#include "media/assetmanager_transfer.h"

#include <cerrno>
#include <cstring>

#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>

#include "base/clock.h"
#include "base/redaction.h"
#include "net/httpclient.h"

namespace {

// Bounds what the network stack buffers ahead of our writes.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

MediaFileTransfer::MediaFileTransfer(QNetworkAccessManager *network, Clock *clock, QUrl url, QString name,
                                     HeadersFor headers, OpenTarget target, Limits limits, QObject *parent)
    : QObject(parent), m_network(network), m_clock(clock ? clock : Clock::instance()), m_url(std::move(url)),
      m_name(std::move(name)), m_headers(std::move(headers)), m_target(std::move(target)), m_limits(limits)
{
    m_connectTimer = m_clock->createTimer(this);
    m_headTimer = m_clock->createTimer(this);
    m_stallTimer = m_clock->createTimer(this);
    for (ClockTimer *timer : {m_connectTimer, m_headTimer, m_stallTimer})
        timer->setSingleShot(true);
    connect(m_connectTimer, &ClockTimer::timeout, this, &MediaFileTransfer::onConnectTimeout);
    connect(m_headTimer, &ClockTimer::timeout, this, &MediaFileTransfer::onHeadTimeout);
    connect(m_stallTimer, &ClockTimer::timeout, this, &MediaFileTransfer::onStall);
}

// Emits nothing: a transfer destroyed while running just lets go of its reply. The temporary file
// is closed but stays on disk with whatever was written so far.
MediaFileTransfer::~MediaFileTransfer()
{
    dropReply();
    if (m_file.isOpen())
        m_file.close();
}

void MediaFileTransfer::start()
{
    if (!m_network) {
        fail(Outcome::FailedBeforeBody, QStringLiteral("no network access"));
        return;
    }
    sendTo(m_url);
}

// Runs once per hop and starts the connect and head timers afresh, so their limits hold for each
// hop and not for the redirect chain: with a head limit of 20000 ms, three hops may take almost 60
// s before a body begins.
void MediaFileTransfer::sendTo(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (m_headers) {
        for (const auto &[name, value] : m_headers(url))
            request.setRawHeader(name, value);
    }
    m_headHandled = false;
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::requestSent, this, [this] { m_connectTimer->stop(); });
    connect(reply, &QNetworkReply::metaDataChanged, this, &MediaFileTransfer::onHead);
    connect(reply, &QNetworkReply::readyRead, this, &MediaFileTransfer::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &MediaFileTransfer::onFinished);
    if (m_limits.connectMs > 0)
        m_connectTimer->start(m_limits.connectMs);
    if (m_limits.headMs > 0)
        m_headTimer->start(m_limits.headMs);
}

// Reached from metaDataChanged and, as a fallback, from onReadyRead() and onFinished();
// m_headHandled lets one call per reply through. While there is no status yet it returns with the
// flag unset, so a later signal tries again.
void MediaFileTransfer::onHead()
{
    if (m_headHandled || !m_reply || isFinished())
        return;
    const QVariant statusValue = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return;
    m_headHandled = true;
    m_connectTimer->stop();
    m_headTimer->stop();
    const int status = statusValue.toInt();
    if (isRedirectStatus(status)) {
        const QUrl location = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (location.isEmpty()) {
            fail(Outcome::HttpStatus, QStringLiteral("HTTP ") + QString::number(status), status);
            return;
        }
        const QUrl current = m_reply->url();
        // The target may be relative: "../b.mp4" answered for the path "/v/1/a.mp4" becomes
        // "/v/b.mp4" on the same host. The checks below need the absolute form because they look
        // at the scheme.
        const QUrl next = current.resolved(location);
        if (!HttpClient::isFetchableUrl(next)) {
            fail(Outcome::FailedBeforeBody, QStringLiteral("Redirect to an address that is not http or https refused"));
            return;
        }
        if (current.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
            fail(Outcome::FailedBeforeBody, QStringLiteral("Redirect from https to http refused"));
            return;
        }
        // Counted before the comparison: a limit of 5 lets five redirects through, and the sixth
        // fails with the counter at 6.
        if (++m_redirects > m_limits.maxRedirects) {
            fail(Outcome::FailedBeforeBody, QStringLiteral("Too many redirects"));
            return;
        }
        dropReply();
        sendTo(next);
        return;
    }
    m_status = status;
    if (status != 200) {
        fail(Outcome::HttpStatus, QStringLiteral("HTTP ") + QString::number(status), status);
        return;
    }
    bool announced = false;
    // Without a usable length, declared is 0 and announced false: the cap test below passes,
    // m_declared becomes -1 and onFinished() skips its completeness test. The running count in
    // writeAvailable() then enforces the cap.
    const qint64 declared = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&announced);
    m_declared = announced ? declared : -1;
    if (m_limits.maxBytes > 0 && declared > m_limits.maxBytes) {
        fail(Outcome::FailedBeforeBody, tooLargeText());
        return;
    }
    m_tempPath = m_target ? m_target() : QString();
    if (m_tempPath.isEmpty()) {
        fail(Outcome::FailedBeforeBody, QStringLiteral("Cannot prepare the cache file for ") + m_name);
        return;
    }
    m_file.setFileName(m_tempPath);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failWrite(1);
        return;
    }
    if (m_limits.stallMs > 0)
        m_stallTimer->start(m_limits.stallMs);
    writeAvailable();
}

void MediaFileTransfer::onReadyRead()
{
    if (!m_headHandled)
        onHead();
    if (isFinished() || !m_file.isOpen())
        return;
    if (writeAvailable() && m_limits.stallMs > 0)
        m_stallTimer->start(m_limits.stallMs);
}

// Moves what is buffered into the file; true means the transfer may go on, even if there was
// nothing to read. After an overrun or a write error it returns false with fail() already run, so
// callers just return. The count is checked before the write: with a cap of 100 and 90 written, a
// chunk of 20 makes 110 and is not written.
bool MediaFileTransfer::writeAvailable()
{
    if (!m_reply)
        return false;
    const QByteArray chunk = m_reply->readAll();
    m_written += chunk.size();
    if (m_limits.maxBytes > 0 && m_written > m_limits.maxBytes) {
        fail(Outcome::FailedInBody, tooLargeText());
        return false;
    }
    if (!chunk.isEmpty() && m_file.write(chunk) != chunk.size()) {
        failWrite(chunk.size());
        return false;
    }
    return true;
}

void MediaFileTransfer::onFinished()
{
    if (isFinished() || !m_reply)
        return;
    // onHead() may follow a redirect and put another reply into m_reply. Comparing with this copy
    // keeps the end of the old hop from being taken for the end of the new one.
    QNetworkReply *const reply = m_reply;
    if (!m_headHandled)
        onHead();
    if (isFinished() || m_reply != reply)
        return; // failed, or a redirect replaced the reply
    if (reply->error() != QNetworkReply::NoError) {
        fail(m_file.isOpen() ? Outcome::FailedInBody : Outcome::FailedBeforeBody, reply->errorString());
        return;
    }
    if (!m_file.isOpen()) {
        fail(Outcome::FailedBeforeBody, QStringLiteral("No answer from ") + redaction::addressForLog(m_url));
        return;
    }
    if (!writeAvailable())
        return;
    // A connection that ends early is not always reported as an error: the announced length decides
    // (a body the network layer unpacked is longer, never shorter).
    if (m_declared >= 0 && m_written < m_declared) {
        fail(Outcome::FailedInBody, QStringLiteral("Download incomplete: ") + QString::number(m_written) +
                                        QStringLiteral(" of ") + QString::number(m_declared) +
                                        QStringLiteral(" bytes: ") + m_name);
        return;
    }
    // QFile buffers writes, so a full disk may show only here. How much was still pending is not
    // known, hence 1 as the least amount needed.
    if (!m_file.flush()) {
        failWrite(1);
        return;
    }
    m_file.close();
    m_size = QFileInfo(m_tempPath).size();
    m_outcome = Outcome::Completed;
    m_connectTimer->stop();
    m_headTimer->stop();
    m_stallTimer->stop();
    dropReply();
    QMetaObject::invokeMethod(this, &MediaFileTransfer::finished, Qt::QueuedConnection);
}

// needed is the byte count that should have fitted: a chunk of 65536 with 4096 bytes free counts
// as a full disk, whatever error the file reports. With needed at 1, the free-space test asks for
// a volume with no byte left. The file's error is read before fail(), which closes the file.
void MediaFileTransfer::failWrite(qint64 needed)
{
    // Qt reports ENOSPC as a resource error only when nothing of a write went out; a write cut short
    // by a full disk (or a quota) shows in the free space left.
    QString error = m_file.errorString();
    const QStorageInfo volume(QFileInfo(m_tempPath).absolutePath());
    const bool noRoom = volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < needed;
    m_diskFull = m_file.error() == QFileDevice::ResourceError || noRoom;
    if (m_diskFull && m_file.error() != QFileDevice::ResourceError)
        error = QString::fromLocal8Bit(std::strerror(ENOSPC));
    fail(Outcome::FailedInBody, error);
}

void MediaFileTransfer::onConnectTimeout()
{
    fail(Outcome::FailedBeforeBody, QStringLiteral("Connection timed out for ") + redaction::addressForLog(m_url));
}

void MediaFileTransfer::onHeadTimeout()
{
    fail(Outcome::FailedBeforeBody, QStringLiteral("Connection timed out for ") + redaction::addressForLog(m_url));
}

void MediaFileTransfer::onStall()
{
    fail(Outcome::FailedInBody, QStringLiteral("Download stalled — no data received for 30s: ") + m_name);
}

QString MediaFileTransfer::tooLargeText() const
{
    return QStringLiteral("Download larger than ") + QString::number(m_limits.maxBytes) + QStringLiteral(" bytes: ") +
           m_name;
}

// The first failure wins; later ones return at once and cannot overwrite its text or signal twice.
// A status of 0 means there is none to record and leaves m_status as it was.
void MediaFileTransfer::fail(Outcome outcome, const QString &error, int status)
{
    if (isFinished())
        return;
    m_outcome = outcome;
    // The network stack names the address in some of its texts; signed addresses carry tokens.
    m_error = redaction::addressesElidedIn(error);
    if (status)
        m_status = status;
    m_connectTimer->stop();
    m_headTimer->stop();
    m_stallTimer->stop();
    if (m_file.isOpen())
        m_file.close();
    dropReply();
    QMetaObject::invokeMethod(this, &MediaFileTransfer::finished, Qt::QueuedConnection);
}

// Clears m_reply and disconnects at once, but leaves abort and deletion to the event loop. A
// second call finds m_reply null and does nothing. The queued lambda uses reply and not this, so
// the destructor can queue it too.
void MediaFileTransfer::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    // Not from inside the reply's own signal: the network stack may still be reporting on it.
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (reply->isRunning())
                reply->abort();
            reply->deleteLater();
        },
        Qt::QueuedConnection);
}
