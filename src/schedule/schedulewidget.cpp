/*
 * Plays one schedule on its own by choosing, at regular checks, between a single item, a rotation
 * of undated items and an empty screen. checkAndUpdateSchedule asks the model for the choice and
 * turns it into m_currentItem or m_type0Items, at most one of which is set; render then makes the
 * base layer match that state. The pass timer repeats a single item through loopCurrentSingleItem,
 * either by recording a new pass or by fading in a fresh view, and the boundary timer brings a
 * check forward to the end of the item's window. Fades are coroutines, so m_crossfadeGeneration
 * tells a resumed one whether it is still wanted. Records follow the same state: an item's record
 * has to be closed before m_currentItem changes, because the closing code reads it.
 */
#include "schedule/schedulewidget.h"
#include "base/jsontext.h"

#include <algorithm>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/timetext.h"
#include "base/uncaughterrors.h"
#include "core/identitymanager.h"
#include "media/assetmanager.h"
#include "proofofplay/sessiontracker.h"
#include "schedule/galleryitems.h"
#include "schedule/scheduleitemviews.h"
#include "schedule/schedulepreload.h"

namespace {

ScheduleWidget::Services &services()
{
    // One set for the whole process. The constructor reads it once, so a change through
    // setServices reaches only widgets made afterwards.
    static ScheduleWidget::Services shared;
    return shared;
}

bool sameItem(const std::optional<OrderedJson> &a, const std::optional<OrderedJson> &b)
{
    // Two absent items count as the same, one absent and one present do not. With both present
    // only id and type matter, so an item whose title was edited is still the same item.
    if (!a || !b)
        return !a && !b;
    return jsonMember(*a, "scheduleItemId") == jsonMember(*b, "scheduleItemId") &&
           jsonMember(*a, "objectType") == jsonMember(*b, "objectType");
}

QString idText(const std::optional<OrderedJson> &item)
{
    if (!item)
        return QString();
    // No item and an item without an id both give an empty string, which checkAndUpdateSchedule
    // takes as "nothing to count" for cycles.
    const OrderedJson &id = jsonMember(*item, "scheduleItemId");
    return id.is_null() ? QString() : textForm(id);
}

QString itemName(const OrderedJson &item)
{
    const QString title = readString(item, "title");
    if (!title.isEmpty())
        return title;
    const QString name = readString(item, "name");
    return name.isEmpty() ? QStringLiteral("Unnamed Item") : name;
}

// Video and audio players record their own playback.
bool recordsItself(const OrderedJson &item)
{
    if (readString(item, "objectType") != QLatin1String("media"))
        return false;
    // A content type such as "video/mp4" or "audio/mpeg" matches; an image does not and is
    // recorded by this class.
    const QString contentType = readString(jsonMember(item, "assignedObject"), "contentType");
    return contentType.contains(QLatin1String("video")) || contentType.contains(QLatin1String("audio"));
}

QString timeText(const QDateTime &t)
{
    return localIsoTimeText(t.toLocalTime());
}

} // namespace

void ScheduleWidget::setServices(Services shared)
{
    services() = shared;
}

ScheduleWidget::ScheduleWidget(const ContentArgs &args, QObject *parent)
    : QObject(parent), m_args(args), m_clock(services().clock ? services().clock : Clock::instance()),
      m_model(args.object), m_views(this)
{
    m_fade = new PlaylistTransition(m_clock, this);
    m_fade->setMethod(QStringLiteral("fade"));
    m_fade->setDurationMs(kFadeMs);

    IdentityManager &ids = IdentityManager::instance();
    SchedulePreloader::Options options;
    options.cache = services().cache;
    options.clock = m_clock;
    // The address is read once here; later changes in IdentityManager do not reach these options.
    options.server = {ids.get_ConnectionType().value_or(QStringLiteral("http")),
                      ids.get_IpAddress().value_or(QString()), ids.get_PortServiceIp().value_or(QString())};
    m_preloader = new SchedulePreloader(options, this);
    AssetManager *cache = services().cache;
    // The lambda keeps the pointer by value, so the store is settled at construction; only when
    // none was installed is the shared instance looked up at each call.
    m_environment = new ScheduleItemEnvironment(
        m_preloader, [cache]() -> AssetManager & { return cache ? *cache : AssetManager::instance(); }, this);
    connect(m_environment, &ScheduleItemEnvironment::localFileResolved, this, &ScheduleWidget::rebuildCurrent);

    m_checkTimer = m_clock->createTimer(this);
    connect(m_checkTimer, &ClockTimer::timeout, this, &ScheduleWidget::tick);
    m_loopTimer = m_clock->createTimer(this);
    // Single shot because loopCurrentSingleItem arms the next pass itself, and only when the item
    // may go on. A repeating timer would keep firing during a fade.
    m_loopTimer->setSingleShot(true);
    connect(m_loopTimer, &ClockTimer::timeout, this, [this] { UncaughtErrors::runDetached(loopCurrentSingleItem()); });
    // No handler is connected here: scheduleWindowBoundaryTimer connects a new one each time it
    // arms the timer.
    m_boundaryTimer = m_clock->createTimer(this);
    m_boundaryTimer->setSingleShot(true);
    m_downloadSubscription = connect(cache ? cache : &AssetManager::instance(), &AssetManager::downloadCompleted, this,
                                     &ScheduleWidget::onMediaAssetDownloaded);
    // Has to come last: the first check already uses the timers, the preloader and the environment
    // made above.
    start();
}

