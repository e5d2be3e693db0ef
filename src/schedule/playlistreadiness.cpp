/*
 * Decides what a playlist item waits for before its transition and carries out that wait with
 * coroutines. waitFor maps an item and its path to a kind and a limit, runWait performs that kind,
 * and waitUntilReadyBounded races the whole wait against the item's time-out. Waits on a signal go
 * through waitForReady, which settles a local WaitRace by completion, destruction or time limit.
 * Document waits share one resolution per page key, and non-empty page lists end up in
 * m_pdfPageUrls for later lookups.
 */
#include "schedule/playlistreadiness.h"

#include <QQuickWindow>

#include "base/clock.h"
#include "base/signalwait.h"
#include "base/uncaughterrors.h"
#include "media/assetmanager.h"

namespace {

constexpr qint64 kNestedPlaylistMs = 250;
constexpr qint64 kHtmlWidgetMs = 700;
constexpr qint64 kYoutubeReadyMs = 1800;
constexpr qint64 kDataWidgetMs = 500;
constexpr qint64 kDocumentWithoutPagesMs = 300;
constexpr qint64 kDocumentPagesMs = 3000;
constexpr qint64 kPageResolutionLimitMs = 24LL * 3600 * 1000;
// These first-frame limits must stay below the outer time-outs to leave room for the settling
// steps: a network video may use 6000 ms plus 50 ms plus three frames of its 8000 ms, a local one
// 800 ms plus the same of its 4000 ms.
constexpr qint64 kNetworkFirstFrameMs = 6000;
constexpr qint64 kLocalFirstFrameMs = 800;
constexpr qint64 kImageMs = 3000;
// A page that has not loaded by then is shown anyway: a dead page never holds the playlist.
constexpr qint64 kWebPageMs = 3000;

// The prefix test covers https as well and is case-sensitive; whatever does not start with it is
// treated as local.
bool isNetworkPath(const QString &path)
{
    return path.startsWith(QLatin1String("http"));
}

} // namespace

// A document's page list being resolved; every wait for the same key shares it.
struct PlaylistReadiness::PendingPages {
    // Completed once, after pages is filled, so a waiter that sees it completed may read pages.
    std::unique_ptr<ReadySignal> done = std::make_unique<ReadySignal>();
    QStringList pages;
};

void ReadySignal::complete()
{
    // The flag is set before the signal goes out, so a slot that checks isCompleted() or calls
    // complete() again finds the finished state. Late waiters must ask isCompleted() first,
    // because the signal is not repeated.
    if (m_completed)
        return;
    m_completed = true;
    Q_EMIT completed();
}

void WaitRace::finish(bool first)
{
    if (m_finished)
        return;
    m_finished = true;
    // Stored before the emit, since a coroutine resumed by finished() reads wonByWork() straight
    // away.
    m_wonByWork = first;
    Q_EMIT finished();
}

PlaylistReadiness::PlaylistReadiness(Host host, Clock *clock, QObject *parent)
    : QObject(parent), m_host(std::move(host)), m_clock(clock ? clock : Clock::instance())
{
}

QCoro::Task<> PlaylistReadiness::windowFrameEnd(QPointer<QQuickWindow> window)
{
    if (!window || !window->isExposed())
        co_return;
    // Asks for a repaint: an idle scene draws nothing, and without a frame afterFrameEnd would not
    // come.
    window->update();
    co_await ::waitForSignal(window.data(), &QQuickWindow::afterFrameEnd);
}

bool PlaylistReadiness::isVideoLike(const PlaylistItem &item, const QString &path)
{
    // An HLS path counts as video even when the item itself is not marked as one, so both the item
    // and its path are needed here.
    return item.objectType == QLatin1String("media") && (item.isVideo() || AssetManager::isHls(path));
}

bool PlaylistReadiness::isNetworkVideo(const PlaylistItem &item, const QString &path)
{
    return isVideoLike(item, path) && isNetworkPath(path);
}

