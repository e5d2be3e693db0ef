#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

// A sound server of the test's own: one null sink ("rec") in a folder of the test, reached only
// through its own socket, so a test hears what it plays and never touches another test's server.
// While it runs, this process's PULSE_SERVER points at it (libpulse reads it when a player
// connects); stopping puts the old value back.
class PrivateSoundServer {
public:
    PrivateSoundServer() = default;
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer &) = delete;
    PrivateSoundServer &operator=(const PrivateSoundServer &) = delete;

    // Starts the server with its runtime files in folder; false (with why()) when it did not come up.
    [[nodiscard]] bool start(const QString &folder);
    void stop();
    QString why() const { return m_why; }

    // Records the sink's monitor as signed 16-bit mono samples at kRate from now on.
    [[nodiscard]] bool startRecording();
    // What the monitor gave so far.
    QByteArray recorded() const { return m_recorded; }
    qint64 recordedMs() const { return m_recorded.size() / 2 * 1000 / kRate; }

    static constexpr int kRate = 48000;

    // The longest run of quiet in samples (windows of windowMs whose RMS is under threshold, a
    // fraction of full scale), counted from the first window that sounds; -1 when none sounds.
    // Quiet at the very end of the recording counts too.
    static qint64 longestQuietMs(const QByteArray &samples, int windowMs = 20, double threshold = 0.01);
    // Milliseconds of windows that sound.
    static qint64 soundingMs(const QByteArray &samples, int windowMs = 20, double threshold = 0.01);
    // The length of each run of windows at or above threshold, in order.
    static std::vector<qint64> runsAtLeastMs(const QByteArray &samples, double threshold, int windowMs = 20);

private:
    QProcessEnvironment environment() const;

    QString m_folder;
    QString m_server;
    QByteArray m_oldPulseServer;
    bool m_hadPulseServer = false;
    bool m_envSet = false;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_recorder;
    QByteArray m_recorded;
    QString m_why;
};