ScheduleWidget::~ScheduleWidget()
{
    dispose();
}

QUrl ScheduleWidget::component()
{
    return QUrl(QStringLiteral("qrc:/Vitrana/Schedule/ScheduleView.qml"));
}

void ScheduleWidget::update(const ContentArgs &args)
{
    if (m_disposed)
        return;
    // Nothing on screen changes yet. The next check compares the new schedule with what shows and
    // replaces, updates or keeps it, so the current item plays on until then.
    m_args = args;
    m_model.setSchedule(args.object);
}

void ScheduleWidget::attachLayers(QQuickItem *layers)
{
    if (m_views.layers() == layers)
        return;
    // The old view belongs to the old layers, so it goes before they are exchanged. With the base
    // marked empty, render builds the view again in the new layers, and the item's start is not
    // recorded twice because m_lastRecordedItemId still holds its id.
    releaseBase();
    m_views.setLayers(layers);
    render();
}

ScheduleWidget::State ScheduleWidget::state() const
{
    // The rotation is tested first; while it plays m_currentItem is empty, so the last line alone
    // would report it as empty.
    if (m_type0Items)
        return State::rotating;
    if (m_isCrossfading)
        return State::crossfading;
    return m_currentItem ? State::showing : State::empty;
}

GalleryItems *ScheduleWidget::rotation() const
{
    // Null also when the rotation's view could not be built, since the base then has no
    // GalleryItems controller.
    return m_baseKind == BaseKind::rotation ? qobject_cast<GalleryItems *>(m_base.controller) : nullptr;
}

bool ScheduleWidget::passTimerActive() const
{
    return m_loopTimer->isActive();
}

bool ScheduleWidget::boundaryTimerActive() const
{
    return m_boundaryTimer->isActive();
}

qint64 ScheduleWidget::passDelayMs(int seconds, bool firstFire)
{
    // A pass under a second would repeat at once for ever, each time closing and opening a record.
    const qint64 pass = std::max(seconds, 1) * 1000LL;
    // For 10 seconds the first delay is 9750 ms and later ones 9250 ms. For 0 or 1 second they are
    // 750 ms and 250 ms.
    return std::max<qint64>(0, pass - 250 - (firstFire ? 0 : 500));
}

bool ScheduleWidget::needsRebuildToLoop(const OrderedJson &item)
{
    if (readString(item, "objectType") != QLatin1String("widget"))
        return false;
    const OrderedJson &object = jsonMember(item, "assignedObject");
    if (!object.is_object() || readString(object, "type") != QLatin1String("youtube"))
        return false;
    const OrderedJson &config = jsonMember(object, "config");
    // Only a JSON true counts as looping by itself. A config that is not an object, or a loop
    // given as the text "true", leads to a rebuild at each pass.
    return !(config.is_object() && jsonMember(config, "loop") == OrderedJson(true));
}

// ---- start, tick and check ------------------------------------------------------------------

