// The media cache's transfer limits: caps from the screen profile, the start-up hold of a
// network video, the players' pressure flag and background pre-loading.

#include "media/assetmanager.h"

#include "base/appfunctions.h"
#include "media/transfergates.h"
#include "capability/screencapabilitytypes.h"

namespace {

// The lambda in preloadAssets returns a task without being a coroutine itself, so its early exit
// needs a finished task to hand back.
QCoro::Task<> nothingToDo()
{
    co_return;
}

} // namespace

std::optional<qint64> AssetManager::recommendedDownloads() const
{
    const std::optional<ScreenProfile> current = profile();
    // Without a profile the answer is none, not a number, which leaves the default to the
    // transfercaps functions.
    if (!current)
        return std::nullopt;
    return current->recommendedConcurrentDownloads;
}

int AssetManager::currentConcurrencyCap() const
{
    return transfercaps::concurrencyCap(recommendedDownloads(), m_backgroundDownloadPressure);
}

int AssetManager::currentBackgroundTransferCap() const
{
    return transfercaps::backgroundTransferCap(recommendedDownloads(), m_backgroundDownloadPressure);
}

void AssetManager::setNetworkPlaybackStartupPriority(bool starting)
{
    // Holds are counted because starts can overlap: after two starts and one end the count is 1
    // and transfers stay paused. An extra end at zero is ignored, so the count cannot go negative.
    if (starting)
        ++m_networkStartupHolds;
    else if (m_networkStartupHolds > 0)
        --m_networkStartupHolds;
    const bool paused = m_networkStartupHolds > 0;
    if (paused == m_backgroundTransfersPaused)
        return;
    // Set before wakeAll, so a waiter that checks again sees the new state.
    m_backgroundTransfersPaused = paused;
    safePrint(paused ? "⏸️ Background transfers paused for network video startup"
                     : "▶️ Background transfers resumed after network video startup",
              2);
    m_backgroundTransferGate->wakeAll();
}

void AssetManager::setBackgroundDownloadPressure(bool pressure)
{
    m_backgroundDownloadPressure = pressure;
    // Only the background gate: waiting segments see a raised cap as places come back.
    m_backgroundTransferGate->wakeAll();
}

QCoro::Task<> AssetManager::preloadAssets(QStringList urls, QStringList names)
{
    const int count = static_cast<int>(std::min(urls.size(), names.size()));
    const int cap = currentBackgroundTransferCap();
    const QPointer<AssetManager> self(this);
    // Named, not a lambda temporary in the co_await (GCC 12 destroys that twice).
    std::function<QCoro::Task<>(int)> item = [self, urls, names](int i) -> QCoro::Task<> {
        if (!self)
            return nothingToDo();
        return self->preloadItem(urls.at(i), names.at(i));
    };
    co_await runWithLimit(count, cap, std::move(item));
}

QCoro::Task<> AssetManager::preloadItem(QString url, QString name)
{
    if (getAsset(name))
        co_return;
    AssetDownloadOptions background;
    background.background = true;
    co_await downloadAsset(url, name, background);
}