qint64 PlaylistReadiness::readinessTimeoutMs(const PlaylistItem &item, const QString &path)
{
    return isNetworkVideo(item, path) ? kNetworkVideoTimeoutMs : kDefaultTimeoutMs;
}

bool PlaylistReadiness::isPlatformViewItem(const PlaylistItem &item)
{
    if (item.objectType == QLatin1String("web_page"))
        return true;
    const QString type = item.widgetType();
    return type == QLatin1String("html") || type == QLatin1String("animatedtext") || type == QLatin1String("youtube");
}

// The order of the media checks matters: documents are settled first, then video or HLS, then
// images, and what is left, such as audio, waits for nothing. For example, a video at an https
// address gives FirstFrame with 6000 ms, while the same video from a local file gives FirstFrame
// with 800 ms.
ReadinessWait PlaylistReadiness::waitFor(const PlaylistItem &item, const QString &path)
{
    using Kind = ReadinessWait::Kind;
    if (item.objectType == QLatin1String("media")) {
        if (item.isDocument()) {
            // With no page paths there is nothing to resolve, so a short fixed delay stands in for
            // the page wait.
            if (!item.pdfPageImagePaths || item.pdfPageImagePaths->isEmpty())
                return {Kind::Delay, kDocumentWithoutPagesMs};
            return {Kind::DocumentPage, kDocumentPagesMs};
        }
        if (isVideoLike(item, path))
            return {Kind::FirstFrame, isNetworkPath(path) ? kNetworkFirstFrameMs : kLocalFirstFrameMs};
        if (item.isImage())
            return {Kind::Image, kImageMs};
        return {Kind::None, 0};
    }
    if (item.objectType == QLatin1String("widget")) {
        const QString type = item.widgetType();
        if (type == QLatin1String("html"))
            return {Kind::Delay, kHtmlWidgetMs};
        if (type == QLatin1String("youtube"))
            return {Kind::ReadySignal, kYoutubeReadyMs};
        if (type == QLatin1String("weather") || type == QLatin1String("stock") ||
            type == QLatin1String("tagesschaunews"))
            return {Kind::Delay, kDataWidgetMs};
        return {Kind::NextFrame, 0};
    }
    if (item.objectType == QLatin1String("playlist"))
        return {Kind::Delay, kNestedPlaylistMs};
    // Until the page is drawn: revealed earlier, the empty web view shows white.
    if (item.objectType == QLatin1String("web_page"))
        return {Kind::ReadySignal, kWebPageMs};
    return {Kind::NextFrame, 0};
}

bool PlaylistReadiness::needsReadySignal(const PlaylistItem &item, const QString &path)
{
    return item.isYoutube() || isVideoLike(item, path) || item.objectType == QLatin1String("web_page");
}

// The page paths are part of the key so that an edited document is resolved anew. Item 7 with
// pages a.png and b.png gives "7_a.png,b.png"; without pages it gives "7_".
QString PlaylistReadiness::pdfPageListKey(const PlaylistItem &item)
{
    return item.playlistItemId + QLatin1Char('_') +
           item.pdfPageImagePaths.value_or(QStringList()).join(QLatin1Char(','));
}

QCoro::Task<> PlaylistReadiness::waitUntilReady(PlaylistItem item, QString path, QPointer<ReadySignal> firstFrame,
                                                QPointer<ReadySignal> ready)
{
    try {
        co_await runWait(item, path, firstFrame, ready);
    } catch (...) {
        // A wait that goes wrong only ends early: the transition runs regardless.
    }
}