void ScheduleWidget::start()
{
    safePrint(QStringLiteral("🕐 Initializing schedule..."));
    // The schedule's record is opened before the first check, so it precedes the record of the
    // first item.
    startScheduleTracking();
    const std::optional<OrderedJson> location = IdentityManager::instance().get_deviceLocationMap();
    safePrint(QStringLiteral("📍 Device location from IdentityManager: ") +
              (location ? textForm(*location) : QStringLiteral("null")));
    m_preloader->resetPreparationClock();
    // The check runs before the preloading is launched and before the timer starts, so the first
    // item does not wait for a tick or for all media.
    checkAndUpdateSchedule();
    UncaughtErrors::runDetached(m_preloader->preloadAllScheduleItems(m_model.getScheduleItems()));
    m_checkTimer->start(kTickMs);
}

void ScheduleWidget::tick()
{
    if (m_disposed)
        return;
    // Ticks come once a second, so a shown item is checked every 5 seconds. The rotation leaves
    // m_currentItem empty and therefore falls under the 10 second rate, as does an empty screen.
    const int frequency = m_currentItem ? kChecksWhileShowing : kChecksOtherwise;
    if (++m_tickCount < frequency)
        return;
    m_tickCount = 0;
    checkAndUpdateSchedule();
    if (!m_disposed)
        UncaughtErrors::runDetached(m_preloader->prepareUpcomingIfDue(m_model.getScheduleItems(), m_currentItem));
}

void ScheduleWidget::checkAndUpdateSchedule()
{
    if (m_disposed)
        return;
    // Taken once, so that the choice, the time to the next item and the boundary timer all refer
    // to the same instant.
    const QDateTime now = m_clock->now();
    const ScheduleChoice choice = m_model.choose(now, m_currentItem);

    if (choice.kind == ScheduleChoice::Kind::empty) {
        // The item that showed ends here like at any other replacement: its record is closed and
        // its timers no longer run for a view that is gone.
        if (m_currentItem) {
            // The record is closed while m_currentItem is still set; after the reset below there
            // would be nothing left to close it with.
            resetPlaylist();
            m_boundaryTimer->stop();
            endCurrentItemTracking();
        }
        m_currentItem.reset();
        m_type0Items.reset();
        m_forceApply = false;
        render();
        safePrint(QStringLiteral("⚠️ No schedule items found"));
        return;
    }

    // Reads m_currentItem by reference at the moment of the call, so both callers set or clear
    // that member first.
    const auto timeUntilNext = [&]() -> std::optional<qint64> {
        if (!choice.nextItem)
            return std::nullopt;
        return ScheduleModel::calculateTimeUntilNext(*choice.nextItem, now, m_currentItem);
    };

    if (choice.kind == ScheduleChoice::Kind::rotation) {
        safePrint(QStringLiteral("\n🎵 No Type 2/1 active, using Type 0 (Playlist - Lowest Priority)..."));
        // Only the step into the rotation stops the timers and closes the item's record. The flag
        // also guards the comparison below, which may read m_type0Items only when it holds a list.
        const bool entering = !m_type0Items;
        if (entering) {
            resetPlaylist();
            m_boundaryTimer->stop();
            endCurrentItemTracking();
        }
        // The list is handed on again when it changed in any way, also with the same number of
        // items: an edited entry would otherwise never reach the screen.
        if (entering || m_forceApply || *m_type0Items != choice.type0Items) {
            m_currentItem.reset();
            m_type0Items = choice.type0Items;
            m_timeUntilNextMs = timeUntilNext();
            m_forceApply = false;
            render();
        }
        safePrint(QStringLiteral("🎵 Active Type 0 (Playlist): ") + QString::number(choice.type0Items.size()) +
                  QStringLiteral(" items handed to GalleryItems"));
        logScheduleStatus(choice.nextItem, now);
        return;
    }

    // Remembered before the list is cleared. If the rotation ends and no item follows, both items
    // are absent and count as the same, so only this flag makes render remove the rotation's view.
    const bool leftRotation = m_type0Items.has_value();
    m_type0Items.reset();

    const std::optional<OrderedJson> chosen = choice.item;
    // m_forceApply starts as true, so the first check is applied in full even if it finds nothing;
    // after that, the same item leaves the running timers and its open record alone.
    if (sameItem(m_currentItem, chosen) && !m_forceApply) {
        if (chosen)
            safePrint(QStringLiteral("✅ Schedule unchanged - still showing ") + ScheduleModel::itemTitle(*chosen));
        else
            safePrint(QStringLiteral("⚠️ No active schedule item found"));
        // Edited in place (same id and type): the view takes the new object; equal content leaves
        // it alone.
        if (chosen && *chosen != *m_currentItem)
            m_currentItem = chosen;
        if (leftRotation || chosen)
            render();
        logScheduleStatus(choice.nextItem, now);
        return;
    }

    // Taken for the log line at the end, before m_currentItem is overwritten.
    const QString oldId = idText(m_currentItem);
    const QString newId = idText(chosen);
    // The second part reads *chosen without a test of its own: when the first part is false both
    // items are present or both are absent, and m_currentItem rules out the latter.
    const bool idsDiffer =
        (m_currentItem.has_value() != chosen.has_value()) ||
        (m_currentItem && jsonMember(*m_currentItem, "scheduleItemId") != jsonMember(*chosen, "scheduleItemId"));
    if (idsDiffer) {
        // The first item shown becomes the anchor for good, and each later return to it completes
        // a cycle. With A, B, C, A the second A completes cycle 1. A gap with no item has an empty
        // id and counts for nothing, but A, gap, A does complete a cycle.
        if (!newId.isEmpty()) {
            if (!m_cycleAnchorItemId)
                m_cycleAnchorItemId = newId;
            else if (*m_cycleAnchorItemId == newId)
                completeCycle(QStringLiteral(" (returned to item ") + newId + u')');
        }
        // Needed before m_currentItem changes: a fade still under way would otherwise finish later
        // and put the old item back on the base layer and into m_currentItem.
        resetPlaylist();
        m_boundaryTimer->stop();
        endCurrentItemTracking();
        if (chosen) {
            // A new item starts a full first pass. With no item chosen both timers stay stopped.
            schedulePassTimer(ScheduleModel::getItemDuration(*chosen), true);
            scheduleWindowBoundaryTimer(*chosen, now);
        }
    }
    m_currentItem = chosen;
    m_timeUntilNextMs = timeUntilNext();
    m_forceApply = false;
    render();
    safePrint(QStringLiteral("🔄 Schedule updated - Item changed from ") + oldId + QStringLiteral(" to ") + newId);
    logScheduleStatus(choice.nextItem, now);
}

