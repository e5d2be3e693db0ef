/*
 * Runs a private pulseaudio with one null sink, records that sink's monitor through parec and
 * measures sound and quiet in the samples. start() launches the daemon, waits for its socket and
 * points PULSE_SERVER at it; startRecording() needs that daemon and collects raw bytes in
 * m_recorded. The static measuring functions keep no state: they cut the samples into fixed
 * windows, take each window's level and compare it with a threshold. stop() ends both processes
 * and restores the variable, but the recorded bytes stay readable until the next startRecording().
 */
#include "fakes/privatesoundserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cmath>

namespace {

// Does nothing on null, so it can be called for a process that was never started. It asks first,
// kills after 3 seconds, and leaves the pointer null either way.
void endProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

// RMS of each window, as a fraction of full scale.
std::vector<double> windowLevels(const QByteArray &samples, int windowMs)
{
    // At 48000 samples a second a 20 ms window holds 960 samples. windowMs must be positive,
    // because this count is also the step of the loop.
    const qint64 perWindow = qint64(PrivateSoundServer::kRate) * windowMs / 1000;
    const auto *data = reinterpret_cast<const qint16 *>(samples.constData());
    const qint64 count = samples.size() / 2;
    std::vector<double> levels;
    // Only whole windows are measured: a rest shorter than one window at the end is dropped, and
    // samples shorter than one window give an empty list.
    for (qint64 at = 0; at + perWindow <= count; at += perWindow) {
        double sum = 0;
        for (qint64 i = at; i < at + perWindow; ++i)
            sum += double(data[i]) * double(data[i]);
        // 32768 is the full scale of signed 16-bit samples, so a steady 16384 gives a level of
        // 0.5.
        levels.push_back(std::sqrt(sum / double(perWindow)) / 32768.0);
    }
    return levels;
}

} // namespace

PrivateSoundServer::~PrivateSoundServer()
{
    stop();
}

QProcessEnvironment PrivateSoundServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Runtime files, cookie and state stay in the test's folder.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder + QStringLiteral("/run"));
    env.insert(QStringLiteral("HOME"), m_folder);
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_folder + QStringLiteral("/run"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), m_folder + QStringLiteral("/state"));
    env.insert(QStringLiteral("PULSE_SERVER"), m_server);
    // Without the session bus address the child processes are not pointed at the desktop's own
    // bus.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return env;
}

bool PrivateSoundServer::start(const QString &folder)
{
    stop();
    m_folder = QDir(folder).absolutePath();
    const QString run = m_folder + QStringLiteral("/run");
    if (!QDir().mkpath(run) || !QDir().mkpath(m_folder + QStringLiteral("/state")) ||
        !QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        m_why = QStringLiteral("cannot make ") + run;
        return false;
    }
    const QString socket = run + QStringLiteral("/native");
    // Must be set before environment() is called, which copies it into PULSE_SERVER for the child
    // processes.
    m_server = QStringLiteral("unix:") + socket;

    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(environment());
    m_daemon->setProcessChannelMode(QProcess::MergedChannels);
    // `-n` skips the default startup script, so only the two modules named here are loaded, and
    // the idle time of -1 keeps the daemon alive while no client is connected.
    m_daemon->start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"),
                     QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
                     QStringLiteral("--load=module-null-sink sink_name=rec rate=48000"),
                     QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket});
    if (!m_daemon->waitForStarted(5000)) {
        m_why = QStringLiteral("pulseaudio did not start: ") + m_daemon->errorString();
        m_daemon.reset();
        return false;
    }
    // The socket is made after the sink, by the last module.
    const bool up =
        QTest::qWaitFor([&] { return QFileInfo::exists(socket) || m_daemon->state() == QProcess::NotRunning; }, 10000);
    if (!up || m_daemon->state() == QProcess::NotRunning) {
        m_why = QStringLiteral("pulseaudio did not come up: ") + QString::fromLocal8Bit(m_daemon->readAll());
        endProcess(m_daemon);
        return false;
    }
    // Saved only after the daemon is up; the flag beside the value tells an unset variable from an
    // empty one when stop() puts it back.
    m_hadPulseServer = qEnvironmentVariableIsSet("PULSE_SERVER");
    m_oldPulseServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", m_server.toUtf8());
    m_envSet = true;
    return true;
}

bool PrivateSoundServer::startRecording()
{
    if (!m_daemon)
        return false;
    m_recorded.clear();
    m_recorder = std::make_unique<QProcess>();
    m_recorder->setProcessEnvironment(environment());
    QProcess *recorder = m_recorder.get();
    // The recorder is also the context object, so the connection ends with it. Samples arrive
    // through its signal, so a test has to let the event loop run for m_recorded to grow.
    QObject::connect(recorder, &QProcess::readyReadStandardOutput, recorder,
                     [this, recorder] { m_recorded += recorder->readAllStandardOutput(); });
    // "rec.monitor" is the monitor source of the sink named "rec" in start(). Format, rate and the
    // single channel must match what windowLevels() and recordedMs() assume.
    recorder->start(QStringLiteral("parec"),
                    {QStringLiteral("--server=") + m_server, QStringLiteral("--device=rec.monitor"),
                     QStringLiteral("--format=s16le"), QStringLiteral("--rate=") + QString::number(kRate),
                     QStringLiteral("--channels=1"), QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    if (!recorder->waitForStarted(5000)) {
        m_why = QStringLiteral("parec did not start: ") + recorder->errorString();
        m_recorder.reset();
        return false;
    }
    return true;
}

void PrivateSoundServer::stop()
{
    // The recorder is a client of the daemon, so it is ended first.
    endProcess(m_recorder);
    endProcess(m_daemon);
    if (m_envSet) {
        if (m_hadPulseServer)
            qputenv("PULSE_SERVER", m_oldPulseServer);
        else
            qunsetenv("PULSE_SERVER");
        m_envSet = false;
    }
}

// With 20 ms windows, quiet, sound, quiet, quiet, sound, quiet gives 40: the first window is
// ignored, the middle run counts 2 * 20 and the last only 20. Unbroken sound gives 0, which keeps
// it apart from the -1 for no sound.
qint64 PrivateSoundServer::longestQuietMs(const QByteArray &samples, int windowMs, double threshold)
{
    const std::vector<double> levels = windowLevels(samples, windowMs);
    qint64 longest = -1;
    qint64 run = 0;
    bool sounded = false;
    for (const double level : levels) {
        if (level >= threshold) {
            sounded = true;
            longest = std::max(longest, run * windowMs);
            run = 0;
        } else if (sounded) {
            ++run;
        }
    }
    if (sounded)
        longest = std::max(longest, run * windowMs);
    return longest;
}

qint64 PrivateSoundServer::soundingMs(const QByteArray &samples, int windowMs, double threshold)
{
    qint64 sounding = 0;
    for (const double level : windowLevels(samples, windowMs))
        sounding += level >= threshold ? windowMs : 0;
    return sounding;
}

// Sound, sound, quiet, sound in 20 ms windows gives {40, 20}: one quiet window is enough to split
// a run, and the check after the loop adds a run that lasts to the end.
std::vector<qint64> PrivateSoundServer::runsAtLeastMs(const QByteArray &samples, double threshold, int windowMs)
{
    std::vector<qint64> runs;
    qint64 run = 0;
    for (const double level : windowLevels(samples, windowMs)) {
        if (level >= threshold) {
            ++run;
        } else if (run > 0) {
            runs.push_back(run * windowMs);
            run = 0;
        }
    }
    if (run > 0)
        runs.push_back(run * windowMs);
    return runs;
}