QCoro::Task<bool> PlaylistReadiness::waitUntilReadyBounded(PlaylistItem item, QString path,
                                                           QPointer<ReadySignal> firstFrame,
                                                           QPointer<ReadySignal> ready)
{
    const qint64 limit = readinessTimeoutMs(item, path);
    auto race = std::make_unique<WaitRace>();
    // The race belongs to this coroutine and dies when it returns. The detached wait and the timer
    // may outlive it, so both reach it through this guarded pointer.
    QPointer<WaitRace> guard = race.get();
    // The lambda captures nothing and takes parameters instead: parameters are copied into the
    // coroutine frame, while captures would vanish with the temporary lambda at the first
    // suspension.
    UncaughtErrors::runDetached([](PlaylistReadiness *self, PlaylistItem item, QString path,
                                   QPointer<ReadySignal> firstFrame, QPointer<ReadySignal> ready,
                                   QPointer<WaitRace> guard) -> QCoro::Task<> {
        co_await self->waitUntilReady(std::move(item), std::move(path), firstFrame, ready);
        if (guard)
            guard->finish(true);
    }(this, item, path, firstFrame, ready, guard));
    // The work may have finished before it ever suspended, for instance for Kind::None. Its signal
    // has then already gone out, and waiting for it now would miss it.
    if (!race->isFinished()) {
        // The time-out does not cancel the work; it only stops waiting for it. A later
        // finish(true) is ignored or finds the guard null.
        m_clock->singleShot(limit, race.get(), [guard] {
            if (guard)
                guard->finish(false);
        });
        co_await ::waitForSignal(race.get(), &WaitRace::finished, this);
    }
    co_return race->wonByWork();
}

QCoro::Task<> PlaylistReadiness::runWait(PlaylistItem item, QString path, QPointer<ReadySignal> firstFrame,
                                         QPointer<ReadySignal> ready)
{
    // This object can be destroyed during a wait, so self is tested before members are touched
    // again in the multi-step case below.
    QPointer<PlaylistReadiness> self = this;
    const ReadinessWait wait = waitFor(item, path);
    switch (wait.kind) {
    case ReadinessWait::Kind::None:
        break;
    case ReadinessWait::Kind::Delay:
        co_await m_clock->delay(wait.limitMs, this);
        break;
    case ReadinessWait::Kind::NextFrame:
        co_await frames(1);
        break;
    case ReadinessWait::Kind::ReadySignal:
        co_await waitForReady(ready, wait.limitMs);
        break;
    case ReadinessWait::Kind::FirstFrame:
        co_await waitForReady(firstFrame, wait.limitMs);
        if (!self)
            co_return;
        // These steps also run when the first frame did not arrive within the limit, because the
        // result of waitForReady is not used.
        co_await m_clock->delay(kSettleAfterFirstFrameMs, this);
        if (!self)
            co_return;
        co_await frames(kFramesAfterFirstFrame);
        break;
    case ReadinessWait::Kind::DocumentPage:
        co_await waitForDocument(item);
        break;
    case ReadinessWait::Kind::Image:
        co_await waitForImage(path, wait.limitMs);
        break;
    }
}

QCoro::Task<bool> PlaylistReadiness::waitForReady(QPointer<ReadySignal> signal, qint64 limitMs)
{
    // Without a signal to listen to, the full limit is waited out, so the item still gets its time
    // to load.
    if (!signal) {
        co_await m_clock->delay(limitMs, this);
        co_return false;
    }
    if (signal->isCompleted())
        co_return true;
    // Three events can settle the race: completion, destruction of the signal's owner object, or
    // the limit. A destroyed signal can no longer complete, so that ends the wait at once instead
    // of letting the limit run out. The race is also the context of the connections, which
    // therefore end with it and never call into a dead frame.
    WaitRace race;
    connect(signal.data(), &ReadySignal::completed, &race, [&race] { race.finish(true); });
    connect(signal.data(), &QObject::destroyed, &race, [&race] { race.finish(false); });
    m_clock->singleShot(limitMs, &race, [&race] { race.finish(false); });
    co_await ::waitForSignal(&race, &WaitRace::finished, this);
    co_return race.wonByWork();
}

QCoro::Task<> PlaylistReadiness::frames(int count)
{
    QPointer<PlaylistReadiness> self = this;
    // Rechecks self before every frame, as m_host belongs to this object. A host without
    // nextFrameEnd makes this return at once.
    for (int i = 0; i < count && self && m_host.nextFrameEnd; ++i)
        co_await m_host.nextFrameEnd();
}