void ScheduleWidget::logScheduleStatus(const std::optional<OrderedJson> &next, const QDateTime &now) const
{
    safePrint(QStringLiteral("📊 Schedule Status at ") + timeText(now) + u':');
    if (m_currentItem)
        safePrint(QStringLiteral("   Active: ") + ScheduleModel::itemTitle(*m_currentItem) +
                  QStringLiteral(" (Type: ") + QString::number(ScheduleModel::activeScheduleType(*m_currentItem)) +
                  u')');
    else
        safePrint(QStringLiteral("   Active: None"));
    safePrint(QStringLiteral("   Next: ") + (next ? ScheduleModel::itemTitle(*next) : QStringLiteral("None")));
    // Whole minutes, rounded down: 150000 ms is logged as 2.
    if (m_timeUntilNextMs)
        safePrint(QStringLiteral("   Time until next: ") + QString::number(*m_timeUntilNextMs / 60000) +
                  QStringLiteral(" minutes"));
}

// ---- timers and passes ----------------------------------------------------------------------

void ScheduleWidget::scheduleWindowBoundaryTimer(const OrderedJson &item, const QDateTime &now)
{
    m_boundaryTimer->stop();
    // Each arming connects a new lambda. Without this, handlers of earlier items would fire too
    // and log the wrong window.
    disconnect(m_boundaryTimer, &ClockTimer::timeout, this, nullptr);
    const std::optional<QDateTime> end = ScheduleModel::getCurrentItemEndTime(item, now);
    if (!end)
        return;
    // With an end at 12:00:00 and now at 11:59:30 this is 30000 ms, logged as 30s.
    const qint64 remaining = now.msecsTo(*end);
    // A window across midnight seen before midnight ends "earlier": the periodic check ends it.
    if (remaining < 0)
        return;
    const QString title = ScheduleModel::itemTitle(item);
    safePrint(QStringLiteral("⏰ Window boundary armed for '") + title + QStringLiteral("': fires at ") +
              timeText(*end) + QStringLiteral(" (in ") + QString::number(remaining / 1000) + QStringLiteral("s)"));
    // The lambda holds copies of the title and the end, since the item is only a reference that
    // may be gone when the timer fires.
    const QDateTime at = *end;
    connect(m_boundaryTimer, &ClockTimer::timeout, this, [this, title, at] {
        if (m_disposed)
            return;
        safePrint(QStringLiteral("⏰ Active window ended for '") + title + QStringLiteral("' at ") + timeText(at) +
                  QStringLiteral(" — re-checking schedule immediately"));
        checkAndUpdateSchedule();
    });
    m_boundaryTimer->start(remaining);
}

