/*
 * Keeps a lift's floor and direction current by having a worker thread read the controller's
 * status file about once a second. poll() queues a read on the reader and arms a limit timer;
 * finishRead() or timedOut(), whichever comes first, ends the job and clears m_job so that the
 * other is ignored. A generation number, raised when relevant settings change, makes results for
 * old settings be dropped. Failures pass through classifyKoneError() and handleFailure(), which
 * may delay the next attempt. The widget's state is used on its own thread, and the reader is
 * reached through queued calls, except for the direct aborts.
 */
#include "serverwidgets/koneelevatorwidget.h"

#include <QThread>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/rendercounters.h"

using Json = nlohmann::ordered_json;

namespace {

// What tells two assigned objects apart without keeping their credentials in a readable form elsewhere.
std::optional<QString> contentIdentity(const Json &object)
{
    // A published hash decides alone: while it stays the same, update() treats the object as
    // unchanged without looking at its config.
    const Json &hash = jsonMember(object, "publishedContentHash");
    if (!hash.is_null())
        return textForm(hash);
    const Json &config = jsonMember(object, "config");
    if (config.is_string())
        return QString::fromStdString(config.get<std::string>());
    try {
        // dump() throws when a text in the config is not valid UTF-8.
        return QString::fromStdString(config.dump());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Delay before the next attempt after an error of this kind; none: the next tick, connection kept.
std::optional<qint64> backoffMs(KoneErrorKind kind)
{
    switch (kind) {
    case KoneErrorKind::auth:
    case KoneErrorKind::hostKey:
        // A refused login or host key waits 30 seconds, against 5 for network trouble, so the
        // controller isn't sent the same refused login every second.
        return 30000;
    case KoneErrorKind::unreachable:
    case KoneErrorKind::connection:
    case KoneErrorKind::timeout:
    case KoneErrorKind::other:
        return 5000;
    // These kinds concern the settings, the file or its content, not the link, so the open
    // connection stays useful for the next try.
    default:
        return std::nullopt;
    }
}

// Colours, sizes, arrow shape and layout are left out on purpose: a change in them needs a redraw
// but no new read.
bool sameSettings(const KoneElevatorConfig &a, const KoneElevatorConfig &b)
{
    return a.connectionKey() == b.connectionKey() && a.floorPath == b.floorPath && a.directionPath == b.directionPath &&
           a.upValue == b.upValue && a.downValue == b.downValue;
}

} // namespace

// Turns a worker's failure into the title and message to show. The path in messages is the one the
// reader resolved, if known, and otherwise the configured one. The login name and host may appear
// in the text, but the configured password is not added.
KoneElevatorError classifyKoneError(const KoneReadFailure &failure, const KoneElevatorConfig &config,
                                    const std::optional<QString> &givenPath)
{
    using Kind = KoneReadFailure::Kind;
    const QString hostport = config.host + QLatin1Char(':') + QString::number(config.port);
    const QString path = givenPath.value_or(config.remoteBasePath);
    switch (failure.kind) {
    case Kind::kone:
        // Already a finished error, such as one thrown by readKoneElevator(), so it passes through
        // unchanged. Without one, the general message at the end is used.
        if (failure.error)
            return *failure.error;
        break;
    case Kind::socket:
        return KoneElevatorError(
            KoneErrorKind::unreachable, QStringLiteral("Controller unreachable"),
            QStringLiteral("Can't connect to ") + hostport +
                (failure.message.isEmpty() ? QString() : QStringLiteral(" (") + failure.message + QLatin1Char(')')) +
                QStringLiteral(". Check the host, port and network."));
    case Kind::sshConnection:
        return KoneElevatorError(KoneErrorKind::connection, QStringLiteral("SSH connection failed"),
                                 QStringLiteral("Connection to ") + hostport +
                                     QStringLiteral(" failed. Check that it is an SSH server."));
    case Kind::closedBeforeLogin:
        return KoneElevatorError(KoneErrorKind::connection, QStringLiteral("SSH connection failed"),
                                 hostport + QStringLiteral(" closed the connection before login (") + failure.message +
                                     QStringLiteral("). Check that it is an SSH server."));
    case Kind::hostKeyRefused:
        // The pins outlive a restart, so clearing them is what lets a replaced controller in.
        return KoneElevatorError(KoneErrorKind::hostKey, QStringLiteral("SSH host key changed"),
                                 hostport + QStringLiteral(" presented a different host key than earlier. Clear the "
                                                           "player's cache if the controller was replaced."));
    case Kind::loginRefused:
        return KoneElevatorError(KoneErrorKind::auth, QStringLiteral("SSH login failed"),
                                 QStringLiteral("The controller rejected ") + config.username + QLatin1Char('@') +
                                     config.host + QStringLiteral(". Check the username and password."));
    case Kind::sftpStatus:
        // In SFTP, status 2 means no such file and 3 means permission denied. Other codes are
        // shown as numbers in the message below.
        if (failure.sftpCode == 2)
            return KoneElevatorError(KoneErrorKind::fileNotFound, QStringLiteral("File not found"),
                                     path + QStringLiteral(" does not exist on ") + config.host +
                                         QStringLiteral(". Check the remote path."));
        if (failure.sftpCode == 3)
            return KoneElevatorError(KoneErrorKind::permissionDenied, QStringLiteral("Permission denied"),
                                     config.username + QStringLiteral(" can't read ") + path + QStringLiteral(" on ") +
                                         config.host + QLatin1Char('.'));
        return KoneElevatorError(KoneErrorKind::other, QStringLiteral("Read failed"),
                                 QStringLiteral("Reading ") + path + QStringLiteral(" failed: ") + failure.message +
                                     QStringLiteral(" (SFTP code ") + QString::number(failure.sftpCode) +
                                     QStringLiteral(")."));
    case Kind::timeout:
        return KoneElevatorError(KoneErrorKind::timeout, QStringLiteral("Timed out"),
                                 QStringLiteral("No answer from ") + hostport + QStringLiteral(" while reading ") +
                                     path + QLatin1Char('.'));
    case Kind::other:
        break;
    }
    return KoneElevatorError(KoneErrorKind::other, QStringLiteral("Read failed"),
                             QStringLiteral("Reading ") + path + QStringLiteral(" failed (") +
                                 (failure.typeName.isEmpty() ? QStringLiteral("SshError") : failure.typeName) +
                                 QStringLiteral(")."));
}

// Only reads the settings. Validation, the thread and the timers wait for start().
KoneElevatorWidget::KoneElevatorWidget(const Json &object, Clock *clock, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : Clock::instance())
{
    m_config = KoneElevatorConfig::fromRaw(jsonMember(object, "config"));
    m_identity = contentIdentity(object);
}

// The order matters: polling stops, the blocked read is aborted, the signal is cut, and only then
// is the thread asked to end.
KoneElevatorWidget::~KoneElevatorWidget()
{
    m_disposed = true;
    if (m_pollTimer)
        m_pollTimer->stop();
    // The thread and the reader are created together, so without a thread there is no reader to
    // clean up either.
    if (!m_thread)
        return;
    // A read still running gives up; what it would have brought is dropped with the worker.
    m_reader->abortAll();
    QObject::disconnect(m_reader, nullptr, this, nullptr);
    // The lambda holds the reader's pointer instead of this, because it may run on the worker
    // after the widget is gone.
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader] { reader->closeConnection(); }, Qt::QueuedConnection);
    m_thread->quit();
    // Once the thread has ended, nothing else uses the reader, so deleting it from this thread is
    // allowed.
    if (m_thread->wait(5000)) {
        delete m_reader;
        delete m_thread;
        return;
    }
    // A name lookup that hangs: the worker ends on its own and takes itself away.
    connect(m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

// An unreadable colour gives a transparent background, not the dark default that parseKoneColor()
// has for its fallback.
QColor KoneElevatorWidget::backgroundColor() const
{
    return m_config.backgroundTransparent ? QColor(0, 0, 0, 0)
                                          : parseKoneColor(m_config.backgroundColor, QColor(0, 0, 0, 0));
}

// Further calls do nothing. m_started also tells update() whether new settings should begin
// polling at once.
void KoneElevatorWidget::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    startPolling();
}

// Has three outcomes: the same identity does nothing, a change of looks only redraws, and a change
// in what is read discards the old state and begins again.
void KoneElevatorWidget::update(const Json &object)
{
    const std::optional<QString> identity = contentIdentity(object);
    if (identity == m_identity)
        return;
    m_identity = identity;
    const KoneElevatorConfig next = KoneElevatorConfig::fromRaw(jsonMember(object, "config"));
    const bool same = sameSettings(next, m_config);
    m_config = next;
    // The reading, the error and the connection all remain valid here, so the display keeps its
    // floor without a gap.
    if (same) {
        Q_EMIT changed();
        return;
    }
    // A read still running carries the old number in m_jobGeneration, so its result will be
    // dropped when it arrives.
    ++m_generation;
    m_reading.reset();
    m_lastXml.reset();
    m_lastWarning.reset();
    m_backoffUntil.reset();
    // Reset directly and not through setError(), so changing the settings does not log a recovery.
    m_error.reset();
    closeConnection();
    Q_EMIT changed();
    if (m_started)
        startPolling();
}

void KoneElevatorWidget::startPolling()
{
    // Stopping comes before validation, so invalid settings leave no timer polling with them.
    if (m_pollTimer)
        m_pollTimer->stop();
    if (const std::optional<KoneElevatorError> invalid = m_config.validate()) {
        setError(invalid);
        return;
    }
    // The timer is made once and reused; connecting it again on each restart would call poll()
    // several times per tick.
    if (!m_pollTimer) {
        m_pollTimer = m_clock->createTimer(this);
        connect(m_pollTimer, &ClockTimer::timeout, this, &KoneElevatorWidget::poll);
    }
    // The first read starts at once instead of a second later. If an older read is still running,
    // this call returns and a later tick takes over.
    poll();
    m_pollTimer->start(1000);
}

// Creates the thread and the reader on the first poll and keeps them for the widget's lifetime.
void KoneElevatorWidget::ensureWorker()
{
    if (m_thread)
        return;
    // The result crosses threads in a queued signal, which requires its type to be registered.
    qRegisterMetaType<KoneReadResult>();
    // Neither object gets a parent: moveToThread() refuses an object that has one, and a child
    // thread would be destroyed with the widget even while running.
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("koneelevator"));
    m_reader = new KoneSftpReader;
    m_reader->moveToThread(m_thread);
    connect(m_reader, &KoneSftpReader::finished, this, &KoneElevatorWidget::finishRead, Qt::QueuedConnection);
    m_thread->start();
}

