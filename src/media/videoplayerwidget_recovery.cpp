// What the video view does with the errors its player reports.
#include "media/videoplayerwidget.h"

#include <nlohmann/json.hpp>

#include "base/appfunctions.h"
#include "base/redaction.h"
#include "base/uncaughterrors.h"
#include "core/appsettings.h"
#include "media/assetmanager.h"

namespace {

// The words are matched case-sensitively, so they must be lowercase and callers pass text that
// toLower() has already been through.
bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const char *word) { return text.contains(QLatin1String(word)); });
}

bool isOpenFailure(const QString &lower)
{
    return containsAny(lower, {"no such file", "cannot open", "failed to open", "not found"});
}

// The lists overlap: "moov atom not found" also matches isOpenFailure. onError asks about the
// format first, so such a file is reported as damaged and not retried as missing.
bool isFormatFailure(const QString &lower)
{
    return containsAny(lower, {"corrupt", "invalid", "moov atom", "damaged", "malformed"});
}

} // namespace

// The interval runs from the last event let through; a refusal leaves the stored time alone. With
// a key passed at 0 h, a call at 10 h is refused and one at exactly 24 h passes. A pass is
// recorded at once, so call this only when the event is really going out.
bool MediaEventLimiter::allow(const QString &key, qint64 nowMs)
{
    const auto it = m_last.constFind(key);
    if (it != m_last.constEnd() && nowMs - it.value() < kIntervalMs)
        return false;
    // Sources come and go with assignments: what is a day old is of no use any more.
    if (m_last.size() > 256)
        m_last.removeIf([nowMs](const auto &entry) { return nowMs - entry.value() >= kIntervalMs; });
    m_last.insert(key, nowMs);
    return true;
}

std::shared_ptr<MediaEventLimiter> MediaEventLimiter::processWide()
{
    // One instance for all views, so the daily limit outlives any single view that is torn down
    // and rebuilt.
    static const auto limiter = std::make_shared<MediaEventLimiter>(); // lives until the process ends
    return limiter;
}

// Tries the recoveries in order: a failed local copy is replaced by the network one, then codec
// and format errors are reported, then a failed open is scheduled for retry. The first that
// applies ends the handling.
void VideoPlayerWidget::onError(const QString &text)
{
    if (m_disposed)
        return;
    logState(QStringLiteral("error: ") + text);
    safePrint(QStringLiteral("❌ Playback error: ") + text, 0);
    safePrint(debugTag() + QStringLiteral(" ") + text, 0);
    const QString lower = text.toLower();

    if (!m_currentSource.isEmpty() && !m_currentSource.startsWith(QLatin1String("http")) && !m_networkReopenTried &&
        networkAddress()) {
        // Set before the reopen starts, so a further error during it falls through to the steps
        // below instead of starting a second reopen.
        m_networkReopenTried = true;
        // Kept apart because m_currentSource may already name the network source by the time the
        // copy is dropped.
        m_brokenLocalPath = m_currentSource;
        safePrint(QStringLiteral("⚠️ Local playback failed; invalidating cache and retrying URL: ") +
                      m_params.contentName,
                  1);
        // A file or format error condemns the copy at once; anything else may be this machine's
        // fault, so the copy goes only once the network one plays (offline, it stays).
        const bool condemned = isOpenFailure(lower) || isFormatFailure(lower);
        if (condemned)
            invalidateCurrentLocalCache();
        m_dropLocalWhenNetworkPlays = !condemned;
        m_networkReopenSource.clear();
        // The lambda captures nothing and takes its values as parameters: these live in the
        // coroutine frame, while captures would die with the temporary lambda at the first
        // suspension. The refetch must come after the reopen, which sets the address it uses, and
        // the view may be gone by then.
        UncaughtErrors::runDetached([](QPointer<VideoPlayerWidget> self, bool refetch) -> QCoro::Task<> {
            co_await self->reopenFromNetworkOnce();
            if (self && refetch)
                self->refetchDroppedCopy();
        }(this, condemned));
        return;
    }

    // Must precede the open-failure test: "failed to open decoder" matches both, and opening the
    // same file again would not cure a codec error.
    if (reportCodecOrFormat(text))
        return;
    if (isOpenFailure(lower)) {
        openFailed(text);
        return;
    }
    safePrint(debugTag() + QStringLiteral(" no recovery for this error"), 0);
}

