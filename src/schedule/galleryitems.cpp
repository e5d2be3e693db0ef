/*
 * Plays a playlist by building one view at a time into an incoming layer, waiting until it can be
 * shown, running the transition and then moving it to the base layer. Attaching the layers starts
 * loadItems for the first item; after that a timer or a YouTube signal calls goToNextItem, whose
 * commit or recovery arranges the next timer. Both are coroutines, and each run takes a new
 * m_transitionToken, so a run that resumes after a restart or dispose sees that it is outdated and
 * stops. Readiness waits, precaching and play records live in helper objects that share the
 * player's clock.
 */
#include "schedule/galleryitems.h"

#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cmath>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/uncaughterrors.h"
#include "core/identitymanager.h"
#include "media/assetmanager.h"
#include "render/sharedwebview.h"
#include "render/templatecontent.h"
#include "schedule/playlistmediaview.h"
#include "schedule/scheduleitemviews.h"
#include "widgets/youtubeplaylistplayer.h"

namespace {

// Function-local storage is created on first use, so the setter and the players reach the same
// object whatever the order of static initialisation.
GalleryItems::Services &services()
{
    static GalleryItems::Services shared;
    return shared;
}

// An override for media items, read at each build of such an item. While its create function is
// empty, mediaViewFor supplies the view.
ContentViewType &mediaViewSetting()
{
    static ContentViewType view;
    return view;
}

// A missing controller and one without a "ready" property both count as ready. Such a view has
// nothing to announce, so waiting for it could only end in a time-out.
bool readyOf(const QObject *controller)
{
    if (!controller)
        return true;
    const int index = controller->metaObject()->indexOfProperty("ready");
    return index < 0 || controller->metaObject()->property(index).read(controller).toBool();
}

// A document's pages from the player's shared resolution; none once the player is gone.
QCoro::Task<std::optional<QStringList>> pagesOf(QPointer<PlaylistReadiness> readiness, PlaylistItem item)
{
    // The weak pointer is tested when the task runs, because the view that asks for pages can
    // outlive the player's readiness helper.
    if (!readiness)
        co_return std::nullopt;
    co_return co_await readiness->resolvePdfPages(std::move(item));
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A YouTube item whose list loops keeps the item's own duration; one that stops ends the item.
bool loopsByItself(const PlaylistItem &item)
{
    // Only the JSON boolean true counts as looping; a missing key, the number 1 or the text "true"
    // does not.
    const OrderedJson config = readObject(item.assignedObject, "config");
    const auto loop = config.find("loop");
    return loop != config.end() && *loop == OrderedJson(true);
}

} // namespace

// What an item's view asks of its surroundings: where it plays from is what the player chose, and the
// page lists of documents are shared with the readiness waits. It also watches the view's `ready`.
class GalleryItems::ItemEnvironment : public QObject, public ContentEnvironment {
    Q_OBJECT
public:
    ItemEnvironment(QString path, ContentEnvironment *outer, PlaylistReadiness *readiness)
        : m_path(std::move(path)), m_outer(outer), m_readiness(readiness)
    {
    }

    // Changes what getElementData answers from then on, so a view that asks again gets the
    // upgraded local path and not the one it was built with.
    void setPath(const QString &path) { m_path = path; }
    // Completes both signals as soon as the controller is ready. The signals belong to the
    // coroutine that waits on them and may be gone before the view is, hence the weak pointers.
    void watch(QObject *controller, QPointer<ReadySignal> ready, QPointer<ReadySignal> firstFrame)
    {
        m_controller = controller;
        m_signals = {ready, firstFrame};
        if (auto *web = qobject_cast<SharedWebViewController *>(controller)) {
            // A page is ready once drawn, not when its load merely ends: a failed or hung load
            // leaves it to the wait's time-out.
            connect(web, &SharedWebViewController::pageShownChanged, this, &ItemEnvironment::onPageShown);
            // The page may have been shown before the connection was made, and then no further
            // change would arrive, so the current state is checked once by hand.
            onPageShown();
            return;
        }
        // Controllers are of many types, so the property and its notify signal are looked up by
        // name at run time. The slot is found the same way, which works only while onReadyChanged
        // stays declared as a slot under exactly that name.
        const int index = controller->metaObject()->indexOfProperty("ready");
        if (index >= 0) {
            const QMetaMethod notify = controller->metaObject()->property(index).notifySignal();
            const QMetaMethod slot = metaObject()->method(metaObject()->indexOfMethod("onReadyChanged()"));
            if (notify.isValid() && slot.isValid())
                connect(controller, notify, this, slot);
        }
        // Covers a controller that is ready already, and one without a "ready" property, which
        // completes the signals at once.
        onReadyChanged();
    }

    // Both arguments are ignored: this environment serves a single item, so its path is the answer
    // to every request.
    QCoro::Task<std::optional<QString>> getElementData(nlohmann::ordered_json, QString) override
    {
        // A copy: the task moves from an lvalue of another type handed to co_return, which would
        // empty the path for every later ask (a view that opens again).
        co_return std::optional<QString>(m_path);
    }
    QCoro::Task<QStringList> resolvePdfPageUrls(nlohmann::ordered_json item) override
    {
        if (!m_outer)
            co_return QStringList();
        co_return co_await m_outer->resolvePdfPageUrls(std::move(item));
    }
    QStringList cachedPdfPages(const QString &key) const override
    {
        // Once the readiness helper is gone the answer is an empty list, the same as when no pages
        // are cached.
        return m_readiness ? m_readiness->pdfPageUrls(key) : QStringList();
    }
    void storePdfPages(const QString &key, const QStringList &pages) override
    {
        if (m_readiness)
            m_readiness->storePdfPageUrls(key, pages);
    }

private Q_SLOTS:
    void onPageShown()
    {
        auto *web = qobject_cast<SharedWebViewController *>(m_controller.data());
        // The signal also reports a page that is no longer shown, and the controller may have been
        // destroyed; neither may complete the wait.
        if (!web || !web->pageShown())
            return;
        for (const QPointer<ReadySignal> &signal : m_signals) {
            if (signal)
                signal->complete();
        }
    }
    void onReadyChanged()
    {
        if (!readyOf(m_controller))
            return;
        for (const QPointer<ReadySignal> &signal : m_signals) {
            if (signal)
                signal->complete();
        }
    }

private:
    QString m_path;
    ContentEnvironment *m_outer = nullptr;
    QPointer<PlaylistReadiness> m_readiness;
    QPointer<QObject> m_controller;
    std::vector<QPointer<ReadySignal>> m_signals;
};

QUrl PlaylistErrorMessage::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Schedule/PlaylistErrorView.qml"));
}