void ScheduleWidget::schedulePassTimer(int seconds, bool firstFire)
{
    m_loopTimer->stop();
    m_loopTimer->start(passDelayMs(seconds, firstFire));
}

QCoro::Task<> ScheduleWidget::loopCurrentSingleItem()
{
    // Runs when a pass ends. Each early return leaves the pass timer unarmed, so repeating stops
    // until a new item is applied.
    if (m_disposed || m_isCrossfading || !m_currentItem)
        co_return;
    // A copy, because a check may replace m_currentItem while the fade below is awaited. It also
    // brings in a duration edited during the last pass.
    const OrderedJson item = *m_currentItem;
    const int type = ScheduleModel::activeScheduleType(item);
    if (type != 1 && type != 2)
        co_return;
    const QDateTime now = m_clock->now();
    const bool active =
        type == 2 ? ScheduleModel::isType2ItemActive(item, now) : ScheduleModel::isType1ItemActive(item, now);
    if (!active)
        co_return; // the next check replaces it
    // The widget can be destroyed while the fade is awaited, so this is tested before a member is
    // touched again.
    const QPointer<ScheduleWidget> self(this);
    if (needsRebuildToLoop(item)) {
        // The new number makes this fade the current one; whatever raises it again cancels the
        // fade.
        const int generation = ++m_crossfadeGeneration;
        // The old pass is closed before the fade and the new one opened after it, so the fade
        // itself lies in neither record. A cancelled fade opens no new pass and arms no timer.
        endPlaylistItemTracking(item);
        const bool completed = co_await crossfadeToItem(item, generation);
        if (!self || !completed)
            co_return;
    } else {
        // The view loops by itself or simply stays, so a new pass is only a new record.
        endPlaylistItemTracking(item);
    }
    startPlaylistItemTracking(item);
    schedulePassTimer(ScheduleModel::getItemDuration(item), false);
}

QCoro::Task<bool> ScheduleWidget::crossfadeToItem(OrderedJson item, int generation)
{
    // The item is taken by value because a reference could dangle across the waits below.
    const QPointer<ScheduleWidget> self(this);
    LayerView view = buildItemView(item, m_views.layer("incomingLayer"));
    // Checked again because building a view can run other code. The view is not yet in m_incoming,
    // so nobody else would release it.
    if (!crossfadeCurrent(generation)) {
        LayerViews::release(view);
        co_return false;
    }
    LayerViews::release(m_incoming);
    m_incoming = view;
    // From here resetPlaylist is responsible for releasing m_incoming if the fade is cancelled.
    m_isCrossfading = true;
    m_fade->reset();
    m_fade->beginIncoming(false, false);
    // Leaves the new view 400 ms hidden behind the lead before the fade, whose duration is set to
    // 500 ms, begins.
    co_await m_clock->delay(kFadeLeadMs, this);
    // The pointer is tested first, since crossfadeCurrent reads members. Nothing is released here:
    // resetPlaylist, which cancels a running fade, has already done it.
    if (!self || !crossfadeCurrent(generation))
        co_return false;
    co_await m_fade->run();
    if (!self || !crossfadeCurrent(generation))
        co_return false;
    // The base keeps the view that faded in instead of building the item anew.
    LayerViews::release(m_base);
    m_base = m_incoming;
    // The view now belongs to m_base. Left in both, it would be released a second time along with
    // the incoming one.
    m_incoming = {};
    LayerViews::fitToLayer(m_base.item, m_views.layer("baseLayer"));
    m_baseKind = BaseKind::item;
    // Source and current item are both set to the copy the view was built from. If the item was
    // edited during the fade, the next check sees the difference and hands the edit to the view.
    m_baseSource = item;
    m_currentItem = item;
    m_isCrossfading = false;
    ++m_layerGeneration;
    m_fade->reset();
    m_fade->endIncoming();
    Q_EMIT baseChanged();
    co_return true;
}

void ScheduleWidget::resetPlaylist()
{
    m_loopTimer->stop();
    // Raised even when no fade runs, so a coroutine that is waiting finds its number out of date
    // and gives up. The boundary timer is left to the callers.
    ++m_crossfadeGeneration;
    if (m_isCrossfading) {
        m_isCrossfading = false;
        LayerViews::release(m_incoming);
        m_fade->reset();
        m_fade->endIncoming();
    }
    safePrint(QStringLiteral("🔄 Playlist reset"));
}