void VideoPlayerWidget::onErrorLine(const QString &text)
{
    // The source plays on: a few damaged frames are skipped. Nothing is condemned or reopened;
    // it is told once per source here and as a device event at most once a day.
    if (m_disposed)
        return;
    const bool first = m_lineLoggedFor != m_currentSource;
    m_lineLoggedFor = m_currentSource;
    safePrint(debugTag() + QStringLiteral(" ⚠️ Playback goes on after an error: ") + text, first ? 1 : 3);
    reportCodecOrFormat(text);
}

// Returns true when the text was a codec or format error, which tells onError to stop there. The
// codec words are tested first, so "invalid codec" counts as a codec error, not as damage.
bool VideoPlayerWidget::reportCodecOrFormat(const QString &text)
{
    const QString lower = text.toLower();
    if (containsAny(lower, {"codec", "unsupported", "decoder"})) {
        // Software decoding is already on, so there is nothing left to switch to and the codec is
        // reported as unsupported.
        if (settings().softwareDecoding()) {
            report(DeviceNotificationCode::codecUnsupported, text);
            return true;
        }
        safePrint(QStringLiteral("🔄 Codec error with HW decoding — triggering SW fallback"), 1);
        report(DeviceNotificationCode::codecFallback, text);
        // In memory only: every live video view reopens with the software decoder.
        settings().setSoftwareDecoding(true);
        return true;
    }
    if (isFormatFailure(lower)) {
        report(DeviceNotificationCode::corruptedMedia, text);
        return true;
    }
    return false;
}

// Counts the failure and schedules one delayed retry; the reopening itself happens in retryOpen.
// Two counters are kept: m_failedToOpenRetryCount decides when to switch to the raw file and stops
// growing there, while m_openRetrySteps sets the wait and goes on growing.
void VideoPlayerWidget::openFailed(const QString &text)
{
    // A play that has just failed must not go on to count as stable and reset the counters.
    m_stablePlayTimer->stop();
    if (!m_usingRawFileFallback)
        ++m_failedToOpenRetryCount;
    safePrint(QStringLiteral("🔄 Missing file on open (attempt ") + QString::number(m_failedToOpenRetryCount) +
                  (m_usingRawFileFallback ? QStringLiteral(", on raw-file fallback") : QString()) +
                  QStringLiteral(") — re-resolving and retrying"),
              1);
    if (m_disposed || m_isChangingSource)
        return;
    // An address that stays dead would otherwise be opened again at once, for as long as it is
    // shown: each failure in a row waits twice as long, up to a minute.
    const int doublings = std::min(m_openRetrySteps, 6);
    // Successive waits are 1, 2, 4, 8, 16, 32 and then 60 s: six doublings give 64 s, which the
    // maximum cuts. Capping the doublings also keeps the shift small however long the failures
    // last.
    const qint64 wait = std::min(kOpenRetryFirstMs << doublings, kOpenRetryMaxMs);
    ++m_openRetrySteps;
    m_openRetryText = text;
    if (!m_openRetryTimer) {
        m_openRetryTimer = clock()->createTimer(this);
        m_openRetryTimer->setSingleShot(true);
        connect(m_openRetryTimer, &ClockTimer::timeout, this, &VideoPlayerWidget::retryOpen);
    }
    m_openRetryDueMs = clock()->monotonicMs() + wait;
    m_openRetryTimer->start(wait);
    safePrint(debugTag() + QStringLiteral(" next open in ") + QString::number(wait / 1000.0) + QStringLiteral(" s"), 2);
}

void VideoPlayerWidget::retryOpen()
{
    m_openRetryDueMs = 0;
    if (m_disposed || m_isChangingSource)
        return;
    // The third failure in a row brings the count to 3, so after its 4 s wait the raw file is
    // opened instead of the usual source. Without a raw file, or once it is in use, retries go
    // through init.
    if (!m_usingRawFileFallback && m_failedToOpenRetryCount >= kOpenFailuresBeforeRawFile &&
        !m_params.filePath.value_or(QString()).isEmpty()) {
        fallbackToRawFile();
        return;
    }
    UncaughtErrors::runDetached(init(QStringLiteral("error listener retry (missing/cannot-open file: ") +
                                     m_openRetryText + QStringLiteral(")")));
}