// Reaches only players constructed afterwards, since the constructor reads the clock and the cache
// factory once.
void GalleryItems::setServices(Services shared)
{
    services() = std::move(shared);
}

void GalleryItems::setMediaView(ContentViewType view)
{
    mediaViewSetting() = std::move(view);
}

// Creates the helpers and timers and connects them, but loads nothing: views need layers to live
// in, so playback waits for attachLayers.
GalleryItems::GalleryItems(const ContentArgs &args, QObject *parent)
    : QObject(parent), m_args(args), m_clock(services().clock ? services().clock : Clock::instance()), m_views(this)
{
    m_transition = new PlaylistTransition(m_clock, this);

    PlaylistReadiness::Host host;
    host.nextFrameEnd = [this]() -> QCoro::Task<> {
        // The window is looked up at each call because the layers are attached after construction
        // and can go away; without layers the helper is given a null window.
        return PlaylistReadiness::windowFrameEnd(m_layers ? m_layers->window() : nullptr);
    };
    // Pictures are loaded by their views: the incoming one is ready once its picture is decoded.
    host.loadImage = [this](QString) -> QCoro::Task<bool> { return waitForViewReady(m_incoming.controller, 10000); };
    ContentEnvironment *outer = args.environment;
    host.pdfPageUrls = [outer](OrderedJson request) -> QCoro::Task<QStringList> {
        // Without a surrounding environment a document resolves to no pages instead of
        // dereferencing null.
        if (!outer)
            co_return QStringList();
        co_return co_await outer->resolvePdfPageUrls(std::move(request));
    };
    m_readiness = new PlaylistReadiness(std::move(host), m_clock, this);

    std::shared_ptr<PrecacheCache> cache =
        services().cache ? services().cache() : std::make_shared<AssetManagerPrecacheCache>(AssetManager::instance());
    // The precache asks through callbacks and not from a snapshot, because index, item list and
    // transition state change while its passes run.
    PlaylistPrecache::Host precacheHost;
    precacheHost.isShown = [this] { return !m_isStopping; };
    precacheHost.currentIndex = [this] { return m_currentIndex; };
    precacheHost.incomingIndex = [this] { return m_incomingIndex; };
    precacheHost.isTransitioning = [this] { return m_isTransitioning; };
    precacheHost.items = [this] { return m_items; };
    // m_server has not been filled in from the identity manager yet; loadItems hands over the real
    // one through beginLoad.
    m_precache = new PlaylistPrecache(std::move(cache), std::move(precacheHost), m_server, m_clock, this);
    connect(m_precache, &PlaylistPrecache::displayPathUpgraded, this, &GalleryItems::onDisplayPathUpgraded);

    m_itemTimer = m_clock->createTimer(this);
    // Single shot, so one start causes at most one advance. The next start comes from
    // goToNextItem, after a commit, a single-item cycle or a recovered failure.
    m_itemTimer->setSingleShot(true);
    connect(m_itemTimer, &ClockTimer::timeout, this, [this] {
        if (m_items.empty())
            return;
        safePrint(QStringLiteral("⏰ Timer fired for ") + m_items.at(static_cast<size_t>(m_currentIndex)).name);
        UncaughtErrors::runDetached(goToNextItem());
    });

    m_youtubeReadinessTimer = m_clock->createTimer(this);
    m_youtubeReadinessTimer->setSingleShot(true);
    // Fallback for a looping YouTube item whose first-playing signal does not come in time. The
    // index comparison ignores a wait that belongs to an item no longer current.
    connect(m_youtubeReadinessTimer, &ClockTimer::timeout, this, [this] {
        if (m_items.empty() || m_youtubeAwaitingPlayIndex != m_currentIndex)
            return;
        safePrint(QStringLiteral("⏰ YouTube 'playing' signal not received in time for ") +
                      m_items.at(static_cast<size_t>(m_currentIndex)).name + QStringLiteral(" — starting timer anyway"),
                  2);
        m_youtubeAwaitingPlayIndex.reset();
        startTimer(m_youtubeRestart);
    });

    // The start time in milliseconds identifies this player in its play records and in the keys of
    // its widgets. It is kept across configuration restarts.
    m_instanceId = QString::number(m_clock->nowMsSinceEpoch());
    std::optional<QString> playlistId;
    QString name = QStringLiteral("Playlist");
    try {
        const PlaylistDefinition definition = PlaylistDefinition::fromJson(args.object);
        playlistId = definition.playlistId;
        name = definition.name;
    } catch (const std::exception &) {
        // Reported by the start below; records of a playlist that is not played stay empty.
    }
    m_playlistId = playlistId;
    m_records = std::make_unique<PlaylistRecords>(args.tracker, m_clock, playlistId, name, m_instanceId);
}

// Repeating dispose is harmless, so the player may have been disposed explicitly before it is
// destroyed.
GalleryItems::~GalleryItems()
{
    dispose();
}

QUrl GalleryItems::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Schedule/GalleryView.qml"));
}

// Yields an empty URL when no splash file is set or the file does not exist, so the view is not
// pointed at a missing picture.
QUrl GalleryItems::splashSource() const
{
    if (m_splashScreenFilePath.isEmpty() || !QFileInfo(m_splashScreenFilePath).isFile())
        return {};
    return QUrl::fromLocalFile(m_splashScreenFilePath);
}

// The starting point of playback. Attaching the same item again does nothing, and attaching a
// different one later does not reload the list, because m_initialized is already set.
void GalleryItems::attachLayers(QQuickItem *layers)
{
    if (m_layers == layers)
        return;
    m_layers = layers;
    m_views.setLayers(layers);
    initializeAndLoadItems();
}