void KoneElevatorWidget::poll()
{
    // One read at a time: ticks that arrive during a slow read are skipped, not queued.
    if (m_busy || m_disposed)
        return;
    // Monotonic time keeps the delay right when the system clock is changed.
    if (m_backoffUntil && m_clock->monotonicMs() < *m_backoffUntil)
        return;
    ensureWorker();
    m_busy = true;
    m_jobGeneration = m_generation;
    m_job = ++m_nextJob;
    ++m_pollsStarted;
    const quint64 job = m_job;
    // The worker gets its own copy, so update() can replace m_config while the read is running.
    const KoneElevatorConfig config = m_config;
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader, job, config] { reader->read(job, config, kReadLimitMs); }, Qt::QueuedConnection);
    if (!m_limitTimer) {
        m_limitTimer = m_clock->createTimer(this);
        m_limitTimer->setSingleShot(true);
        // m_job is read when the timer fires, so this single connection serves every job.
        connect(m_limitTimer, &ClockTimer::timeout, this, [this] { timedOut(m_job); });
    }
    m_limitTimer->start(kReadLimitMs);
}

// Ends a read that exceeded its limit without waiting for the worker.
void KoneElevatorWidget::timedOut(quint64 job)
{
    if (!m_busy || job != m_job)
        return;
    // The worker's socket is shut so its blocked call returns; its late answer is dropped.
    m_reader->abort(job);
    // With no current job, a late result fails the number check in finishRead(). If job 7 times
    // out and job 8 has begun, the answer to 7 still doesn't match.
    m_job = 0;
    // The settings changed during the read, so a timeout for the old ones is not shown as an
    // error.
    if (m_disposed || m_jobGeneration != m_generation) {
        m_busy = false;
        Q_EMIT pollFinished();
        return;
    }
    KoneReadFailure failure;
    failure.kind = KoneReadFailure::Kind::timeout;
    handleFailure(failure);
    m_busy = false;
    Q_EMIT pollFinished();
}