std::shared_ptr<PlaylistReadiness::PendingPages> PlaylistReadiness::startPdfPages(const PlaylistItem &item)
{
    const QString key = pdfPageListKey(item);
    // A known key returns its existing entry, running or finished; the counter goes up only for a
    // new resolution.
    std::shared_ptr<PendingPages> pending = m_pdfPageUrlFutures.value(key);
    if (pending)
        return pending;
    pending = std::make_shared<PendingPages>();
    m_pdfPageUrlFutures.insert(key, pending);
    ++m_pdfResolutionsStarted;
    OrderedJson request = OrderedJson::object();
    OrderedJson paths = OrderedJson::array();
    for (const QString &page : item.pdfPageImagePaths.value_or(QStringList()))
        paths.push_back(toJson(page));
    request["pdfPageImagePaths"] = paths;
    // Gets copies of the resolver and the shared entry rather than this object, so it can finish
    // after the object is gone. A missing resolver or an exception leaves an empty list.
    UncaughtErrors::runDetached([](std::function<QCoro::Task<QStringList>(OrderedJson)> resolve, OrderedJson request,
                                   std::shared_ptr<PendingPages> pending) -> QCoro::Task<> {
        QStringList pages;
        try {
            if (resolve)
                pages = co_await resolve(std::move(request));
        } catch (...) {
            pages.clear();
        }
        // The pages go in before complete(), since completing can resume waiters that read them
        // immediately.
        pending->pages = pages;
        pending->done->complete();
    }(m_host.pdfPageUrls, std::move(request), pending));
    return pending;
}

QCoro::Task<std::optional<QStringList>> PlaylistReadiness::resolvePdfPages(PlaylistItem item)
{
    QPointer<PlaylistReadiness> self = this;
    std::shared_ptr<PendingPages> pending = startPdfPages(item);
    const QPointer<ReadySignal> done = pending->done.get();
    // The view waits as long as the resolution takes; the player's timer still ends the item.
    const bool resolved = co_await waitForReady(done, kPageResolutionLimitMs);
    // No value means the resolution did not end or this object is gone; an empty list means it
    // ended without pages.
    if (!self || !resolved)
        co_return std::nullopt;
    if (!pending->pages.isEmpty())
        m_pdfPageUrls.insert(pdfPageListKey(item), pending->pages);
    co_return pending->pages;
}

QCoro::Task<> PlaylistReadiness::waitForDocument(PlaylistItem item)
{
    // Unlike resolvePdfPages this gives up after 3000 ms, but the shared resolution runs on and a
    // later caller can still use it.
    const QString key = pdfPageListKey(item);
    std::shared_ptr<PendingPages> pending = startPdfPages(item);
    QPointer<PlaylistReadiness> self = this;
    const QPointer<ReadySignal> done = pending->done.get();
    const bool resolved = co_await waitForReady(done, kDocumentPagesMs);
    if (self && resolved && !pending->pages.isEmpty())
        m_pdfPageUrls.insert(key, pending->pages);
}

QCoro::Task<> PlaylistReadiness::waitForImage(QString path, qint64 limitMs)
{
    if (!m_host.loadImage)
        co_return;
    auto loaded = std::make_unique<ReadySignal>();
    QPointer<ReadySignal> guard = loaded.get();
    UncaughtErrors::runDetached([](QCoro::Task<bool> load, QPointer<ReadySignal> guard) -> QCoro::Task<> {
        try {
            co_await std::move(load);
        } catch (...) {
            // A picture that fails ends the wait as a decoded one does.
        }
        // On a time-out the signal is destroyed with the waiting coroutine, and a load that ends
        // later finds the guard null.
        if (guard)
            guard->complete();
    }(m_host.loadImage(path), guard));
    co_await waitForReady(guard, limitMs);
}