QQuickItem *GalleryItems::baseLayer() const
{
    return m_views.layer("baseLayer");
}

QQuickItem *GalleryItems::incomingLayer() const
{
    return m_views.layer("incomingLayer");
}

// Wraps the bare value in an object so that the template code's parser can be used and both places
// accept the same notations.
double GalleryItems::parseAspectRatio(const OrderedJson &value)
{
    return TemplateContent::playlistAspectRatioOf(OrderedJson{{"aspectRatio", value}});
}

// Decides by playlist id and entries alone. Other keys of the object, such as the transition
// settings, do not cause a restart by themselves.
bool GalleryItems::needsRestart(const OrderedJson &oldObject, const OrderedJson &newObject)
{
    // A missing key reads as null, so an absent field and an explicit null compare as equal.
    const auto field = [](const OrderedJson &object, const char *key) {
        return object.is_object() && object.contains(key) ? object.at(key) : OrderedJson();
    };
    if (field(oldObject, "playlistId") != field(newObject, "playlistId"))
        return true;
    const OrderedJson oldEntries = field(oldObject, "playlistItems");
    const OrderedJson newEntries = field(newObject, "playlistItems");
    // Anything but an array counts as zero entries.
    const auto count = [](const OrderedJson &entries) { return entries.is_array() ? entries.size() : 0; };
    if (count(oldEntries) != count(newEntries))
        return true;
    // Comparing only the first entry's media would keep an edited list playing its old entries for
    // ever; a rebuild with the very same entries must not disturb playback.
    return oldEntries != newEntries;
}

void GalleryItems::update(const ContentArgs &args)
{
    // When no restart is needed the earlier arguments stay in use, so the running views and m_args
    // keep describing the same assignment.
    if (m_isStopping || !needsRestart(m_args.object, args.object))
        return;
    m_args = args;
    restartForConfigurationChange();
}

void GalleryItems::initializeAndLoadItems()
{
    // Runs once for each configuration. restartForConfigurationChange clears the flag; if several
    // updates queue several calls, the first one loads the newest arguments and the rest return
    // here.
    if (m_initialized || m_isStopping)
        return;
    m_initialized = true;
    IdentityManager &ids = IdentityManager::instance();
    const std::optional<QString> ip = ids.get_IpAddress();
    const std::optional<QString> port = ids.get_PortServiceIp();
    const std::optional<QString> type = ids.get_ConnectionType();
    // The scheme falls back to "http", while an unknown host or port stays empty; loadItems turns
    // empty parts into "no value" before it parses the entries.
    m_server = {type.value_or(QStringLiteral("http")), ip.value_or(QString()), port.value_or(QString())};
    m_splashScreenFilePath = ids.get_SplashScreenFilePath().value_or(QString());
    // The splash path has just become known, so the view has to read splashSource again.
    Q_EMIT layersChanged();

    OrderedJson entries;
    // The definition is parsed here and not in the constructor's spirit of silent defaults: a
    // broken one ends the start with an empty list.
    try {
        const PlaylistDefinition definition = PlaylistDefinition::fromJson(m_args.object);
        m_transitionMethod = definition.transitionMethod;
        m_transitionDurationMs = definition.transitionDurationMs;
        m_transition->setMethod(m_transitionMethod);
        m_transition->setDurationMs(definition.transitionDurationWholeMs());
        safePrint(QStringLiteral("🎬 Transition configured: method=") + m_transitionMethod +
                      QStringLiteral(" durationMs=") + QString::number(definition.transitionDurationWholeMs()) +
                      QStringLiteral(" (raw=") + definition.transitionDurationText + QStringLiteral(")"),
                  2);
        entries = definition.playlistItems;
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error in _initializeAndLoadItems: ") + QString::fromUtf8(error.what()), 1);
        m_items.clear();
        releaseView(m_base);
        releaseView(m_incoming);
        setSplashShown(false);
        // A playlist that cannot play still reports ready, so whoever waits for it is not held up.
        setReady(true);
        return;
    }
    QPointer<GalleryItems> self = this;
    // The player and the list are parameters and not captures: a coroutine keeps its parameters in
    // its own frame, while captures would die with this temporary lambda at the first suspension.
    UncaughtErrors::runDetached([](QPointer<GalleryItems> player, OrderedJson list) -> QCoro::Task<> {
        if (!player)
            co_return;
        try {
            co_await player->loadItems(std::move(list));
        } catch (const std::exception &error) {
            safePrint(QStringLiteral("❌ Error in _initializeAndLoadItems: ") + QString::fromUtf8(error.what()), 1);
            // The exception may arrive after a suspension during which the player was destroyed,
            // so the weak pointer is tested before anything is reset.
            if (player) {
                player->m_items.clear();
                player->releaseView(player->m_incoming);
                player->m_isTransitioning = false;
                player->m_transition->endIncoming();
                player->setSplashShown(false);
                player->setReady(true);
            }
        }
    }(self, std::move(entries)));
}

