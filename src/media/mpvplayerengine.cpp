#include "media/mpvplayerengine.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <QMetaObject>

#include <clocale>
#include <utility>

#include <mpv/client.h>

#include "base/redaction.h"

namespace {

enum Observed : uint64_t { TimePos = 1, Duration, EofReached, Pause };

// How long an end with an error waits for the log line that explains it.
constexpr int kLineWaitMs = 300;

} // namespace

MpvPlayerEngine::MpvPlayerEngine(Output output, QObject *parent) : MediaPlayerEngine(parent), m_output(output)
{
    // Qt takes the numeric locale from the environment; mpv parses numbers only in "C".
    std::setlocale(LC_NUMERIC, "C");
    m_mpv = std::shared_ptr<mpv_handle>(mpv_create(), [](mpv_handle *h) {
        if (h)
            mpv_terminate_destroy(h);
    });
    m_lineWait = new QTimer(this);
    m_lineWait->setSingleShot(true);
    m_lineWait->setInterval(kLineWaitMs);
    connect(m_lineWait, &QTimer::timeout, this, [this] {
        m_lineWaitOver = true;
        drainEvents();
    });
    if (!m_mpv)
        return;
    mpv_handle *h = m_mpv.get();
    mpv_set_option_string(h, "vo", output == Output::Render ? "libmpv" : "null");
    if (output == Output::Headless)
        mpv_set_option_string(h, "vid", "auto");
    // Without an audio device mpv would report an error at the end of every file.
    mpv_set_option_string(h, "audio-fallback-to-null", "yes");
    // Network sources may buffer on disk; without a folder mpv refuses that with an error line.
    const QString cacheDir =
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("playback"));
    if (QDir().mkpath(cacheDir))
        mpv_set_option_string(h, "cache-dir", QFile::encodeName(cacheDir).constData());
    mpv_set_option_string(h, "terminal", "no");
    mpv_set_option_string(h, "idle", "yes");
    mpv_set_option_string(h, "keep-open", "no");
    mpv_set_option_string(h, "input-default-bindings", "no");
    // mpv's own scripts (on-screen controls, URL resolvers) have no place on a sign.
    mpv_set_option_string(h, "load-scripts", "no");
    mpv_set_option_string(h, "ytdl", "no");
    if (mpv_initialize(h) < 0) {
        m_mpv.reset();
        return;
    }
    mpv_request_log_messages(h, "error");
    mpv_observe_property(h, TimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, Duration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, EofReached, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(h, Pause, "pause", MPV_FORMAT_FLAG);
    // Called on mpv's thread: only hand over to ours.
    mpv_set_wakeup_callback(
        h,
        [](void *self) {
            QMetaObject::invokeMethod(
                static_cast<MpvPlayerEngine *>(self), [e = static_cast<MpvPlayerEngine *>(self)] { e->drainEvents(); },
                Qt::QueuedConnection);
        },
        this);
}

MpvPlayerEngine::~MpvPlayerEngine()
{
    if (!m_mpv)
        return;
    // Returns only once no wakeup runs any more; queued drains die with this object.
    mpv_set_wakeup_callback(m_mpv.get(), nullptr, nullptr);
    mpv_command_string(m_mpv.get(), "stop");
}

void MpvPlayerEngine::open(const QString &source)
{
    m_entry = -1;
    m_opening = true;
    m_errorSent = false;
    m_lineSent = false;
    m_firstFrameSent = false;
    m_frameArmed = false;
    m_started = false;
    m_loaded = false;
    m_endHeld = false;
    m_seeking = false;
    resetFailure();
    if (!m_mpv) {
        m_errorSent = true;
        Q_EMIT errorText(QStringLiteral("the player could not be started"));
        return;
    }
    if (m_output == Output::Render && !m_renderReady) {
        m_pendingSource = source;
        return;
    }
    load(source);
}

void MpvPlayerEngine::resetFailure()
{
    m_loadError.clear();
    m_lastLine.clear();
    m_endError.clear();
    m_lineWait->stop();
    m_lineWaitOver = false;
}

