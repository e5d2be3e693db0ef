#pragma once

#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

#include "base/jsontext.h"
#include "schedule/playlistitem.h"

class Clock;
class SessionTracker;

// The proof-of-play records of one playlist player: one record per pass over the list (a cycle)
// and one per appearance of an item, nested under the playlist. Videos and nested playlists are
// tracked here but recorded by the views that play them.
//
// The player calls, in this order:
//   commitFirstItem() after the first commit of a (re)load,
//   beginAdvance() when an advance starts,
//   commitAdvance(next, cycleCompleted) when the advance commits,
//   completeSingleItemCycle() when a single-item list comes round,
//   restart() on a configuration change that reloads, dispose() when the player goes away.
class PlaylistRecords {
public:
    static constexpr qint64 kDisposeCloseDelayMs = 200;

    // No playlistId: item records only, with an empty parent id. instanceId tells players apart.
    PlaylistRecords(SessionTracker *tracker, Clock *clock, std::optional<QString> playlistId, QString playlistName,
                    QString instanceId);

    // The list the records count and describe; a reload hands the new one.
    void setItems(std::vector<PlaylistItem> items) { m_items = std::move(items); }
    const std::vector<PlaylistItem> &items() const { return m_items; }

    void commitFirstItem() { startItemTracking(0); }
    void beginAdvance() { endCurrentItemTracking(); }
    void commitAdvance(int nextIndex, bool cycleCompleted);
    void completeSingleItemCycle();
    void restart();
    void dispose();

    // The building blocks, open to the player for anything the sequence above does not cover.
    void startPlaylistTracking();
    void endPlaylistTracking();
    void startItemTracking(int index);
    void endCurrentItemTracking();

    QString itemContentId(const PlaylistItem &item) const;
    qint64 playlistDuration() const;

    int cycleCount() const { return m_cycleCount; }
    bool playlistTracking() const { return m_playlistTracking; }
    std::optional<QString> playlistSessionId() const { return m_playlistSessionId; }
    bool currentItemTracked() const { return m_trackedIndex.has_value(); }
    std::optional<int> trackedIndex() const { return m_trackedIndex; }
    bool isStopping() const { return m_stopping; }

    OrderedJson playlistMetadata() const;
    OrderedJson itemMetadata(int index, const QString &contentId) const;

private:
    static bool leftToItsView(const PlaylistItem &item);
    void closePlaylistRecord();
    void closeItemRecord();

    QPointer<SessionTracker> m_tracker;
    Clock *m_clock = nullptr;
    std::optional<QString> m_playlistId;
    QString m_playlistName;
    QString m_instanceId;
    std::vector<PlaylistItem> m_items;

    bool m_playlistTracking = false;
    std::optional<QString> m_playlistSessionId;
    std::optional<qint64> m_playlistStartMono;
    std::optional<int> m_trackedIndex;
    std::optional<qint64> m_itemStartMono;
    int m_cycleCount = 0;
    bool m_stopping = false;
};