// Handles the worker's answer on the widget's thread. Every path past the first check clears
// m_busy before pollFinished(), so a slot on that signal can already start another poll.
void KoneElevatorWidget::finishRead(const KoneReadResult &result)
{
    if (result.job != m_job || !m_busy)
        return;
    m_limitTimer->stop();
    m_job = 0;
    if (m_disposed || m_jobGeneration != m_generation) {
        // A connection made for old settings is never reused.
        closeConnection();
        m_busy = false;
        Q_EMIT pollFinished();
        return;
    }
    // A result without a path leaves the last known one in place for later messages.
    if (result.resolvedPath)
        m_resolvedPath = result.resolvedPath;
    if (result.hostKeyChangedFirst)
        safePrint(QStringLiteral("koneelevator: host key changed for ") + m_config.host + QLatin1Char(':') +
                      QString::number(m_config.port),
                  1);
    if (result.failure) {
        handleFailure(*result.failure);
    } else {
        const QString text = result.text.value_or(QString());
        // A delivered file proves that the connection works, so the delay ends even if the content
        // turns out to be bad.
        m_backoffUntil.reset();
        // The same text would give the same reading, so parsing is skipped. An earlier timeout
        // error is cleared here.
        if (m_lastXml && *m_lastXml == text) {
            // An unchanged file keeps the error its content caused.
            if (!m_error ||
                (m_error->kind != KoneErrorKind::malformedXml && m_error->kind != KoneErrorKind::pathNotFound))
                setError(std::nullopt);
        } else {
            // Stored before parsing, so a malformed file is parsed and reported once and not again
            // on every tick.
            m_lastXml = text;
            try {
                const KoneReading reading =
                    readKoneElevator(text, m_config, m_resolvedPath.value_or(QStringLiteral("the file")));
                // A warning is logged only when it changes. Its disappearance is remembered too,
                // so it is logged again if it returns.
                if (reading.warning != m_lastWarning) {
                    m_lastWarning = reading.warning;
                    if (reading.warning)
                        safePrint(QStringLiteral("koneelevator: ") + *reading.warning, 2);
                }
                std::optional<QString> floor = reading.floor;
                // An empty floor keeps the last one shown but takes the new direction: after "3"
                // going up, an empty floor going down gives "3" down. Before the first floor is
                // known, nothing is stored.
                if (floor->isEmpty())
                    floor = m_reading ? std::optional<QString>(m_reading->floor) : std::nullopt;
                setError(std::nullopt);
                // The signal is sent only when floor or direction differs, so an unchanged lift
                // causes no redraw.
                if (floor && !(m_reading && m_reading->floor == *floor && m_reading->direction == reading.direction)) {
                    m_reading = KoneReading{*floor, reading.direction, std::nullopt};
                    rendercounters::add(rendercounters::Counter::liveDataShown);
                    Q_EMIT changed();
                }
            } catch (const KoneElevatorError &error) {
                // Content errors take the same route as read errors. Their kinds have no delay, so
                // the connection stays open and the next tick reads again.
                KoneReadFailure failure;
                failure.kind = KoneReadFailure::Kind::kone;
                failure.error = error;
                handleFailure(failure);
            }
        }
    }
    m_busy = false;
    Q_EMIT pollFinished();
}

