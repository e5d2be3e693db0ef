// The rendering part of the main screen: the assigned object becomes the view in the content slot, the
// views reach the screen's state through ContentEnvironment, and the start of the top-level content is
// reported once per change after the frame that shows it.

#include "serverlink/mainvitrana.h"

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/jsontext.h"
#include "base/signalwait.h"
#include "base/uncaughterrors.h"
#include "proofofplay/sessiontracker.h"
#include "render/contentdispatcher.h"
#include "render/contentidentity.h"
#include "serverlink/assignmentreply.h"
#include "serverlink/mainvitranatext.h"

#include <QQuickWindow>

using Json = nlohmann::ordered_json;

void MainVitrana::setContentSlot(ContentSlot *slot)
{
    if (m_contentSlot == slot)
        return;
    if (m_contentSlot)
        m_contentSlot->clear();
    m_contentSlot = slot;
    Q_EMIT contentSlotChanged();
    buildContentBasedOnObjectType();
}

ServerConnection MainVitrana::serverConnection() const
{
    return {m_connectionType, m_ipAddress, m_port};
}

void MainVitrana::buildContentBasedOnObjectType()
{
    if (!m_mounted || screen() != QLatin1String("content")) {
        // A status screen stands in for the content: its view, players and timers go.
        if (m_contentSlot)
            m_contentSlot->clear();
        return;
    }

    // The current type and object follow the held reply a moment after the build.
    clock()->singleShot(100, this, [this] {
        if (!m_assignmentBody)
            return;
        AssignmentFields fields = assignmentFieldsOf(*m_assignmentBody);
        m_objectType = fields.objectType;
        m_assignedObject = std::move(fields.assignedObject);
    });

    QString trackingType = m_objectType;
    if (m_assignmentBody && m_assignmentBody->is_object() && m_assignmentBody->contains("objectType"))
        trackingType = readString(*m_assignmentBody, "objectType");
    if (QPointer<SessionTracker> sessions = &tracker())
        UncaughtErrors::runDetached(sessions->setDisabled(trackingDisabledFor(trackingType)));

    safePrint(QStringLiteral("🎯 Building linked content with objectType: ") + m_objectType, 3);
    trackContentStartAtFrameEnd();

    if (!m_contentSlot)
        return;
    const DispatchedView dispatched = dispatchContent(m_objectType, m_assignedObject, m_generation);
    ContentArgs args;
    args.objectType = m_objectType;
    args.object = m_assignedObject;
    args.generation = m_generation;
    args.server = serverConnection();
    args.tracker = &tracker();
    args.assignedAt = m_assignedAt.value_or(QDateTime());
    args.environment = this;
    args.detail = dispatched.detail;
    m_contentSlot->show(dispatched, args);
}

void MainVitrana::trackContentStartAtFrameEnd()
{
    // Runs once, after the frame that shows the new view; without a window (or a frame), soon after.
    auto done = std::make_shared<bool>(false);
    const auto run = [this, done] {
        if (*done)
            return;
        *done = true;
        UncaughtErrors::runDetached(trackContentStart());
    };
    QQuickWindow *window = m_contentSlot ? m_contentSlot->window() : nullptr;
    if (window && window->isVisible()) {
        connect(window, &QQuickWindow::frameSwapped, this, run, Qt::SingleShotConnection);
        window->update();
        clock()->singleShot(1000, this, run);
    } else {
        clock()->singleShot(0, this, run);
    }
}

QCoro::Task<> MainVitrana::trackContentStart()
{
    const QPointer<MainVitrana> self(this);
    if (!m_assignedObject.is_object() || m_assignedObject.empty())
        co_return;
    const QString type = m_objectType;
    const ContentIdentity identity = contentIdentity(type, m_assignedObject);
    const QString mediaType = mediaContentType(type, m_assignedObject);
    safePrint(type, 3);
    if (!identity.id) {
        QStringList keys;
        for (auto it = m_assignedObject.begin(); it != m_assignedObject.end(); ++it)
            keys << QString::fromStdString(it.key());
        safePrint(QStringLiteral("⚠️ Could not extract content ID/name for ") + type + QStringLiteral(" (keys: [") +
                      keys.join(QStringLiteral(", ")) + QStringLiteral("])"),
                  2);
        co_return;
    }
    const QString candidate = type + QLatin1Char(':') + *identity.id;
    const QString name = identity.name.value_or(QStringLiteral("null"));
    safePrint(QStringLiteral("📊 Preparing to record content start:"), 3);
    safePrint(QStringLiteral("   - Content ID: ") + *identity.id, 3);
    safePrint(QStringLiteral("   - Content Name: ") + name, 3);
    if (type == QLatin1String("schedule")) {
        safePrint(
            QStringLiteral("⏭️ Skipping top-level tracking for schedule — the schedule player tracks its items"),
            3);
        co_return;
    }
    if (mediaType.contains(QLatin1String("video")) || mediaType.contains(QLatin1String("audio"))) {
        safePrint(QStringLiteral("⏭️ Skipping top-level tracking for ") + type + QLatin1Char('/') + mediaType +
                      QStringLiteral(" — the player widget tracks itself"),
                  3);
        co_return;
    }
    if (m_lastTrackedContentKey == candidate) {
        safePrint(QStringLiteral("⏭️ Skipping redundant content start — ") + candidate +
                      QStringLiteral(" is already the active tracked content"),
                  3);
        co_return;
    }
    const QPointer<SessionTracker> sessions(&tracker());
    try {
        co_await sessions->recordContentStart(m_assignedObject, *identity.id, type);
        if (!self)
            co_return;
        m_lastTrackedContentKey = candidate;
        safePrint(QStringLiteral("📝 Recorded content start: ") + name + QStringLiteral(" (") + type + QLatin1Char(')'),
                  3);
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("❌ Error recording 11 content start: ") + mainvitranatext::errorText(error), 2);
    }
}

QCoro::Task<QStringList> MainVitrana::resolvePdfPageUrls(Json item)
{
    QStringList paths;
    for (const Json &entry : readArray(item, "pdfPageImagePaths"))
        paths << textForm(entry);
    const QString key = paths.join(QLatin1Char(','));
    const QPointer<MainVitrana> self(this);
    // One resolution per list of page paths, shared by every view that asks meanwhile.
    while (self && m_pdfPagesInFlight.contains(key))
        co_await waitForSignal(this, &MainVitrana::pdfPagesResolved);
    if (!self)
        co_return QStringList();
    if (const auto known = m_pdfPageFutures.constFind(key); known != m_pdfPageFutures.cend())
        co_return known.value();
    m_pdfPagesInFlight.insert(key);
    const QStringList pages = co_await getPdfPageUrls(std::move(item));
    if (!self)
        co_return pages;
    m_pdfPagesInFlight.remove(key);
    m_pdfPageFutures.insert(key, pages);
    Q_EMIT pdfPagesResolved(key);
    co_return pages;
}

void MainVitrana::onPdfAssetDownloaded(const QString &name)
{
    if (!m_mounted || name.isEmpty())
        return;
    QStringList stale;
    for (auto it = m_pdfPageFutures.cbegin(); it != m_pdfPageFutures.cend(); ++it) {
        if (it.key().contains(name))
            stale << it.key();
    }
    if (stale.isEmpty())
        return;
    // The next build of the document view resolves those pages again, now from the cache.
    rebuild([this, &stale] {
        for (const QString &key : stale)
            m_pdfPageFutures.remove(key);
    });
}