// Replaces the whole list and brings its first item to the screen. The first item takes the same
// route through the incoming layer as later ones, with the splash shown meanwhile.
QCoro::Task<> GalleryItems::loadItems(OrderedJson entries)
{
    QPointer<GalleryItems> self = this;
    std::vector<PlaylistItem> list =
        parsePlaylistItems(entries, m_server.scheme.isEmpty() ? std::nullopt : std::optional(m_server.scheme),
                           m_server.host.isEmpty() ? std::nullopt : std::optional(m_server.host),
                           m_server.port.isEmpty() ? std::nullopt : std::optional(m_server.port));
    if (m_isStopping)
        co_return;
    // From here on, an older run that is still suspended fails its token check when it resumes and
    // leaves the new state alone.
    const int token = ++m_transitionToken;
    m_precache->beginLoad(m_server);
    m_itemBuiltAt.clear();
    m_currentIndex = 0;
    m_lastAdvanceFailed = false;
    // The old views go before the new list is set, since they were built for indexes into the
    // previous one.
    releaseView(m_base);
    releaseView(m_incoming);
    m_baseItemReady = false;
    m_lockedPathIsVideoLike = false;
    m_incomingIndex.reset();
    m_isTransitioning = false;
    m_transition->reset();
    m_transition->endIncoming();

    // An empty list is a valid end state: no timer starts, the splash is taken away and the player
    // counts as ready.
    if (list.empty()) {
        m_items.clear();
        m_records->setItems({});
        setSplashShown(false);
        setReady(true);
        co_return;
    }

    // A copy, because it is used across suspensions during which m_items may be replaced.
    const PlaylistItem first = list.front();
    // Prefers a copy that is already cached and falls back to the network URL. The path is fixed
    // here for this build, as readiness, time-out and timer lead all depend on it.
    const std::optional<QString> local = m_precache->resolveCachedPathSync(first);
    const QString path = local.value_or(first.fullUrl);
    const bool videoLike = PlaylistReadiness::isVideoLike(first, path);
    const bool networkVideo = PlaylistReadiness::isNetworkVideo(first, path);
    const bool platformView = PlaylistReadiness::isPlatformViewItem(first);
    // The signals live in this coroutine's frame until it ends; the view's environment holds only
    // weak pointers to them. Items that need no signal get null.
    std::unique_ptr<ReadySignal> ready =
        PlaylistReadiness::needsReadySignal(first, path) ? std::make_unique<ReadySignal>() : nullptr;
    std::unique_ptr<ReadySignal> firstFrame = videoLike ? std::make_unique<ReadySignal>() : nullptr;

    // Recorded so that the next round through the list, which takes its path from pathFor, finds
    // the local copy as well.
    if (local)
        m_precache->setResolvedPath(0, *local);
    // Stamped before the build, so that loading and transition time count as part of the item's
    // duration in startTimer.
    m_itemBuiltAt.insert(0, m_clock->monotonicMs());
    // Must be set before buildItemView, which looks the item up by index and uses the list size to
    // decide on looping.
    m_items = list;
    m_records->setItems(list);
    m_incoming = buildItemView(0, path, ready.get(), firstFrame.get(), incomingLayer());
    m_incomingIndex = 0;
    m_isTransitioning = true;
    m_transition->beginIncoming(false, platformView);
    setSplashShown(true);

    // Asks the asset manager to favour playback while a network video starts; the hold is dropped
    // as soon as the wait below ends, in time or not.
    if (networkVideo)
        raiseStartupHold();
    // Detached, so caching the rest of the list proceeds while the first item is still getting
    // ready.
    UncaughtErrors::runDetached(m_precache->runPass(list));
    safePrint(QStringLiteral("⏳ Waiting for Item 0 to become ready (path=") + path + QStringLiteral(")..."));

    // The wait is bounded. After a time-out the item is shown anyway, because a slow item must not
    // block the playlist.
    const bool inTime = co_await m_readiness->waitUntilReadyBounded(first, path, firstFrame.get(), ready.get());
    if (!self)
        co_return;
    // Lowered before the token check, or a run made obsolete by a restart would leave its hold
    // raised. If the player itself is gone, dispose has already lowered it.
    if (networkVideo)
        releaseStartupHold();
    if (!inTime)
        safePrint(QStringLiteral("⚠️ Item 0 _waitUntilReady() TIMED OUT after ") +
                  QString::number(PlaylistReadiness::readinessTimeoutMs(first, path) / 1000) + QStringLiteral("s"));
    if (!stillCurrent(token))
        co_return;
    if (platformView)
        revealIncoming();
    co_await m_transition->run();
    // Both tests are repeated after each suspension: the first protects against a destroyed
    // player, the second against a newer run.
    if (!self || !stillCurrent(token))
        co_return;

    // The item is in the base layer before the splash goes, so there is no gap between them. The
    // timer comes after m_lockedPathIsVideoLike is set, because its lead depends on it.
    moveIncomingToBase();
    m_lockedPathIsVideoLike = videoLike;
    m_baseItemReady = true;
    setSplashShown(false);
    m_records->commitFirstItem();
    startTimerRespectingYoutubeReadiness(false);
    setReady(true);
    Q_EMIT committed(0);
}