void ScheduleWidget::dispose()
{
    if (m_disposed)
        return;
    // Timers and the download signal are cut off first so that nothing starts new work while the
    // records are being closed.
    m_checkTimer->stop();
    m_loopTimer->stop();
    m_boundaryTimer->stop();
    disconnect(m_downloadSubscription);
    safePrint(QStringLiteral("🛑 Disposing ScheduleWidget, cleaning up resources..."));
    // The item's record is closed before that of the schedule around it.
    endCurrentItemTracking();
    endScheduleTracking();
    resetPlaylist();
    // Set before the views are released: from here render, rebuildCurrent and the timer handlers
    // return at once if something still calls them.
    m_disposed = true;
    m_preloader->stop();
    LayerViews::release(m_incoming);
    LayerViews::release(m_base);
}

// ---- views ----------------------------------------------------------------------------------

void ScheduleWidget::render()
{
    if (m_disposed)
        return;
    if (m_currentItem) {
        // Render runs at each check, so the id keeps one appearance from being recorded
        // repeatedly. This comes before the layer test below: an item counts as started even while
        // no layers are attached.
        const QString id = idText(m_currentItem);
        if (id != m_lastRecordedItemId) {
            m_lastRecordedItemId = id;
            recordScheduleItemStart(*m_currentItem);
        }
    }
    if (!m_views.layers())
        return;

    if (m_type0Items) {
        const ContentArgs args = rotationArgs();
        if (m_baseKind == BaseKind::rotation) {
            // A changed list goes to the running player instead of a new one. m_baseSource
            // remembers what was last handed over, so an equal list causes no update.
            if (m_baseSource != args.object && m_base.controller && m_base.type.update) {
                m_baseSource = args.object;
                m_base.args = args;
                m_base.type.update(m_base.controller, args);
            }
            return;
        }
        releaseBase();
        try {
            m_base = m_views.build(galleryItemsView(), args, m_views.layer("baseLayer"));
        } catch (const std::exception &error) {
            safePrint(QStringLiteral("❌ Error building the rotation: ") + QString::fromUtf8(error.what()), 1);
        }
        // Set even if the build failed, so the same failure is not repeated at each check; a new
        // try follows once the base has been released.
        m_baseKind = BaseKind::rotation;
        m_baseSource = args.object;
        // Connected once per player, right after it is built, so a full pass counts as one cycle.
        if (auto *player = qobject_cast<GalleryItems *>(m_base.controller)) {
            connect(player, &GalleryItems::cycleCompleted, this,
                    [this] { completeCycle(QStringLiteral(" (Type 0 playlist finished a full pass)")); });
        }
        Q_EMIT baseChanged();
        return;
    }

    if (m_currentItem) {
        if (m_baseKind == BaseKind::item && sameItem(OrderedJson(m_baseSource), m_currentItem)) {
            // Same id and type but other content: the existing view gets new arguments and is not
            // rebuilt, which would start it over.
            if (m_baseSource != *m_currentItem) {
                m_baseSource = *m_currentItem;
                ContentViewType type;
                const ContentArgs args = argsFor(*m_currentItem, type);
                // Stored as well as sent, because rebuildCurrent later sends these same arguments
                // again.
                m_base.args = args;
                if (m_base.controller && m_base.type.update)
                    m_base.type.update(m_base.controller, args);
            }
            return;
        }
        releaseBase();
        m_base = buildItemView(*m_currentItem, m_views.layer("baseLayer"));
        m_baseKind = BaseKind::item;
        m_baseSource = *m_currentItem;
        Q_EMIT baseChanged();
        return;
    }
    // Nothing is to be shown. The test keeps baseChanged from being emitted at each check of an
    // already empty screen.
    if (m_baseKind != BaseKind::none) {
        releaseBase();
        Q_EMIT baseChanged();
    }
}

ContentArgs ScheduleWidget::argsFor(const OrderedJson &item, ContentViewType &type) const
{
    ContentArgs args;
    // Fills both the type and the item's own arguments, so it comes before the shared fields that
    // are set on top.
    type = scheduleItemViewType(item, args);
    const schedulemedia::ServerAddress &server = m_preloader->server();
    args.generation = m_args.generation;
    args.server = {server.scheme, server.host, server.port};
    args.tracker = m_args.tracker;
    args.assignedAt = m_args.assignedAt;
    args.environment = m_environment;
    args.detail["source"] = "schedule";
    args.detail["scheduleId"] = m_model.scheduleId().toStdString();
    return args;
}

