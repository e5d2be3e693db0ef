#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "base/jsontext.h"
#include "schedule/schedulemediapaths.h"

class AssetManager;
class Clock;

// What the pre-loading found, read by the item views instead of resolving again, and trimmed by
// the player's download hook.
struct ScheduleMediaState {
    // media path (or document page path) -> the local file
    QHash<QString, QString> resolvedMediaPaths;
    // Whether a source is held for the path. A local file that is gone since it was found (the
    // cache's sweep removed it while the schedule named nothing) is forgotten, so the path is
    // resolved and fetched again instead of showing a picture that cannot load.
    bool holds(const QString &path);
    // scheduleItemId -> a counter's resolved background source, and whether it is a local file
    QHash<QString, QString> widgetBackgroundUrls;
    QHash<QString, bool> widgetBackgroundIsLocal;
    // "media_" + path and "widgetbg_" + scheduleItemId while that pre-load runs
    QSet<QString> preloadsInFlight;
};

// Fetches the media of a schedule's items into the media cache ahead of time, so that a change
// of item plays from local files: an eager pass over every item at start (five workers), and,
// at most once every five minutes, the items that start within five minutes and then the one
// shown. Playlists and templates are walked down to their media (templates in playlists,
// playlists and templates in templates) and handed over in two batches per object; single
// media files, document pages and counter backgrounds are remembered in state().
//
// Every failure ends only the pre-load of the item concerned. Work still running when the
// preloader goes away completes inside the media cache and records nothing.
class SchedulePreloader : public QObject {
    Q_OBJECT
public:
    static constexpr int kEagerWorkers = 5;
    static constexpr int kLookAheadMinutes = 5;
    static constexpr qint64 kPreparationIntervalMs = 5 * 60 * 1000;

    struct Options {
        // nullptr: AssetManager::instance() and Clock::instance() at each use.
        AssetManager *cache = nullptr;
        Clock *clock = nullptr;
        schedulemedia::ServerAddress server;
    };

    explicit SchedulePreloader(Options options, QObject *parent = nullptr);
    ~SchedulePreloader() override;

    ScheduleMediaState &state() { return m_state; }
    const ScheduleMediaState &state() const { return m_state; }
    const schedulemedia::ServerAddress &server() const { return m_options.server; }

    // The player left the screen: the eager workers take no further item.
    void stop() { m_stopped = true; }
    bool isStopped() const { return m_stopped; }

    QCoro::Task<> preloadAllScheduleItems(std::vector<OrderedJson> items);
    QCoro::Task<> preloadAssetsForItem(OrderedJson item);
    QCoro::Task<> preloadMediaAsset(OrderedJson object);
    QCoro::Task<> preloadDocumentPages(OrderedJson object);
    QCoro::Task<> preloadPlaylistAssets(OrderedJson object);
    QCoro::Task<> preloadTemplateAssets(OrderedJson object);
    // Only a counter's animated background; also started by the counter's view.
    QCoro::Task<> preloadWidgetAsset(OrderedJson object, QString scheduleItemId);

    // The non-rotation items whose next start lies within five whole minutes, one after another,
    // then the current item.
    QCoro::Task<> prepareUpcomingSchedules(std::vector<OrderedJson> items, std::optional<OrderedJson> currentItem);
    // Start of the player: the first check after it prepares at once.
    void resetPreparationClock();
    // After a schedule check: runs the preparation when five whole minutes have passed since
    // the last one began; true when it ran.
    QCoro::Task<bool> prepareUpcomingIfDue(std::vector<OrderedJson> items, std::optional<OrderedJson> currentItem);

private:
    struct Batches;

    AssetManager &cache() const;
    Clock *clock() const;
    // Puts a media object into the HLS or the plain batch; false when it names no media.
    bool addToBatches(const OrderedJson &object, Batches &batches, const QString &hlsLog,
                      const QString &plainLog) const;
    QCoro::Task<> runBatches(Batches batches);

    Options m_options;
    ScheduleMediaState m_state;
    bool m_stopped = false;
    std::optional<qint64> m_lastPreparedAtMs; // monotonic
};
