#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "base/jsontext.h"
#include "render/contentview.h"
#include "schedule/layerviews.h"
#include "schedule/playlisttransition.h"
#include "schedule/schedulemodel.h"

class AssetManager;
class Clock;
class ClockTimer;
class GalleryItems;
class ScheduleItemEnvironment;
class SchedulePreloader;

// The schedule player: plays one assigned schedule unattended. A check every few seconds chooses
// what shows (a dated or weekly item, the rotation of the undated items, or nothing); a shown item
// repeats pass after pass while its window lasts, its window's end checks again at once, the
// rotation plays in a nested playlist player. The schedule, each item and each pass are recorded;
// media are fetched ahead of time.
class ScheduleWidget : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the content slot")
    Q_PROPERTY(PlaylistTransition *fade READ fade CONSTANT)
public:
    static constexpr qint64 kTickMs = 1000;
    static constexpr int kChecksWhileShowing = 5;
    static constexpr int kChecksOtherwise = 10;
    static constexpr qint64 kFadeMs = 500;
    static constexpr qint64 kFadeLeadMs = 400;

    enum class State { empty, showing, crossfading, rotating };

    // What every player of the process shares; tests install their own.
    struct Services {
        Clock *clock = nullptr;        // nullptr: Clock::instance()
        AssetManager *cache = nullptr; // nullptr: AssetManager::instance()
    };
    static void setServices(Services services);

    explicit ScheduleWidget(const ContentArgs &args, QObject *parent = nullptr);
    ~ScheduleWidget() override;

    static QUrl component();
    // The same player with a (possibly) changed schedule: read at the next check.
    void update(const ContentArgs &args);
    Q_INVOKABLE void attachLayers(QQuickItem *layers);

    PlaylistTransition *fade() const { return m_fade; }

    // Read-outs for tests and logs.
    State state() const;
    const std::optional<OrderedJson> &currentItem() const { return m_currentItem; }
    QObject *baseController() const { return m_base.controller; }
    QObject *incomingController() const { return m_incoming.controller; }
    GalleryItems *rotation() const;
    int completedCycles() const { return m_completedCycles; }
    bool passTimerActive() const;
    bool boundaryTimerActive() const;
    SchedulePreloader &preloader() const { return *m_preloader; }
    ScheduleItemEnvironment &environment() const { return *m_environment; }

    // The pass timer's delay: a pass less 250 ms, and less a further 500 ms after the first.
    static qint64 passDelayMs(int seconds, bool firstFire);
    // A YouTube widget that does not loop by itself stops at its end: each pass needs a fresh view.
    static bool needsRebuildToLoop(const OrderedJson &item);

Q_SIGNALS:
    // The base layer took a new view (for tests and logs).
    void baseChanged();

private:
    enum class BaseKind { none, item, rotation };

    void start();
    void tick();
    void checkAndUpdateSchedule();
    void scheduleWindowBoundaryTimer(const OrderedJson &item, const QDateTime &now);
    void schedulePassTimer(int seconds, bool firstFire);
    QCoro::Task<> loopCurrentSingleItem();
    QCoro::Task<bool> crossfadeToItem(OrderedJson item, int generation);
    void resetPlaylist();
    void dispose();

    // Puts on the base layer what the state asks for, keeping a view that still shows it.
    void render();
    ContentArgs argsFor(const OrderedJson &item, ContentViewType &type) const;
    ContentArgs rotationArgs() const;
    LayerView buildItemView(const OrderedJson &item, QQuickItem *layer);
    void releaseBase();
    void rebuildCurrent();
    void onMediaAssetDownloaded(const QString &fileName);
    bool crossfadeCurrent(int generation) const { return !m_disposed && generation == m_crossfadeGeneration; }

    void startScheduleTracking();
    void endScheduleTracking();
    void completeCycle(const QString &why);
    void recordScheduleItemStart(const OrderedJson &item);
    void startPlaylistItemTracking(const OrderedJson &item);
    void endPlaylistItemTracking(const OrderedJson &item);
    void endCurrentItemTracking();
    void logScheduleStatus(const std::optional<OrderedJson> &next, const QDateTime &now) const;

    ContentArgs m_args;
    Clock *m_clock = nullptr;
    ScheduleModel m_model;
    PlaylistTransition *m_fade = nullptr;
    SchedulePreloader *m_preloader = nullptr;
    ScheduleItemEnvironment *m_environment = nullptr;
    LayerViews m_views;
    ClockTimer *m_checkTimer = nullptr;
    ClockTimer *m_loopTimer = nullptr;
    ClockTimer *m_boundaryTimer = nullptr;
    QMetaObject::Connection m_downloadSubscription;

    std::optional<OrderedJson> m_currentItem;
    std::optional<std::vector<OrderedJson>> m_type0Items;
    int m_tickCount = 0;
    std::optional<qint64> m_timeUntilNextMs;
    bool m_forceApply = true;
    std::optional<QString> m_cycleAnchorItemId;
    int m_completedCycles = 0;
    bool m_isCrossfading = false;
    int m_crossfadeGeneration = 0;
    int m_layerGeneration = 0;
    std::optional<QString> m_lastRecordedItemId;
    bool m_disposed = false;

    LayerView m_base;
    BaseKind m_baseKind = BaseKind::none;
    // The item or the rotation list the base view was built from.
    OrderedJson m_baseSource;
    LayerView m_incoming;
};

// The schedule player for the registry ("schedule").
ContentViewType scheduleWidgetView();