ContentArgs ScheduleWidget::rotationArgs() const
{
    ContentArgs args;
    args.objectType = QStringLiteral("playlist");
    args.object = m_model.type0SyntheticPlaylist();
    const QString scheduleId = m_model.scheduleId();
    // An empty schedule id leaves the synthetic playlist's own entry as it is.
    if (!scheduleId.isEmpty())
        args.object["playlistId"] = scheduleId.toStdString();
    args.object["playlistItems"] =
        ScheduleModel::type0ItemsToPlaylistItems(m_type0Items.value_or(std::vector<OrderedJson>()));
    const schedulemedia::ServerAddress &server = m_preloader->server();
    args.generation = m_args.generation;
    args.server = {server.scheme, server.host, server.port};
    args.tracker = m_args.tracker;
    args.assignedAt = m_args.assignedAt;
    args.environment = m_environment;
    return args;
}

LayerView ScheduleWidget::buildItemView(const OrderedJson &item, QQuickItem *layer)
{
    // An empty view is a valid result, here and after an exception: the callers store it, and
    // timers and records carry on without a picture.
    if (!m_views.layers())
        return {};
    ContentViewType type;
    const ContentArgs args = argsFor(item, type);
    try {
        return m_views.build(type, args, layer);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error building schedule item view: ") + QString::fromUtf8(error.what()), 1);
        return {};
    }
}

void ScheduleWidget::releaseBase()
{
    // Kind and source are cleared together with the view, otherwise render would take the base as
    // still showing the item. The signal is left to the callers.
    LayerViews::release(m_base);
    m_baseKind = BaseKind::none;
    m_baseSource = OrderedJson();
}

void ScheduleWidget::rebuildCurrent()
{
    // Sends the view its unchanged arguments so that it can look up its files again. A rotation is
    // left alone.
    if (m_disposed || m_baseKind != BaseKind::item || !m_base.controller || !m_base.type.update)
        return;
    m_base.type.update(m_base.controller, m_base.args);
}

void ScheduleWidget::onMediaAssetDownloaded(const QString &fileName)
{
    if (m_disposed)
        return;
    // A reference to the preloader's own map, so the removals below take effect there.
    QHash<QString, QString> &resolved = m_preloader->state().resolvedMediaPaths;
    QStringList stale;
    for (auto it = resolved.cbegin(); it != resolved.cend(); ++it) {
        // The last part of the key is compared: "media/a/clip.mp4" matches the file "clip.mp4".
        // Only entries that still point to the network are dropped; one that already names a local
        // file stays.
        if (it.key().section(u'/', -1) == fileName && it.value().startsWith(QLatin1String("http")))
            stale << it.key();
    }
    if (stale.isEmpty())
        return;
    // Removed after the search, because removing inside the loop would invalidate its iterator.
    for (const QString &key : stale)
        resolved.remove(key);
    rebuildCurrent();
}

// ---- proof of play --------------------------------------------------------------------------

void ScheduleWidget::startScheduleTracking()
{
    if (!m_args.tracker)
        return;
    const QString name = readString(m_model.schedule(), "name", QStringLiteral("Schedule"));
    OrderedJson metadata = OrderedJson::object();
    metadata["name"] = name.toStdString();
    // The number of the cycle now beginning: 1 at the start, 2 once one cycle is complete.
    metadata["cycleNumber"] = m_completedCycles + 1;
    UncaughtErrors::runDetached(
        m_args.tracker->recordContentStart(metadata, m_model.scheduleId(), QStringLiteral("schedule")));
}

void ScheduleWidget::endScheduleTracking()
{
    if (!m_args.tracker)
        return;
    const QString name = readString(m_model.schedule(), "name", QStringLiteral("Schedule"));
    UncaughtErrors::runDetached(
        m_args.tracker->recordContentEnd(m_model.scheduleId(), name, QStringLiteral("schedule")));
}

void ScheduleWidget::completeCycle(const QString &why)
{
    if (m_disposed)
        return;
    // The old record is closed before the count goes up and the new one opened after it, so the
    // new record carries the next cycle number.
    endScheduleTracking();
    ++m_completedCycles;
    safePrint(QStringLiteral("🔄 Schedule completed cycle #") + QString::number(m_completedCycles) + why);
    startScheduleTracking();
}

