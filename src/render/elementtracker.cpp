#include "render/elementtracker.h"

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "proofofplay/sessiontracker.h"

#include <QGuiApplication>

namespace {

// qGuiApp casts whatever application there is; a core-only process (tests, tools) has none.
QGuiApplication *guiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance());
}

} // namespace

using Json = nlohmann::ordered_json;

namespace {

// FNV-1a over the value's JSON text: the same content gives the same id in every run.
quint64 stableHash(const QByteArray &bytes)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool present(const Json &object, const char *key)
{
    return object.is_object() && object.contains(key) && !object.at(key).is_null();
}

} // namespace

ElementTracker::ElementTracker(ElementTrackerParams params, QObject *parent)
    : QObject(parent), m_params(std::move(params)), m_sessionTracker(m_params.sessionTracker)
{
    if (auto *gui = guiApplication(); m_params.followApplicationState && gui)
        connect(gui, &QGuiApplication::applicationStateChanged, this, &ElementTracker::onApplicationStateChanged);
    if (m_params.onRegister)
        m_params.onRegister(this);
    scheduleStart();
}

ElementTracker::~ElementTracker()
{
    dispose();
}

Clock *ElementTracker::clock() const
{
    return m_params.clock ? m_params.clock : Clock::instance();
}

bool ElementTracker::isVideo() const
{
    if (m_params.elementType != QLatin1String("media"))
        return false;
    const Json assigned = readObject(m_params.element, "assignedObject");
    return present(assigned, "contentType") && textForm(assigned.at("contentType")).contains(QLatin1String("video"));
}

void ElementTracker::scheduleStart()
{
    m_startTime = clock()->now();
    m_startMono = clock()->monotonicMs();
    const int play = ++m_play;
    clock()->singleShot(kStartDelayMs, this, [this, play] {
        if (play != m_play || m_started || m_ended || m_disposed)
            return;
        startTracking();
    });
}

void ElementTracker::startTracking()
{
    if (m_started || m_ended)
        return;
    m_started = true;
    safePrint(QStringLiteral("--- Starting tracking for content: ") + m_params.name + QStringLiteral(" (") +
                  m_params.elementType + QStringLiteral(") ---"),
              3);
    if (!tracksContentType(m_params.elementType))
        return;
    if (isVideo()) {
        safePrint(QStringLiteral("⏯️ Video content detected, tracking will be handled by VideoPlayerWidget."), 3);
        return;
    }
    safePrint(QStringLiteral("recording content start inside Template _startTracking"), 3);
    Json metadata = Json::object();
    metadata["name"] = m_params.name.toStdString();
    metadata["elementInstanceKey"] = m_params.elementInstanceKey.toStdString();
    metadata["startTime"] = m_startTime->toString(Qt::ISODateWithMs).toStdString();
    if (m_params.reports.start) {
        m_params.reports.start(metadata, m_params.contentId, m_params.elementType, m_params.templateId,
                               QStringLiteral("template"));
    } else if (m_sessionTracker) {
        UncaughtErrors::runDetached(m_sessionTracker->recordContentStart(
            metadata, m_params.contentId, m_params.elementType, m_params.templateId, QStringLiteral("template")));
    }
}

void ElementTracker::recordContentEnd()
{
    if (!m_startTime || m_ended || !m_started)
        return;
    m_ended = true;
    const qint64 seconds = (clock()->monotonicMs() - m_startMono) / 1000;
    if (seconds < kMinimumSeconds) {
        safePrint(QStringLiteral("⚠️ Skipping short-lived content end: ") + m_params.name + QStringLiteral(" (") +
                      QString::number(seconds) + QStringLiteral("s) - likely a rebuild"),
                  3);
        return;
    }
    if (isVideo()) {
        safePrint(QStringLiteral("⏯️ Video content detected, skipping end tracking as it is handled by "
                                 "VideoPlayerWidget."),
                  3);
        return;
    }
    if (m_params.reports.end) {
        m_params.reports.end(m_params.contentId, m_params.name, m_params.elementType, seconds);
    } else if (m_sessionTracker) {
        UncaughtErrors::runDetached(
            m_sessionTracker->recordContentEnd(m_params.contentId, m_params.name, m_params.elementType, seconds));
    }
    safePrint(QStringLiteral("🔴 Recorded content end: ") + m_params.name + QStringLiteral(" (") + m_params.elementType +
                  QStringLiteral(")"),
              3);
    safePrint(QStringLiteral("   Duration: ") + QString::number(seconds) + QStringLiteral(" seconds"), 3);
    safePrint(QStringLiteral("   Key: ") + m_params.elementInstanceKey, 3);
}

void ElementTracker::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (m_disposed)
        return;
    // Losing the keyboard focus is no pause: only hidden or suspended is.
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) {
        if (m_started && !m_ended) {
            safePrint(QStringLiteral("📱 App backgrounded - ending content: ") + m_params.name, 3);
            recordContentEnd();
        }
    } else if (state == Qt::ApplicationActive) {
        if (m_ended) {
            m_started = false;
            m_ended = false;
            scheduleStart();
        }
    }
}

void ElementTracker::dispose()
{
    if (m_disposed)
        return;
    if (m_started && !m_ended)
        recordContentEnd();
    m_disposed = true;
    if (auto *gui = guiApplication())
        disconnect(gui, nullptr, this, nullptr);
    if (m_params.onUnregister) {
        const auto unregister = std::move(m_params.onUnregister);
        m_params.onUnregister = nullptr;
        unregister(this);
    }
}

QString ElementTracker::getItemContentId(const Json &element)
{
    const Json assigned = readObject(element, "assignedObject");
    if (element.is_object() && element.contains("assignedObject") && element.at("assignedObject").is_object()) {
        for (const char *key : {"mediaId", "webPageId", "playlistId", "templateId", "scheduleId", "publishedRefId",
                                "widgetId", "id", "objectId"}) {
            if (present(assigned, key))
                return textForm(assigned.at(key));
        }
    }
    for (const char *key : {"templateElementId", "elementID"}) {
        if (present(element, key)) {
            const QString id = textForm(element.at(key));
            if (!id.isEmpty())
                return id;
        }
    }
    const Json data = readObject(element, "elementData");
    if (present(data, "content"))
        return QString::number(stableHash(jsonToBytes(data.at("content"))));
    return readString(element, "elementType") + QStringLiteral("_element");
}

bool ElementTracker::tracksContentType(const QString &contentType)
{
    return contentType != QLatin1String("text") && contentType != QLatin1String("container") &&
           contentType != QLatin1String("rss");
}