// Advances by one item, wrapping at the end. The current item stays in the base layer until the
// new one is committed, so a failure on the way leaves something on screen.
QCoro::Task<> GalleryItems::goToNextItem()
{
    if (m_items.empty() || m_isStopping) {
        safePrint(QStringLiteral("⛔ RETURN: items.isEmpty=") + flag(m_items.empty()) +
                  QStringLiteral(", _isStopping=") + flag(m_isStopping));
        co_return;
    }
    // A timer and a YouTube signal may both ask for an advance; the one that comes during a
    // transition is dropped and not queued.
    if (m_isTransitioning) {
        safePrint(QStringLiteral("⛔ RETURN: already transitioning"));
        co_return;
    }
    // With one item nothing is rebuilt: the view keeps running, the cycle is recorded and the
    // timer starts over. The restart flag matters because the build time lies whole cycles back
    // and would give a delay of zero.
    if (m_items.size() == 1) {
        m_records->completeSingleItemCycle();
        safePrint(QStringLiteral("🔄 Playlist completed cycle #") + QString::number(m_records->cycleCount()) +
                  QStringLiteral(" (single-item playlist restarting)"));
        safePrint(QStringLiteral("ℹ️ Only one item → restarting timer"));
        startTimerRespectingYoutubeReadiness(true);
        Q_EMIT cycleCompleted();
        co_return;
    }

    QPointer<GalleryItems> self = this;
    const int token = ++m_transitionToken;
    m_records->beginAdvance();
    int next = m_currentIndex + 1;
    bool cycleCompleted = false;
    // With three items and index 2 current, next becomes 3, which is not below the size, so it
    // wraps to 0 and the cycle counts as completed once the item is committed.
    if (next >= static_cast<int>(m_items.size())) {
        safePrint(QStringLiteral("🔄 nextIndex >= items.length (") + QString::number(m_items.size()) +
                  QStringLiteral(") → wrapping to 0"));
        next = 0;
        cycleCompleted = true;
    }
    // A copy, since the list may be replaced while this coroutine is suspended.
    const PlaylistItem item = m_items.at(static_cast<size_t>(next));
    const QString path = pathFor(next);
    const bool local = m_precache->resolvedPaths().contains(next);
    safePrint(QStringLiteral("🎯 [Transition] '") + item.name + QStringLiteral("' source=") +
                  (item.usesOptimizationPath() ? QStringLiteral("optimizationPath") : QStringLiteral("filePath")) +
                  QStringLiteral(" playback=") + (local ? QStringLiteral("LOCAL") : QStringLiteral("NETWORK")) +
                  QStringLiteral(" path=") + path,
              2);

    // Remembers whether this run raised a hold. The helper below clears it, so each exit path may
    // call the helper without lowering a hold twice.
    bool holdRaised = false;
    const auto releaseHold = [&] {
        if (holdRaised && self)
            self->releaseStartupHold();
        holdRaised = false;
    };
    try {
        const bool videoLike = PlaylistReadiness::isVideoLike(item, path);
        const bool platformView = PlaylistReadiness::isPlatformViewItem(item);
        // The outgoing item's kind is passed along too, as the transition is told about both
        // sides.
        const bool basePlatformView = PlaylistReadiness::isPlatformViewItem(m_items.at(size_t(m_currentIndex)));
        if (PlaylistReadiness::isNetworkVideo(item, path)) {
            raiseStartupHold();
            holdRaised = true;
        }
        std::unique_ptr<ReadySignal> ready =
            PlaylistReadiness::needsReadySignal(item, path) ? std::make_unique<ReadySignal>() : nullptr;
        std::unique_ptr<ReadySignal> firstFrame = videoLike ? std::make_unique<ReadySignal>() : nullptr;
        safePrint(ready ? QStringLiteral("⏳ Created mediaReadyCompleter")
                        : QStringLiteral("ℹ️ No mediaReadyCompleter needed"));
        m_itemBuiltAt.insert(next, m_clock->monotonicMs());
        ItemView view = buildItemView(next, path, ready.get(), firstFrame.get(), incomingLayer());
        if (!stillCurrent(token)) {
            // The new view is not stored in m_incoming yet, so a restart could not have released
            // it; this is its only owner.
            releaseView(view);
            releaseHold();
            safePrint(QStringLiteral("⛔ RETURN after build: mounted/token check failed"));
            co_return;
        }
        m_transition->reset();
        // The index and the flag are set together with the view, because the precache reads them
        // through its callbacks to learn what is on the way in.
        m_incoming = view;
        m_incomingIndex = next;
        m_isTransitioning = true;
        m_transition->beginIncoming(basePlatformView, platformView);

        const bool inTime = co_await m_readiness->waitUntilReadyBounded(item, path, firstFrame.get(), ready.get());
        // Called before the check on self, since the helper tests self on its own.
        releaseHold();
        if (!self)
            co_return;
        if (!inTime)
            safePrint(QStringLiteral("⚠️ _waitUntilReady() TIMED OUT after ") +
                      QString::number(PlaylistReadiness::readinessTimeoutMs(item, path) / 1000) +
                      QStringLiteral(" seconds"));
        // Nothing is released here: whoever raised the token has already cleared the incoming
        // view, and m_incoming may by now belong to the newer run.
        if (!stillCurrent(token)) {
            safePrint(QStringLiteral("⛔ RETURN after wait: mounted/token check failed"));
            co_return;
        }
        if (platformView) {
            safePrint(QStringLiteral("▶️ Platform-view item → setting _incomingReady = true"));
            revealIncoming();
        }
        safePrint(QStringLiteral("🎬 Running transition: method=") + m_transitionMethod.toLower() +
                      QStringLiteral(" durationMs=") + QString::number(m_transition->durationMs()),
                  2);
        m_transition->setProgress(0);
        co_await m_transition->run();
        if (!self)
            co_return;
        if (!stillCurrent(token)) {
            safePrint(QStringLiteral("⛔ RETURN after fade: mounted/token check failed"));
            co_return;
        }

        // The commit. Index, video flag and failure flag are updated first because the timer
        // started below computes its delay from them.
        m_currentIndex = next;
        m_lockedPathIsVideoLike = videoLike;
        m_lastAdvanceFailed = false;
        moveIncomingToBase();
        m_records->commitAdvance(next, cycleCompleted);
        if (cycleCompleted)
            safePrint(QStringLiteral("🔄 Playlist completed cycle #") + QString::number(m_records->cycleCount()));
        startTimerRespectingYoutubeReadiness(false);
        Q_EMIT committed(next);
        // The explicit this is needed because the local variable of the same name hides the
        // signal.
        if (cycleCompleted)
            Q_EMIT this->cycleCompleted();
    } catch (const std::exception &error) {
        releaseHold();
        safePrint(QStringLiteral("❌ _goToNextItem FAILED"), 0);
        safePrint(QStringLiteral("❌ Error: ") + QString::fromUtf8(error.what()), 0);
        if (!self)
            co_return;
        safePrint(QStringLiteral("advanceToken=") + QString::number(token) + QStringLiteral(" _transitionToken=") +
                      QString::number(m_transitionToken) + QStringLiteral(" currentIndex=") +
                      QString::number(m_currentIndex) + QStringLiteral(" nextIndex=") + QString::number(next) +
                      QStringLiteral(" cycle=") + flag(cycleCompleted) + QStringLiteral(" path=") + path,
                  0);
        // Only the run that still holds the current token may reset the shared state; otherwise it
        // would tear down the transition of a newer run.
        if (!stillCurrent(token)) {
            safePrint(QStringLiteral("⚠️ NOT recovering because mounted/token check failed"));
            co_return;
        }
        safePrint(QStringLiteral("🔧 Recovering transition state..."));
        // Drops the failed view and keeps the base item and m_currentIndex, so the next timer
        // tries the same next item again.
        releaseView(m_incoming);
        m_incomingIndex.reset();
        m_isTransitioning = false;
        m_transition->reset();
        m_transition->endIncoming();
        safePrint(QStringLiteral("✅ Transition state reset"));
        safePrint(QStringLiteral("⏰ Restarting timer after failure"));
        m_lastAdvanceFailed = true;
        startTimerRespectingYoutubeReadiness(false);
    }
}