void ScheduleWidget::recordScheduleItemStart(const OrderedJson &item)
{
    // Runs at an item's first appearance, from render; later passes go through
    // startPlaylistItemTracking. Unlike there, a playlist item is recorded here too.
    if (!m_args.tracker || jsonMember(item, "objectType").is_null() || jsonMember(item, "assignedObject").is_null() ||
        recordsItself(item))
        return;
    OrderedJson metadata = OrderedJson::object();
    metadata["name"] = itemName(item).toStdString();
    metadata["scheduleItemId"] = readString(item, "scheduleItemId").toStdString();
    metadata["title"] = readString(item, "title").toStdString();
    UncaughtErrors::runDetached(m_args.tracker->recordContentStart(metadata, scheduleItemContentId(item),
                                                                   readString(item, "objectType"), m_model.scheduleId(),
                                                                   QStringLiteral("schedule")));
}

void ScheduleWidget::startPlaylistItemTracking(const OrderedJson &item)
{
    // Opens the record of a repeated pass.
    if (!m_args.tracker || recordsItself(item))
        return;
    const QString type = readString(item, "objectType");
    if (type == QLatin1String("playlist")) {
        safePrint(QStringLiteral("🎵 Playlist schedule item - tracking handled by GalleryItems"));
        return;
    }
    const QString title = readString(item, "title");
    const QString name = title.isEmpty() ? QStringLiteral("Playlist Item") : title;
    safePrint(QStringLiteral("▶️ Starting Type 1/2 self-loop item: ") + name + QStringLiteral(" (") + type + u')');
    OrderedJson metadata = OrderedJson::object();
    metadata["name"] = name.toStdString();
    UncaughtErrors::runDetached(m_args.tracker->recordContentStart(metadata, scheduleItemContentId(item), type,
                                                                   m_model.scheduleId(), QStringLiteral("schedule")));
}

void ScheduleWidget::endPlaylistItemTracking(const OrderedJson &item)
{
    if (!m_args.tracker || recordsItself(item))
        return;
    const QString type = readString(item, "objectType");
    if (type == QLatin1String("playlist")) {
        safePrint(QStringLiteral("🎵 Playlist schedule item - tracking handled by GalleryItems"));
        return;
    }
    safePrint(QStringLiteral("⏹️ Ending Type 1/2 self-loop item: ") + itemName(item) + QStringLiteral(" (") + type +
              QStringLiteral(") - ") + QString::number(ScheduleModel::getItemDuration(item)) +
              QStringLiteral(" seconds"));
    // Uses the same content id and type as the start call, which ties the end to its pass.
    UncaughtErrors::runDetached(m_args.tracker->recordContentEnd(scheduleItemContentId(item), itemName(item), type));
}

void ScheduleWidget::endCurrentItemTracking()
{
    // Must run while m_currentItem is still the item that is leaving. With no item there is no
    // record to close, so callers need not test for it.
    if (!m_currentItem)
        return;
    // The next time this item is chosen it is a new appearance and is recorded again.
    m_lastRecordedItemId.reset();
    if (!m_args.tracker)
        return;
    const OrderedJson &item = *m_currentItem;
    const QString type = readString(item, "objectType");
    // Used for the log line only, which shows 10 when the item has no numeric duration.
    const OrderedJson &seconds = jsonMember(item, "durationInSeconds");
    safePrint(QStringLiteral("⏹️ Ending schedule item: ") + itemName(item) + QStringLiteral(" (") + type +
              QStringLiteral(") - ") + (seconds.is_number() ? textForm(seconds) : QStringLiteral("10")) +
              QStringLiteral(" seconds"));
    UncaughtErrors::runDetached(m_args.tracker->recordContentEnd(scheduleItemContentId(item), itemName(item), type));
}

ContentViewType scheduleWidgetView()
{
    ContentViewType view;
    view.component = ScheduleWidget::component();
    // Made without a parent, so whoever calls create has to take ownership.
    view.create = [](const ContentArgs &args) { return new ScheduleWidget(args); };
    view.update = [](QObject *controller, const ContentArgs &args) {
        if (auto *player = qobject_cast<ScheduleWidget *>(controller))
            player->update(args);
    };
    return view;
}