void MpvPlayerEngine::load(const QString &source)
{
    const QByteArray path = source.toUtf8();
    // Pause is a player property that outlasts a file, so without this a source opened after
    // pause() would load and stand still.
    mpv_set_property_string(m_mpv.get(), "pause", "no");
    m_paused = false;
    const char *cmd[] = {"loadfile", path.constData(), "replace", nullptr};
    mpv_command(m_mpv.get(), cmd);
}

void MpvPlayerEngine::play()
{
    if (!m_mpv || mpv_set_property_string(m_mpv.get(), "pause", "no") < 0)
        return;
    // Emits only for a real resume. If playback has not started yet, drainEvents emits playing
    // once it does.
    const bool resumed = m_paused && m_started && m_entry >= 0;
    m_paused = false;
    if (resumed)
        Q_EMIT playing();
}

void MpvPlayerEngine::pause()
{
    if (m_mpv && mpv_set_property_string(m_mpv.get(), "pause", "yes") >= 0)
        m_paused = true;
}

void MpvPlayerEngine::seek(double seconds)
{
    if (!m_mpv)
        return;
    const QByteArray to = QByteArray::number(seconds, 'f', 3);
    const char *cmd[] = {"seek", to.constData(), "absolute", nullptr};
    if (mpv_command_async(m_mpv.get(), 0, cmd) >= 0) {
        m_seeking = true;
        // A file played again from where it was sought to tells its damage again, as an open would.
        m_lineSent = false;
    }
}

void MpvPlayerEngine::stop()
{
    m_pendingSource.clear();
    m_opening = false;
    m_entry = -1;
    resetFailure();
    if (m_mpv)
        mpv_command_string(m_mpv.get(), "stop");
}

bool MpvPlayerEngine::setProperty(const QString &name, const QString &value)
{
    const bool set =
        m_mpv && mpv_set_property_string(m_mpv.get(), name.toUtf8().constData(), value.toUtf8().constData()) >= 0;
    if (set && name == QLatin1String("keep-open"))
        m_keepOpen = value != QLatin1String("no");
    return set;
}

QString MpvPlayerEngine::propertyText(const QString &name) const
{
    if (!m_mpv)
        return {};
    char *text = mpv_get_property_string(m_mpv.get(), name.toUtf8().constData());
    if (!text)
        return {};
    // The text belongs to mpv, so it is copied before mpv_free releases it.
    const QString result = QString::fromUtf8(text);
    mpv_free(text);
    return result;
}

void MpvPlayerEngine::renderContextReady()
{
    if (m_renderReady)
        return;
    m_renderReady = true;
    if (!m_pendingSource.isEmpty()) {
        load(m_pendingSource);
        m_pendingSource.clear();
    }
}

// May be called for each drawn frame. Until the new source has armed it, a drawn frame may still
// show the old picture and is not reported.
void MpvPlayerEngine::frameRendered()
{
    if (m_frameArmed && !m_firstFrameSent) {
        m_firstFrameSent = true;
        Q_EMIT firstFrame();
    }
}