// Starts the current item's timer early enough for the transition to overlap its end. Example: 10
// s duration, 1000 ms transition, built 700 ms ago gives 10000 - 500 - 700 = 8800 ms. For a video
// the lead grows by 900 ms, which gives 7900 ms. A restart counts no elapsed time, so the first
// case gives 9500 ms.
void GalleryItems::startTimer(bool restart)
{
    // Stopped before any early return, so a timer from the previous item cannot fire for this one.
    m_itemTimer->stop();
    if (m_items.empty() || m_isStopping)
        return;
    const PlaylistItem &item = m_items.at(static_cast<size_t>(m_currentIndex));
    if (item.isYoutube() && !loopsByItself(item)) {
        safePrint(QStringLiteral("⏰ No timer for ") + item.name +
                  QStringLiteral(" — non-looping YouTube item advances on its own playback completion"));
        return;
    }
    const double nominal = static_cast<double>(item.effectiveDuration()) * 1000.0;
    const double half = m_transitionDurationMs / 2.0;
    const double lead = half + (m_lockedPathIsVideoLike ? 900.0 : 0.0);
    // Used when no build time is known: half a transition is taken as already spent.
    double elapsed = half;
    if (restart)
        elapsed = 0;
    else if (m_itemBuiltAt.contains(m_currentIndex))
        elapsed = static_cast<double>(m_clock->monotonicMs() - m_itemBuiltAt.value(m_currentIndex));
    // Clamped at zero, so an item that took longer to appear than its duration allows is followed
    // at once and not given a negative delay.
    double delay = std::max(0.0, nominal - lead - elapsed);
    // The item's build time lies a full period back after a failed advance: without a floor every
    // further failure would retry at once.
    if (m_lastAdvanceFailed)
        delay = std::max(delay, nominal);
    // The log shows the delay after the floor was applied, so after a failure it can equal the
    // nominal duration.
    safePrint(QStringLiteral("⏰ Timer for ") + item.name + QStringLiteral(" - firing in ") +
              QString::number(delay / 1000.0, 'f', 2) + QStringLiteral("s (nominal ") +
              QString::number(item.effectiveDuration()) + QStringLiteral("s, transition lead ") +
              QString::number(lead / 1000.0, 'f', 2) + QStringLiteral("s)"));
    m_itemTimer->start(static_cast<qint64>(std::llround(delay)));
}

// For a looping YouTube item the duration timer waits until playback starts or kYoutubeReadinessMs
// has passed, so buffering does not hold back the first decision. Other items go straight to
// startTimer.
void GalleryItems::startTimerRespectingYoutubeReadiness(bool restart)
{
    if (!m_items.empty()) {
        const PlaylistItem &item = m_items.at(static_cast<size_t>(m_currentIndex));
        if (item.isYoutube() && loopsByItself(item)) {
            m_youtubeReadinessTimer->stop();
            // The index marks which item is awaited; both the signal handler and the fallback
            // clear it, so only the first of them starts the timer.
            m_youtubeAwaitingPlayIndex = m_currentIndex;
            m_youtubeRestart = restart;
            safePrint(QStringLiteral("⏰ Deferring timer for ") + item.name +
                      QStringLiteral(" until YouTube playback genuinely starts"));
            m_youtubeReadinessTimer->start(kYoutubeReadinessMs);
            return;
        }
    }
    startTimer(restart);
}

void GalleryItems::handleYoutubeFirstPlaying(int index)
{
    // Accepted only for the current item and only while its timer is deferred. A later signal from
    // the same video therefore does not start its duration again.
    if (m_isStopping || index != m_currentIndex || m_youtubeAwaitingPlayIndex != index)
        return;
    m_youtubeReadinessTimer->stop();
    m_youtubeAwaitingPlayIndex.reset();
    safePrint(QStringLiteral("▶️ YouTube playback genuinely started for index=") + QString::number(index) +
                  QStringLiteral(" — starting duration timer now"),
              2);
    startTimer(false);
}

// Ends a YouTube item by its real end. A signal from a view that is not current, or one that
// arrives during a transition, is ignored.
void GalleryItems::handleYoutubePlaybackComplete(int index)
{
    if (m_isStopping || index != m_currentIndex || m_isTransitioning)
        return;
    safePrint(QStringLiteral("🎬 YouTube playback genuinely finished for index=") + QString::number(index) +
                  QStringLiteral(" — advancing now instead of waiting on the estimated timer"),
              2);
    // Stopped first, so the estimated timer cannot ask for a second advance after this one.
    m_itemTimer->stop();
    UncaughtErrors::runDetached(goToNextItem());
}

// Tears playback down and schedules a fresh start with the new m_args. The token is raised first,
// so that suspended runs see themselves as outdated before any state changes.
void GalleryItems::restartForConfigurationChange()
{
    ++m_transitionToken;
    m_itemTimer->stop();
    m_youtubeReadinessTimer->stop();
    m_youtubeAwaitingPlayIndex.reset();
    m_precache->cancelRetry();
    m_transition->reset();
    releaseView(m_incoming);
    m_incomingIndex.reset();
    m_isTransitioning = false;
    m_transition->endIncoming();
    m_baseItemReady = false;
    releaseView(m_base);
    // The splash covers the time between the released base view and the first item of the new
    // list, unless there was nothing playing before.
    setSplashShown(!m_items.empty());
    // The old records are closed off under their own playlist before the object is replaced by one
    // for the new playlist.
    m_records->restart();
    std::optional<QString> playlistId;
    QString name = QStringLiteral("Playlist");
    try {
        const PlaylistDefinition definition = PlaylistDefinition::fromJson(m_args.object);
        playlistId = definition.playlistId;
        name = definition.name;
    } catch (const std::exception &) {
        // The start reports it.
    }
    m_playlistId = playlistId;
    m_records = std::make_unique<PlaylistRecords>(m_args.tracker, m_clock, playlistId, name, m_instanceId);
    m_initialized = false;
    // Deferred to the next turn of the event loop. Updates arriving before then only replace
    // m_args, and the call is cancelled if the player is destroyed.
    QTimer::singleShot(0, this, &GalleryItems::initializeAndLoadItems);
}