// The last reading is left alone, so the floor stays available beside the error.
void KoneElevatorWidget::handleFailure(const KoneReadFailure &failure)
{
    const KoneElevatorError error = classifyKoneError(failure, m_config, m_resolvedPath);
    if (const std::optional<qint64> delay = backoffMs(error.kind)) {
        // A timeout at 12000 ms sets this to 17000, so poll() returns early on ticks before then
        // and the first one at or after it tries again with a new connection.
        m_backoffUntil = m_clock->monotonicMs() + *delay;
        closeConnection();
    }
    setError(error);
}

// Queued, so the worker closes the connection between reads and never in the middle of one. Before
// the first poll there is no reader and nothing to close.
void KoneElevatorWidget::closeConnection()
{
    if (!m_reader)
        return;
    QMetaObject::invokeMethod(
        m_reader, [reader = m_reader] { reader->closeConnection(); }, Qt::QueuedConnection);
}

void KoneElevatorWidget::setError(const std::optional<KoneElevatorError> &error)
{
    // Errors are equal when kind, title and message match, so a failure that repeats on every
    // attempt is logged and signalled once.
    if (error == m_error)
        return;
    if (error)
        safePrint(QStringLiteral("koneelevator [") + m_config.username + QLatin1Char('@') + m_config.host +
                      QLatin1Char(':') + QString::number(m_config.port) + QStringLiteral("]: ") + error->text(),
                  1);
    else if (m_error)
        safePrint(QStringLiteral("koneelevator: recovered"), 3);
    m_error = error;
    Q_EMIT changed();
}
