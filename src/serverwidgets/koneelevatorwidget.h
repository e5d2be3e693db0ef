#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "serverwidgets/koneelevatorconfig.h"
#include "serverwidgets/konesftpreader.h"

class Clock;
class ClockTimer;
class QThread;

// Any failure of a read, told as the display shows it. `path` names the file (the base path when none).
KoneElevatorError classifyKoneError(const KoneReadFailure &failure, const KoneElevatorConfig &config,
                                    const std::optional<QString> &path);

// The lift position display: once a second it reads the newest XML file of the controller's folder over
// one kept SSH connection (on a worker thread), and shows the floor with a direction arrow, or what went
// wrong in plain words. Every decision is made here; the view only draws these properties.
class KoneElevatorWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the content views")
    Q_PROPERTY(bool hasReading READ hasReading NOTIFY changed)
    Q_PROPERTY(QString floor READ floor NOTIFY changed)
    Q_PROPERTY(bool showArrow READ showArrow NOTIFY changed)
    Q_PROPERTY(bool arrowDown READ arrowDown NOTIFY changed)
    Q_PROPERTY(bool showErrorView READ showErrorView NOTIFY changed)
    Q_PROPERTY(bool showWarning READ showWarning NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY changed)
    Q_PROPERTY(QColor numberColor READ numberColor NOTIFY changed)
    Q_PROPERTY(QColor arrowColor READ arrowColor NOTIFY changed)
    Q_PROPERTY(QString arrowShape READ arrowShape NOTIFY changed)
    Q_PROPERTY(double arrowSize READ arrowSize NOTIFY changed)
    Q_PROPERTY(double numberSize READ numberSize NOTIFY changed)
    Q_PROPERTY(bool arrowOnRight READ arrowOnRight NOTIFY changed)
public:
    // `object`: the assigned object, or a template element's {config, publishedRefId}. Polling starts at
    // start(). nullptr: Clock::instance().
    explicit KoneElevatorWidget(const nlohmann::ordered_json &object, Clock *clock = nullptr,
                                QObject *parent = nullptr);
    ~KoneElevatorWidget() override;

    // When first shown.
    void start();
    // The view is built again with a new map.
    void update(const nlohmann::ordered_json &object);

    const KoneElevatorConfig &config() const { return m_config; }
    const std::optional<KoneReading> &reading() const { return m_reading; }
    const std::optional<KoneElevatorError> &error() const { return m_error; }
    bool busy() const { return m_busy; }
    // Reads handed to the worker so far.
    int pollsStarted() const { return m_pollsStarted; }

    bool hasReading() const { return m_reading && !m_reading->floor.isEmpty(); }
    QString floor() const { return m_reading ? m_reading->floor : QString(); }
    bool showArrow() const { return hasReading() && m_reading->direction != KoneDirection::none; }
    bool arrowDown() const { return m_reading && m_reading->direction == KoneDirection::down; }
    bool showErrorView() const { return !hasReading() && m_error.has_value(); }
    bool showWarning() const { return hasReading() && m_error.has_value(); }
    QString errorTitle() const { return m_error ? m_error->title : QString(); }
    QString errorMessage() const { return m_error ? m_error->message : QString(); }
    QString errorText() const { return m_error ? m_error->text() : QString(); }
    QColor backgroundColor() const;
    QColor numberColor() const { return parseKoneColor(m_config.numberColor); }
    QColor arrowColor() const { return parseKoneColor(m_config.arrowColor); }
    QString arrowShape() const { return m_config.arrowShape; }
    double arrowSize() const { return m_config.arrowSize; }
    double numberSize() const { return m_config.numberSize; }
    bool arrowOnRight() const { return m_config.arrowOnRight; }

    // Whole time a read may take, connecting included.
    static constexpr qint64 kReadLimitMs = 10000;

Q_SIGNALS:
    void changed();
    // A poll came to its end (or was dropped).
    void pollFinished();

private:
    void startPolling();
    void poll();
    void finishRead(const KoneReadResult &result);
    void timedOut(quint64 job);
    void handleFailure(const KoneReadFailure &failure);
    void closeConnection();
    void setError(const std::optional<KoneElevatorError> &error);
    void ensureWorker();

    Clock *m_clock;
    KoneElevatorConfig m_config;
    std::optional<QString> m_identity;
    std::optional<KoneReading> m_reading;
    std::optional<QString> m_lastXml;
    std::optional<KoneElevatorError> m_error;
    std::optional<QString> m_lastWarning;
    std::optional<qint64> m_backoffUntil;
    std::optional<QString> m_resolvedPath;
    ClockTimer *m_pollTimer = nullptr;
    ClockTimer *m_limitTimer = nullptr;
    bool m_busy = false;
    bool m_started = false;
    bool m_disposed = false;
    int m_generation = 0;
    int m_jobGeneration = 0;
    quint64 m_job = 0;
    quint64 m_nextJob = 0;
    int m_pollsStarted = 0;
    QThread *m_thread = nullptr;
    KoneSftpReader *m_reader = nullptr;
};