// Stops everything once. The flag is set first, because the timers, signal handlers and coroutines
// test it before they act.
void GalleryItems::dispose()
{
    if (m_isStopping)
        return;
    m_isStopping = true;
    ++m_transitionToken;
    m_itemTimer->stop();
    m_youtubeReadinessTimer->stop();
    m_precache->cancelRetry();
    m_transition->reset();
    if (m_records)
        m_records->dispose();
    // The asset manager outlives this player, so each hold still raised by a suspended run has to
    // be given back here.
    while (m_startupHolds > 0)
        releaseStartupHold();
    releaseView(m_incoming);
    releaseView(m_base);
}

// Chooses the view type, builds it into the layer with an environment of its own and connects its
// signals. It does not touch m_incoming; the caller stores the result or releases it.
GalleryItems::ItemView GalleryItems::buildItemView(int index, const QString &path, QPointer<ReadySignal> ready,
                                                   QPointer<ReadySignal> firstFrame, QQuickItem *layer)
{
    const PlaylistItem &item = m_items.at(static_cast<size_t>(index));
    ContentViewRegistry &registry = ContentViewRegistry::instance();
    ItemView view;
    view.args = argsForItem(item, path);
    const QString &type = item.objectType;
    if (type == QLatin1String("media")) {
        view.type = mediaViewSetting().create ? mediaViewSetting() : mediaViewFor(index, path);
    } else if (type == QLatin1String("web_page") || type == QLatin1String("template") ||
               type == QLatin1String("playlist")) {
        // A type without a registered view gets the registry's placeholder, so the item still
        // takes its turn in the list.
        const ContentViewType *found = registry.find(type);
        view.type = found ? *found : registry.placeholder();
    } else if (type == QLatin1String("widget")) {
        // One key per index and kind of view, the same at every build of the item.
        const QString prefix = QStringLiteral("gallery_") + m_instanceId + QLatin1Char('_') + QString::number(index);
        view.type = playerWidgetView(WidgetContainer::Playlist, item.assignedObject, view.args,
                                     [prefix](const QString &kind) { return prefix + QLatin1Char('_') + kind; });
    } else {
        // An unknown type becomes a visible message and not an exception, which keeps the playlist
        // running.
        const QString message = QStringLiteral("Unsupported type: ") + type;
        view.type.component = PlaylistErrorMessage::component();
        view.type.create = [message](const ContentArgs &) { return new PlaylistErrorMessage(message); };
    }

    // One environment for each view, because the path and the signals belong to this build. It
    // must be in the arguments before the build, as the view may ask it for its path while being
    // created.
    auto *environment = new ItemEnvironment(path, m_args.environment, m_readiness);
    view.args.environment = environment;
    LayerView built = m_views.build(view.type, view.args, layer, environment);
    view.controller = built.controller;
    view.item = built.item;
    view.environment = environment;
    // Comes after the build because it needs the controller; a view that became ready during its
    // creation is caught by the check inside watch.
    environment->watch(built.controller, ready, firstFrame);
    if (auto *youtube = qobject_cast<YoutubePlaylistPlayer *>(built.controller.data())) {
        // The index is captured by value, so a late signal from an outgoing player still carries
        // its own index and the handlers can reject it.
        connect(youtube, &YoutubePlaylistPlayer::firstPlaying, this,
                [this, index] { handleYoutubeFirstPlaying(index); });
        connect(youtube, &YoutubePlaylistPlayer::playbackComplete, this,
                [this, index] { handleYoutubePlaybackComplete(index); });
    }
    return view;
}

// Bundles what a media view needs from the playlist. The item, path and context are copied into
// the create function, so it does not depend on m_items staying unchanged.
ContentViewType GalleryItems::mediaViewFor(int index, const QString &path)
{
    const PlaylistItem &item = m_items.at(static_cast<size_t>(index));
    PlaylistMediaContext context;
    context.server = m_server;
    context.tracker = m_args.tracker;
    context.playlistId = m_playlistId;
    context.onlyItem = m_items.size() == 1;
    if (item.isDocument()) {
        // One page resolution per page list, shared with the readiness wait.
        context.resolvePages = [readiness = QPointer<PlaylistReadiness>(m_readiness), item] {
            return pagesOf(readiness, item);
        };
    }
    // A swapped-in local copy that does not open is forgotten, so that a later pass may swap in a
    // fresh one.
    context.localPictureFailed = [self = QPointer<GalleryItems>(this), index] {
        // Only the current item's copy is dropped; a failure reported by a view that is no longer
        // current says nothing about what is on screen.
        if (self && !self->m_isStopping && index == self->m_currentIndex)
            self->m_precache->dropUpgradedDisplayPath(index);
    };
    ContentViewType view;
    view.component = PlaylistMediaView::component();
    view.create = [item, path, context](const ContentArgs &args) -> QObject * {
        return new PlaylistMediaView(item, path, context, args);
    };
    // Passes on only the path, the one detail that onDisplayPathUpgraded changes in a running
    // view.
    view.update = [](QObject *controller, const ContentArgs &args) {
        if (auto *media = qobject_cast<PlaylistMediaView *>(controller))
            media->update(readString(args.detail, "path"));
    };
    return view;
}