void VideoPlayerWidget::cancelOpenRetry()
{
    m_openRetryDueMs = 0;
    if (m_openRetryTimer)
        m_openRetryTimer->stop();
}

qint64 VideoPlayerWidget::pendingOpenRetryMs() const
{
    if (!m_openRetryTimer || !m_openRetryTimer->isActive())
        return 0;
    // The due time can pass shortly before the timer fires; the result is then 0, not negative.
    return std::max<qint64>(m_openRetryDueMs - clock()->monotonicMs(), 0);
}

void VideoPlayerWidget::playbackHeld()
{
    // Five seconds of playing: the source works, so the next failure starts counting afresh.
    m_failedToOpenRetryCount = 0;
    // The next failure waits 1 s again. m_usingRawFileFallback is left as it is, so a raw file
    // that plays is not given up here.
    m_openRetrySteps = 0;
}

// Picks the source for the next loop without opening it. When it moves to a cached copy it has
// already applied the local cache mode, so the caller should open what it returns.
QString VideoPlayerWidget::loopSource()
{
    // After a recovery (or a first play from the network) the copy may have landed meanwhile:
    // the next loop plays it instead of fetching the clip again.
    if (!isNetworkAddress(m_currentSource))
        return m_currentSource;
    std::optional<QString> local;
    if (AssetManager::isHls(m_params.url)) {
        if (const auto folder = AssetManager::tryGetHlsFolder(m_params.url, m_params.mediaId))
            local = assets().getAsset(QLatin1String(AssetManager::kHlsPlaylistName), *folder);
    } else if (m_usingRawFileFallback && m_currentSource == m_params.filePath.value_or(QString())) {
        // The raw file is cached under its own last segment, the name fallbackToRawFile downloads
        // it to, not under that of the regular url.
        local = assets().getAsset(lastSegment(m_currentSource));
    } else {
        local = assets().getAsset(lastSegment(m_params.url));
    }
    if (!local || !isOpenableLocal(*local))
        return m_currentSource;
    logPlayback(*local);
    applyCacheModeForSource(true, *local);
    return *local;
}

void VideoPlayerWidget::fallbackToRawFile()
{
    const QString raw = m_params.filePath.value_or(QString());
    if (raw.isEmpty()) {
        safePrint(debugTag() +
                      QStringLiteral(" ⚠️ _fallbackToRawFile() — no raw file fallback URL available, cannot "
                                     "recover"),
                  1);
        return;
    }
    if (m_usingRawFileFallback)
        return;
    // The switch is made once; from here on openFailed no longer raises the failure count.
    m_usingRawFileFallback = true;
    safePrint(QStringLiteral("🔄 Optimized source failed 3 times in a row — falling back to the original file: ") +
                  m_params.contentName,
              1);
    if (!isNetworkAddress(raw)) {
        safePrint(debugTag() + QStringLiteral(" ❌ _fallbackToRawFile() failed: not an http(s) address: ") +
                      redaction::addressForLog(raw),
                  0);
        return;
    }
    applyCacheModeForSource(false, raw);
    openOnPlayer(raw);
    // Runs beside the playback, so that loopSource can find the file in the cache at a later loop.
    UncaughtErrors::runDetached(assets().downloadAsset(raw, lastSegment(raw)));
    safePrint(debugTag() + QStringLiteral(" ✅ _fallbackToRawFile() opened raw file: ") + redaction::addressForLog(raw),
              1);
}

// An explicit network address wins over the url. The prefix test is looser than isNetworkAddress,
// so the result is checked again before it is opened.
std::optional<QString> VideoPlayerWidget::networkAddress() const
{
    if (m_params.networkUrl && !m_params.networkUrl->isEmpty())
        return m_params.networkUrl;
    if (m_params.url.startsWith(QLatin1String("http")))
        return m_params.url;
    return std::nullopt;
}

