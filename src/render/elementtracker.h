#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class Clock;
class ElementTracker;
class SessionTracker;

// Where an element tracker reports its plays; empty parts go to the session tracker.
struct ElementPlayReports {
    std::function<void(nlohmann::ordered_json metadata, QString contentId, QString contentType, QString parentContentId,
                       QString parentContentType)>
        start;
    std::function<void(QString contentId, QString contentName, QString contentType, qint64 durationSeconds)> end;
};

struct ElementTrackerParams {
    nlohmann::ordered_json element = nlohmann::ordered_json::object();
    QString contentId;
    QString elementType;
    QString name;
    // The template's publishedRefId as text.
    QString elementInstanceKey;
    SessionTracker *sessionTracker = nullptr;
    QString templateId;
    std::function<void(ElementTracker *)> onRegister;
    std::function<void(ElementTracker *)> onUnregister;
    // nullptr: Clock::instance().
    Clock *clock = nullptr;
    ElementPlayReports reports;
    // Off in tests that drive the lifecycle themselves.
    bool followApplicationState = true;
};

// Proof of play of one template element's content. A canvas rebuilds often, so a start counts only
// after the element has been up for 100 ms and an end only after two whole seconds; videos report
// their own plays. Going to the background ends the play, coming back starts a new one.
class ElementTracker : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kStartDelayMs = 100;
    static constexpr qint64 kMinimumSeconds = 2;

    explicit ElementTracker(ElementTrackerParams params, QObject *parent = nullptr);
    ~ElementTracker() override;

    // Ends an open play and leaves the element state's list; runs once.
    void dispose();
    // The end of the current play; a second call (or one before the start) reports nothing.
    void recordContentEnd();
    void onApplicationStateChanged(Qt::ApplicationState state);

    bool started() const { return m_started; }
    bool ended() const { return m_ended; }
    bool isVideo() const;
    const QString &name() const { return m_params.name; }
    const QString &contentId() const { return m_params.contentId; }

    // The id the element's plays are recorded under.
    static QString getItemContentId(const nlohmann::ordered_json &element);
    // Content that is recorded at all: everything but text, containers and feeds.
    static bool tracksContentType(const QString &contentType);

private:
    void startTracking();
    void scheduleStart();
    Clock *clock() const;

    ElementTrackerParams m_params;
    QPointer<SessionTracker> m_sessionTracker;
    std::optional<QDateTime> m_startTime;
    qint64 m_startMono = 0;
    bool m_started = false;
    bool m_ended = false;
    bool m_disposed = false;
    // Each wait for the start belongs to one play; a later play makes older waits stale.
    int m_play = 0;
};