// Describes one item as if it were assigned on its own, with the playlist's context added in the
// detail object.
ContentArgs GalleryItems::argsForItem(const PlaylistItem &item, const QString &path) const
{
    ContentArgs args;
    args.objectType = item.objectType;
    args.object = item.assignedObject;
    args.generation = m_args.generation;
    args.server = m_server;
    args.tracker = m_args.tracker;
    // A template's elements count from their own start, not from the playlist's assignment.
    if (item.objectType != QLatin1String("template"))
        args.assignedAt = m_args.assignedAt;
    if (item.objectType == QLatin1String("web_page")) {
        // Only the item's own page settings reach the page, its defaults included; the object's
        // other keys (a periodic reload among them) are not a playlist's.
        const auto text = [](const std::optional<QString> &value) {
            // An unset value becomes JSON null and not an empty string, so the two stay
            // distinguishable.
            return value ? OrderedJson(value->toStdString()) : OrderedJson();
        };
        OrderedJson page = OrderedJson::object();
        page["url"] = text(item.url);
        page["autoScroll"] = item.autoScroll;
        page["scrollSpeed"] = item.scrollSpeed;
        page["allowInteraction"] = item.allowInteraction;
        page["refreshIntervalSeconds"] = item.refreshIntervalSeconds;
        page["displayQRCode"] = item.displayQRCode;
        page["qrCodePath"] = text(item.qrCodePath);
        page["qrCodePosition"] = text(item.qrCodePosition);
        args.object = std::move(page);
    }
    args.detail = OrderedJson::object();
    args.detail["source"] = "playlist";
    args.detail["path"] = path.toStdString();
    // Media views record their own play as part of the playlist; only the item of a one-item
    // list loops, and audio never does.
    if (m_playlistId)
        args.detail["scheduleId"] = m_playlistId->toStdString();
    // The last part after a dot, in lower case: "song.MP3" gives "mp3". When the extension does
    // not settle it, a content type containing "audio" does.
    const QString extension = path.section(QLatin1Char('.'), -1).toLower();
    static const QStringList audioExtensions = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("aac"),
                                                QStringLiteral("ogg"), QStringLiteral("m4a"), QStringLiteral("flac")};
    const bool audio = audioExtensions.contains(extension) ||
                       (item.contentType && item.contentType->contains(QLatin1String("audio"), Qt::CaseInsensitive));
    // A lone picture or video gets true, a lone "mp3" gets false, and with two or more items it is
    // false for all.
    args.detail["loop"] = m_items.size() == 1 && !audio;
    return args;
}

// Used for platform-view items, which are switched on in one step just before the transition runs.
void GalleryItems::revealIncoming()
{
    m_transition->setIncomingReady(true);
    // A layer that only turns opaque may not count as a change of the scene: the window is asked
    // to draw, so the page appears at the cut and not at some later frame.
    if (QQuickItem *layer = incomingLayer(); layer && layer->window())
        layer->window()->update();
}

// Makes the incoming view the base view without rebuilding it, so playback continues. The old base
// goes first, and m_incoming is only cleared, not released, because m_base now owns the view.
void GalleryItems::moveIncomingToBase()
{
    releaseView(m_base);
    m_base = m_incoming;
    m_incoming = {};
    m_incomingIndex.reset();
    m_isTransitioning = false;
    LayerViews::fitToLayer(m_base.item, baseLayer());
    // Reset after the view has left, so putting the incoming layer back to its initial state does
    // not affect the item on screen.
    m_transition->reset();
    m_transition->endIncoming();
}

// Clears the caller's view as well, so releasing it again from dispose or a restart finds an empty
// one.
void GalleryItems::releaseView(ItemView &view)
{
    LayerView built{view.controller, view.item, view.type, view.args};
    LayerViews::release(built);
    view = {};
}

// Polls at the transition's tick until the view is ready, the limit passes or either object is
// gone. The final result is read afresh, so a view that became ready on the last tick still
// counts.
QCoro::Task<bool> GalleryItems::waitForViewReady(QPointer<QObject> controller, qint64 limitMs)
{
    const qint64 until = m_clock->monotonicMs() + limitMs;
    QPointer<GalleryItems> self = this;
    // The weak pointer to the player is tested first, because the members read later in the
    // condition do not exist without it.
    while (self && controller && !readyOf(controller) && m_clock->monotonicMs() < until)
        co_await m_clock->delay(PlaylistTransition::kTickMs, controller);
    co_return self &&controller &&readyOf(controller);
}

void GalleryItems::setSplashShown(bool shown)
{
    if (m_splashShown == shown)
        return;
    m_splashShown = shown;
    Q_EMIT layersChanged();
}

// The calls here pass only true, so a configuration restart does not withdraw a readiness once
// reported.
void GalleryItems::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    Q_EMIT readyChanged();
}

// Swaps a better path into the running base view. Items playing as video keep the path they
// started with, since a swap would interrupt them, and before the first commit there is no base
// view to update.
void GalleryItems::onDisplayPathUpgraded(int index, const QString &path)
{
    if (m_isStopping || index != m_currentIndex || !m_baseItemReady || m_lockedPathIsVideoLike || !m_base.controller)
        return;
    // The environment is updated before the view, which may ask it for the path during its update.
    if (m_base.environment)
        m_base.environment->setPath(path);
    m_base.args.detail["path"] = path.toStdString();
    if (m_base.type.update)
        m_base.type.update(m_base.controller, m_base.args);
}

// The resolved local path if the precache has one for this index, otherwise the item's own URL.
QString GalleryItems::pathFor(int index) const
{
    const auto &resolved = m_precache->resolvedPaths();
    if (resolved.contains(index))
        return resolved.value(index);
    return m_items.at(static_cast<size_t>(index)).fullUrl;
}

// Counted here too, so that dispose knows how many of the asset manager's holds are this player's.
void GalleryItems::raiseStartupHold()
{
    ++m_startupHolds;
    AssetManager::instance().setNetworkPlaybackStartupPriority(true);
}

void GalleryItems::releaseStartupHold()
{
    // The guard keeps a release that comes after dispose from giving back a hold that belongs to
    // another player.
    if (m_startupHolds <= 0)
        return;
    --m_startupHolds;
    AssetManager::instance().setNetworkPlaybackStartupPriority(false);
}

// The hooks through which a host creates and updates the player. The cast makes an update for a
// controller of another type do nothing.
ContentViewType galleryItemsView()
{
    ContentViewType view;
    view.component = GalleryItems::component();
    view.create = [](const ContentArgs &args) { return new GalleryItems(args); };
    view.update = [](QObject *controller, const ContentArgs &args) {
        if (auto *player = qobject_cast<GalleryItems *>(controller))
            player->update(args);
    };
    return view;
}

#include "galleryitems.moc"