QCoro::Task<> VideoPlayerWidget::reopenFromNetworkOnce()
{
    const QPointer<VideoPlayerWidget> self(this);
    const std::optional<QString> address = networkAddress();
    if (!address) {
        safePrint(debugTag() + QStringLiteral(" ⚠️ _reopenFromNetworkOnce() — no network URL available, cannot "
                                              "recover"),
                  1);
        co_return;
    }
    // The address from before the HLS variant is chosen is stored, because refetchDroppedCopy
    // caches from the master playlist, not from a single variant.
    m_networkReopenAddress = *address;
    QString target = *address;
    if (address->endsWith(QLatin1String(".m3u8"))) {
        target = co_await resolveHlsVariantUri(*address);
        // The view may have been destroyed during the wait, so self has to be tested before any
        // member, m_disposed included, is read.
        if (!self || m_disposed)
            co_return;
    }
    if (!isNetworkAddress(target)) {
        safePrint(debugTag() + QStringLiteral(" ❌ _reopenFromNetworkOnce() failed: not an http(s) address: ") +
                      redaction::addressForLog(target),
                  0);
        co_return;
    }
    applyCacheModeForSource(false, target);
    // Recorded before the open, so anything the open sets off already sees the new value.
    m_networkReopenSource = target;
    openOnPlayer(target);
    safePrint(debugTag() + QStringLiteral(" ✅ _reopenFromNetworkOnce() opened network source: ") +
                  redaction::addressForLog(target),
              1);
}

void VideoPlayerWidget::invalidateCurrentLocalCache()
{
    if (AssetManager::isHls(m_params.url)) {
        // HLS content is cached as a playlist in a folder of its own; if no folder can be derived,
        // it is handled below by plain file name.
        if (const auto folder = AssetManager::tryGetHlsFolder(m_params.url, m_params.mediaId)) {
            assets().invalidatePreparedPath(QLatin1String(AssetManager::kHlsPlaylistName), *folder, m_brokenLocalPath);
            return;
        }
    }
    const QString name = lastSegment(m_params.url);
    if (name.isEmpty()) {
        safePrint(debugTag() + QStringLiteral(" ⚠️ _invalidateCurrentLocalCache() failed: no file name"), 1);
        return;
    }
    assets().invalidatePreparedPath(name, QString(), m_brokenLocalPath);
}

void VideoPlayerWidget::refetchDroppedCopy()
{
    // The dropped copy is fetched again from the address that now plays.
    const QString address = m_networkReopenAddress;
    if (!isNetworkAddress(address))
        return;
    // A plain file is saved under the last segment of the url, not of the address: with a url
    // ending in a.mp4 and an address ending in b.mp4 it is stored as a.mp4, where loopSource looks
    // for it.
    if (address.endsWith(QLatin1String(".m3u8")))
        UncaughtErrors::runDetached(assets().cacheHls1080p(address, m_params.mediaId));
    else
        UncaughtErrors::runDetached(assets().downloadAsset(address, lastSegment(m_params.url)));
}

void VideoPlayerWidget::report(DeviceNotificationCode code, const QString &text)
{
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    parameters["url"] = m_params.url.toStdString();
    parameters["error"] = text.toStdString();
    // The key is the code plus the url, without the error text: the same clip may report a codec
    // and a corruption event on one day, but differently worded errors of one kind count as one.
    // Monotonic time keeps changes of the wall clock out of the interval.
    if (!eventLimiter().allow(deviceNotificationCodeName(code) + u' ' + m_params.url, clock()->monotonicMs())) {
        safePrint(debugTag() + QStringLiteral(" already reported today: ") + deviceNotificationCodeName(code), 3);
        return;
    }
    DeviceNotification event(code, parameters);
    if (m_services.reportEvent)
        UncaughtErrors::runDetached(m_services.reportEvent(event));
    else
        UncaughtErrors::runDetached(NotificationService::report(event));
}

// Fills in the default on first use and keeps it, so the reference stays valid as long as the view
// holds the pointer.
MediaEventLimiter &VideoPlayerWidget::eventLimiter()
{
    if (!m_services.eventLimiter)
        m_services.eventLimiter = MediaEventLimiter::processWide();
    return *m_services.eventLimiter;
}
