/*
 * Writes start and end records for a playlist and the items it shows to the session tracker.
 * Starting an item closes the one before it and opens the playlist record if none is running;
 * closing the playlist closes its item first. The tracked index, the start times and the session
 * id are the shared state that pairs each end with its start. Tracker calls run detached, so the
 * playlist does not wait for them. After dispose, the public start and end of items and the end of
 * the playlist do nothing.
 */
#include "schedule/playlistrecords.h"

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/uncaughterrors.h"
#include "proofofplay/sessiontracker.h"

namespace {

const QString kPlaylist = QStringLiteral("playlist");

bool present(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// Whole seconds since a monotonic start; the fallback when there is no start or less than a second.
qint64 secondsSince(const std::optional<qint64> &startMono, qint64 nowMono, qint64 fallback)
{
    if (!startMono)
        return fallback;
    // Integer division drops the fraction: a start at 10000 and an end at 12999 give 2 seconds,
    // while an end at 10900 gives 0 and so the fallback.
    const qint64 seconds = (nowMono - *startMono) / 1000;
    return seconds < 1 ? fallback : seconds;
}

} // namespace

PlaylistRecords::PlaylistRecords(SessionTracker *tracker, Clock *clock, std::optional<QString> playlistId,
                                 QString playlistName, QString instanceId)
    : m_tracker(tracker), m_clock(clock ? clock : Clock::instance()), m_playlistId(std::move(playlistId)),
      m_playlistName(playlistName.isEmpty() ? QStringLiteral("Playlist") : std::move(playlistName)),
      m_instanceId(std::move(instanceId))
{
}

// Items for which no start or end record is written here. Start and close must both use this test,
// or a record would be left without its counterpart.
bool PlaylistRecords::leftToItsView(const PlaylistItem &item)
{
    return (item.objectType == QLatin1String("media") && item.isVideo()) || item.objectType == kPlaylist;
}

// Called separately for the start and the end record, so it must give the same id both times; it
// therefore uses only the item and the instance id, no time.
QString PlaylistRecords::itemContentId(const PlaylistItem &item) const
{
    std::optional<QString> id;
    const OrderedJson &object = item.assignedObject;
    auto objectText = [&object](const char *key) -> std::optional<QString> {
        // A JSON null counts as absent, so it leads to the next choice instead of becoming text.
        const auto it = object.find(key);
        if (it == object.end() || it->is_null())
            return std::nullopt;
        return textForm(*it);
    };
    if (item.objectType == QLatin1String("media"))
        id = item.mediaId;
    else if (item.objectType == QLatin1String("web_page"))
        id = item.webPageId;
    else if (item.objectType == QLatin1String("template"))
        id = item.templateId;
    else if (item.objectType == QLatin1String("widget"))
        id = present(objectText("publishedRefId")) ? objectText("publishedRefId") : item.widgetId;
    else if (item.objectType == kPlaylist)
        id = objectText("playlistId");
    if (present(id))
        return *id;
    // Used for object types without an id of their own and for empty ids: item 12 of type widget
    // on instance A gives "12_widget_A".
    return item.playlistItemId + QLatin1Char('_') + item.objectType + QLatin1Char('_') + m_instanceId;
}

qint64 PlaylistRecords::playlistDuration() const
{
    qint64 total = 0;
    for (const PlaylistItem &item : m_items)
        total += item.effectiveDuration();
    return total;
}

OrderedJson PlaylistRecords::playlistMetadata() const
{
    OrderedJson meta = OrderedJson::object();
    meta["name"] = toJson(m_playlistName);
    meta["totalItems"] = m_items.size();
    // The counter holds completed cycles, so the running one is one higher: the first cycle is
    // reported as 1.
    meta["cycleNumber"] = m_cycleCount + 1;
    meta["playlistSessionId"] = m_playlistSessionId ? toJson(*m_playlistSessionId) : OrderedJson();
    return meta;
}

OrderedJson PlaylistRecords::itemMetadata(int index, const QString &contentId) const
{
    const PlaylistItem &item = m_items.at(static_cast<size_t>(index));
    OrderedJson meta = OrderedJson::object();
    meta["name"] = toJson(item.name);
    meta["order"] = item.order;
    meta["durationSeconds"] = item.effectiveDuration();
    meta["isVideo"] = item.isVideo();
    meta["playlistOrder"] = index + 1;
    meta["totalInPlaylist"] = m_items.size();
    meta["playlistCycle"] = m_cycleCount + 1;
    // The time in milliseconds sets apart repeated showings of the same content.
    meta["itemSessionId"] = toJson(contentId + QLatin1Char('_') + QString::number(m_clock->nowMsSinceEpoch()));
    if (m_playlistId && m_playlistSessionId)
        meta["playlistSessionId"] = toJson(*m_playlistSessionId);
    return meta;
}

void PlaylistRecords::startPlaylistTracking()
{
    if (m_playlistTracking || !m_playlistId)
        return;
    // Built from the playlist and instance ids, so it stays the same from cycle to cycle;
    // cycleNumber tells the cycles apart.
    m_playlistSessionId = *m_playlistId + QLatin1Char('_') + m_instanceId;
    m_playlistStartMono = m_clock->monotonicMs();
    m_playlistTracking = true;
    if (m_tracker)
        UncaughtErrors::runDetached(m_tracker->recordContentStart(playlistMetadata(), *m_playlistId, kPlaylist));
    safePrint(QStringLiteral("🎵 Playlist STARTED: ") + m_playlistName + QStringLiteral(" (ID: ") + *m_playlistId +
                  QStringLiteral(")"),
              3);
}

void PlaylistRecords::endPlaylistTracking()
{
    if (m_stopping)
        return;
    closePlaylistRecord();
}

void PlaylistRecords::closePlaylistRecord()
{
    if (!m_playlistTracking || !m_playlistId)
        return;
    // The item's end goes out before that of the playlist containing it.
    closeItemRecord();
    // The summed item durations stand in when less than a second was measured.
    const qint64 seconds = secondsSince(m_playlistStartMono, m_clock->monotonicMs(), playlistDuration());
    if (m_tracker)
        UncaughtErrors::runDetached(m_tracker->recordContentEnd(*m_playlistId, m_playlistName, kPlaylist, seconds));
    m_playlistTracking = false;
    m_playlistSessionId.reset();
    m_playlistStartMono.reset();
}

void PlaylistRecords::startItemTracking(int index)
{
    if (m_stopping || index < 0 || static_cast<size_t>(index) >= m_items.size())
        return;
    // The same index again keeps its running record. A real repeat must end the item first, as
    // completeSingleItemCycle does.
    if (m_trackedIndex == index)
        return;
    if (m_trackedIndex)
        endCurrentItemTracking();
    if (!m_playlistTracking && m_playlistId)
        startPlaylistTracking();
    const PlaylistItem &item = m_items.at(static_cast<size_t>(index));
    // Set even for items that get no record here, so that the next start still sees a change of
    // item.
    m_trackedIndex = index;
    m_itemStartMono = m_clock->monotonicMs();
    if (leftToItsView(item))
        return;
    const QString contentId = itemContentId(item);
    if (m_tracker)
        UncaughtErrors::runDetached(m_tracker->recordContentStart(
            itemMetadata(index, contentId), contentId, item.objectType, m_playlistId.value_or(QString()), kPlaylist));
}

void PlaylistRecords::endCurrentItemTracking()
{
    if (m_stopping)
        return;
    closeItemRecord();
}

void PlaylistRecords::closeItemRecord()
{
    if (!m_trackedIndex)
        return;
    // State is copied and cleared before the checks below, so a stale or unrecorded item does not
    // stay tracked.
    const int index = *m_trackedIndex;
    const std::optional<qint64> startMono = m_itemStartMono;
    m_trackedIndex.reset();
    m_itemStartMono.reset();
    // The list may have been replaced under a stale index: nothing to describe then.
    if (index < 0 || static_cast<size_t>(index) >= m_items.size())
        return;
    const PlaylistItem &item = m_items.at(static_cast<size_t>(index));
    if (leftToItsView(item))
        return;
    const qint64 seconds = secondsSince(startMono, m_clock->monotonicMs(), item.effectiveDuration());
    if (m_tracker)
        UncaughtErrors::runDetached(
            m_tracker->recordContentEnd(itemContentId(item), item.name, item.objectType, seconds));
}

void PlaylistRecords::commitAdvance(int nextIndex, bool cycleCompleted)
{
    if (cycleCompleted) {
        // The old cycle is closed before the count goes up, and startItemTracking then opens the
        // next playlist record with the new number. After the first pass the count becomes 1 and
        // the new record says cycle 2.
        endPlaylistTracking();
        ++m_cycleCount;
    }
    startItemTracking(nextIndex);
}

void PlaylistRecords::completeSingleItemCycle()
{
    ++m_cycleCount;
    // Needed besides endPlaylistTracking, which returns before closing the item when there is no
    // playlist id. With index 0 still tracked, the start below would do nothing.
    endCurrentItemTracking();
    endPlaylistTracking();
    startPlaylistTracking();
    // The item comes round with its list: it gets a record of its own every cycle, as the items
    // of a longer list do.
    startItemTracking(0);
}

void PlaylistRecords::restart()
{
    // Ends the item explicitly for lists without an id, whose playlist close returns early. The
    // cycle count is kept.
    endCurrentItemTracking();
    endPlaylistTracking();
}

void PlaylistRecords::dispose()
{
    if (m_stopping)
        return;
    // From here on the guarded end methods return at once, so the item is closed through
    // closeItemRecord directly.
    m_stopping = true;
    closeItemRecord();
    if (!m_playlistTracking || !m_playlistId)
        return;
    // The playlist's close follows a moment later, after this player is gone: it carries what it
    // needs and runs on the tracker.
    if (!m_tracker)
        return;
    QPointer<SessionTracker> tracker = m_tracker;
    const QString id = *m_playlistId;
    const QString name = m_playlistName;
    const std::optional<qint64> startMono = m_playlistStartMono;
    // Worked out now, because the delayed call must not touch this object's items.
    const qint64 fallback = playlistDuration();
    QPointer<Clock> clock = m_clock;
    // The start time has been copied above; clearing the state here keeps a second close from
    // being sent.
    m_playlistTracking = false;
    m_playlistSessionId.reset();
    m_playlistStartMono.reset();
    // The duration is measured when the timer fires, so it includes the short delay. Both pointers
    // are checked then, as tracker or clock may be gone by that time.
    m_clock->singleShot(kDisposeCloseDelayMs, tracker, [tracker, clock, id, name, startMono, fallback] {
        if (tracker && clock)
            UncaughtErrors::runDetached(tracker->recordContentEnd(
                id, name, kPlaylist, secondsSince(startMono, clock->monotonicMs(), fallback)));
    });
}
