#pragma once

#include <QHash>
#include <QObject>
#include <QQuickItem>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "render/contentview.h"
#include "schedule/layerviews.h"
#include "schedule/playlistitem.h"
#include "schedule/playlistprecache.h"
#include "schedule/playlistreadiness.h"
#include "schedule/playlistrecords.h"
#include "schedule/playlisttransition.h"

class Clock;
class ClockTimer;
class QQmlComponent;

// The message of the view that stands for an item a playlist cannot show.
class PlaylistErrorMessage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the playlist player")
    Q_PROPERTY(QString message READ message CONSTANT)
public:
    explicit PlaylistErrorMessage(QString message, QObject *parent = nullptr)
        : QObject(parent), m_message(std::move(message))
    {
    }
    QString message() const { return m_message; }
    static QUrl component();

private:
    QString m_message;
};

// The playlist player: plays one playlist for ever. The first item comes in over the splash
// placeholder; every item stays for its effective duration while the next one is built on the second
// layer, waited for and brought in by the playlist's transition. Item views come from the content-view
// registry; each view lives from its build on the second layer until it leaves the base layer, so a
// playing video or a loaded page is never restarted by the commit.
class GalleryItems : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the content slot")
    Q_PROPERTY(PlaylistTransition *transition READ transition CONSTANT)
    Q_PROPERTY(bool splashShown READ splashShown NOTIFY layersChanged)
    Q_PROPERTY(QUrl splashSource READ splashSource NOTIFY layersChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    // What every player of the process shares; tests install their own.
    struct Services {
        Clock *clock = nullptr; // nullptr: Clock::instance()
        // The media cache behind the background caching; empty: the process-wide one.
        std::function<std::shared_ptr<PrecacheCache>()> cache;
    };
    static void setServices(Services services);
    // The view of media items; empty: the playlist's own.
    static void setMediaView(ContentViewType view);

    explicit GalleryItems(const ContentArgs &args, QObject *parent = nullptr);
    ~GalleryItems() override;

    static QUrl component();
    // A rebuild with a (possibly) new playlist object.
    void update(const ContentArgs &args);
    Q_INVOKABLE void attachLayers(QQuickItem *layers);

    PlaylistTransition *transition() const { return m_transition; }
    bool splashShown() const { return m_splashShown; }
    QUrl splashSource() const;
    bool ready() const { return m_ready; }

    // Read-outs for tests and logs.
    const std::vector<PlaylistItem> &items() const { return m_items; }
    int currentIndex() const { return m_currentIndex; }
    bool isTransitioning() const { return m_isTransitioning; }
    int transitionToken() const { return m_transitionToken; }
    const PlaylistRecords &records() const { return *m_records; }
    QObject *baseController() const { return m_base.controller; }
    QObject *incomingController() const { return m_incoming.controller; }
    const PlaylistPrecache &precache() const { return *m_precache; }

    // A number, or a text "W/H"; 16/9 for anything else.
    static double parseAspectRatio(const OrderedJson &value);
    // True when a new configuration restarts the player: another playlist id, another number of
    // entries, or other entries (an in-place edit). Equal entries leave playback alone.
    static bool needsRestart(const OrderedJson &oldObject, const OrderedJson &newObject);

Q_SIGNALS:
    void layersChanged();
    void readyChanged();
    // An item was committed to the base layer (for tests and logs).
    void committed(int index);
    // A pass over the whole list ended (the list came round to its first item).
    void cycleCompleted();

private:
    class ItemEnvironment;
    struct ItemView {
        QPointer<QObject> controller;
        QPointer<QQuickItem> item;
        QPointer<ItemEnvironment> environment;
        ContentViewType type;
        ContentArgs args;
    };

    void initializeAndLoadItems();
    QCoro::Task<> loadItems(OrderedJson entries);
    QCoro::Task<> goToNextItem();
    void startTimer(bool restart);
    // A looping YouTube item is timed from the start of its playback (6 s at most).
    void startTimerRespectingYoutubeReadiness(bool restart);
    void handleYoutubeFirstPlaying(int index);
    void handleYoutubePlaybackComplete(int index);
    void restartForConfigurationChange();
    void dispose();

    // The item's view, built on `layer`; throws when no view could be made.
    ItemView buildItemView(int index, const QString &path, QPointer<ReadySignal> ready,
                           QPointer<ReadySignal> firstFrame, QQuickItem *layer);
    ContentArgs argsForItem(const PlaylistItem &item, const QString &path) const;
    ContentViewType mediaViewFor(int index, const QString &path);
    void moveIncomingToBase();
    // Cuts a native view in.
    void revealIncoming();
    void releaseView(ItemView &view);
    QQuickItem *baseLayer() const;
    QQuickItem *incomingLayer() const;
    QCoro::Task<bool> waitForViewReady(QPointer<QObject> controller, qint64 limitMs);
    void setSplashShown(bool shown);
    void setReady(bool ready);
    void onDisplayPathUpgraded(int index, const QString &path);
    QString pathFor(int index) const;
    bool stillCurrent(int token) const { return !m_isStopping && token == m_transitionToken; }
    void raiseStartupHold();
    void releaseStartupHold();

    ContentArgs m_args;
    Clock *m_clock = nullptr;
    PlaylistTransition *m_transition = nullptr;
    PlaylistReadiness *m_readiness = nullptr;
    PlaylistPrecache *m_precache = nullptr;
    std::unique_ptr<PlaylistRecords> m_records;
    ClockTimer *m_itemTimer = nullptr;
    static constexpr qint64 kYoutubeReadinessMs = 6000;
    ClockTimer *m_youtubeReadinessTimer = nullptr;
    std::optional<int> m_youtubeAwaitingPlayIndex;
    bool m_youtubeRestart = false;
    QPointer<QQuickItem> m_layers;
    LayerViews m_views;

    std::vector<PlaylistItem> m_items;
    int m_currentIndex = 0;
    ServerConnection m_server;
    QString m_splashScreenFilePath;
    QString m_transitionMethod = QStringLiteral("fade");
    double m_transitionDurationMs = 500;
    bool m_initialized = false;
    bool m_isStopping = false;
    int m_transitionToken = 0;
    bool m_isTransitioning = false;
    std::optional<int> m_incomingIndex;
    bool m_baseItemReady = false;
    bool m_lockedPathIsVideoLike = false;
    QHash<int, qint64> m_itemBuiltAt;
    // After a failed advance the next try waits the current item's full period.
    bool m_lastAdvanceFailed = false;
    bool m_splashShown = false;
    bool m_ready = false;
    int m_startupHolds = 0;
    QString m_instanceId;
    std::optional<QString> m_playlistId;

    ItemView m_base;
    ItemView m_incoming;
};

// The playlist player for the registry ("playlist").
ContentViewType galleryItemsView();