void MpvPlayerEngine::drainEvents()
{
    if (!m_mpv)
        return;
    // An error log line and the end of the file that it caused are one failure, reported once.
    // While a file loads its error lines wait for the outcome: mpv hands out events before log
    // lines, so the end may come in this drain before the line that explains it, or a drain later
    // (it then waits a moment for the line). A line of a file that goes on playing is no failure
    // of the file: a few damaged frames are skipped and the rest plays.
    QString logError;
    QString endError = m_endError;
    for (;;) {
        mpv_event *event = mpv_wait_event(m_mpv.get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_START_FILE:
            if (m_opening) {
                m_entry = static_cast<mpv_event_start_file *>(event->data)->playlist_entry_id;
                m_opening = false;
            }
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end->playlist_entry_id != m_entry || m_entry < 0)
                break;
            m_entry = -1;
            if (end->reason == MPV_END_FILE_REASON_EOF)
                Q_EMIT completed();
            else if (end->reason == MPV_END_FILE_REASON_ERROR)
                endError = QString::fromUtf8(mpv_error_string(end->error));
            break;
        }
        case MPV_EVENT_LOG_MESSAGE: {
            const auto *msg = static_cast<mpv_event_log_message *>(event->data);
            // An audio output that cannot open falls back to the null output and the file plays on.
            const QByteArray prefix(msg->prefix);
            if (prefix == "ao" || prefix.startsWith("ao/"))
                break;
            if (m_errorSent || !(m_entry >= 0 || m_opening || !endError.isEmpty()))
                break;
            const QString line =
                QString::fromUtf8(msg->prefix) + QStringLiteral(": ") + QString::fromUtf8(msg->text).trimmed();
            QString &slot = m_loaded ? logError : m_loadError;
            if (slot.isEmpty())
                slot = line;
            break;
        }
        case MPV_EVENT_FILE_LOADED:
            if (m_entry >= 0)
                m_loaded = true;
            break;
        case MPV_EVENT_VIDEO_RECONFIG:
        case MPV_EVENT_PLAYBACK_RESTART:
            if (m_entry < 0)
                break;
            if (event->event_id == MPV_EVENT_PLAYBACK_RESTART)
                m_seeking = false;
            if (!m_started && event->event_id == MPV_EVENT_PLAYBACK_RESTART) {
                m_started = true;
                if (!m_paused)
                    Q_EMIT playing();
            }
            if (m_output == Output::Headless)
                frameRendered();
            m_frameArmed = true;
            break;
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto *prop = static_cast<mpv_event_property *>(event->data);
            if (event->reply_userdata == Pause && prop->format == MPV_FORMAT_FLAG) {
                // Also when mpv holds by itself (a file kept open at its end).
                if (*static_cast<int *>(prop->data) != 0 && m_entry >= 0)
                    Q_EMIT paused();
            } else if (event->reply_userdata == EofReached && prop->format == MPV_FORMAT_FLAG) {
                // A file kept open at its end sends no end event: reaching the end is its completion.
                const bool reached = *static_cast<int *>(prop->data) != 0;
                if (!reached) {
                    m_endHeld = false;
                } else if (m_keepOpen && m_entry >= 0 && m_loaded && !m_endHeld && !m_seeking) {
                    // (While a seek back is on its way, the end it leaves is no new end.)
                    m_endHeld = true;
                    Q_EMIT completed();
                }
            } else if (prop->format == MPV_FORMAT_DOUBLE) {
                const double value = *static_cast<double *>(prop->data);
                if (event->reply_userdata == TimePos)
                    Q_EMIT positionChanged(value);
                else if (event->reply_userdata == Duration)
                    Q_EMIT durationChanged(value);
            }
            break;
        }
        default:
            break;
        }
    }
    if (m_errorSent)
        return;
    if (endError.isEmpty()) {
        // Still playing (or still loading): a line of a loaded file is no failure of it.
        if (!m_loaded)
            return;
        const QString line = !logError.isEmpty() ? logError : std::exchange(m_loadError, QString());
        if (line.isEmpty())
            return;
        m_lastLine = line;
        if (!m_lineSent) {
            m_lineSent = true;
            Q_EMIT errorLine(redaction::addressesElidedIn(line));
        }
        return;
    }
    QString why = !m_loadError.isEmpty() ? m_loadError : logError;
    if (why.isEmpty() && !m_lineWaitOver) {
        m_endError = endError;
        if (!m_lineWait->isActive())
            m_lineWait->start();
        return;
    }
    if (why.isEmpty())
        why = m_lastLine;
    m_lineWait->stop();
    m_endError.clear();
    m_errorSent = true;
    const QString text = why.isEmpty() ? endError : why + QStringLiteral(" (") + endError + QStringLiteral(")");
    // mpv's words for a source it could not open vary with the cause (a refused connection, a
    // format it does not know); the text says plainly that the open failed.
    // mpv's lines name the address it opened, signed query values and all: they end in log lines.
    Q_EMIT errorText(redaction::addressesElidedIn(m_loaded ? text : QStringLiteral("Failed to open: ") + text));
}
