#pragma once

// What the tests of the playlist and schedule players share: probe views that stand for the item
// views, a precache with nothing cached and no network, the test clock moved on in steps, and the
// records of one content id.

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "proofofplay/playbackrecords.h"
#include "render/contentview.h"
#include "schedule/playlistprecache.h"

class SessionTracker;
class TestClock;

// Nothing is cached and there is no network: every item plays from its server address.
class NoCache : public PrecacheCache {
public:
    std::optional<QString> getAsset(const QString &, const QString &) override { return std::nullopt; }
    std::optional<QString> getCachedPathSync(const QString &, const QString &) const override { return std::nullopt; }
    QCoro::Task<std::optional<QString>> downloadAsset(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> cacheHls1080p(QString, QString, QString) override { co_return std::nullopt; }
    int currentBackgroundTransferCap() const override { return 1; }
    void setBackgroundDownloadPressure(bool) override {}
    void preloadAssets(QStringList, QStringList) override {}
    QCoro::Task<> pruneUnreferencedAssets(QStringList, QStringList) override { co_return; }
    QCoro::Task<bool> hasNetwork() override { co_return false; }
};

// Writes Probe.qml into the folder: a rectangle in the colour its controller's objectName names.
// Its address; empty when it cannot be written.
QUrl writeProbeView(const QString &folder);

// The probe as an item view: its controller names the colour of the item's "colour" (black without).
ContentViewType colourProbeView(const QUrl &probe);

// Moves the clock on in steps, letting queued work run between them.
void runClock(TestClock &clock, qint64 ms, qint64 step);

// The tracker's records of one content id, in the order they started.
std::vector<PlaybackEventPtr> eventsOf(SessionTracker &tracker, const QString &contentId);
