// What the video view does with the errors its player reports.
#include "media/videoplayerwidget.h"

#include <nlohmann/json.hpp>

#include "base/appfunctions.h"
#include "base/uncaughterrors.h"
#include "core/appsettings.h"
#include "media/assetmanager.h"

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const char *word) { return text.contains(QLatin1String(word)); });
}

bool isOpenFailure(const QString &lower)
{
    return containsAny(lower, {"no such file", "cannot open", "failed to open", "not found"});
}

bool isFormatFailure(const QString &lower)
{
    return containsAny(lower, {"corrupt", "invalid", "moov atom", "damaged", "malformed"});
}

} // namespace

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
        m_networkReopenTried = true;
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
        UncaughtErrors::runDetached([](QPointer<VideoPlayerWidget> self, bool refetch) -> QCoro::Task<> {
            co_await self->reopenFromNetworkOnce();
            if (self && refetch)
                self->refetchDroppedCopy();
        }(this, condemned));
        return;
    }

    if (containsAny(lower, {"codec", "unsupported", "decoder"})) {
        if (settings().softwareDecoding()) {
            report(DeviceNotificationCode::codecUnsupported, text);
            return;
        }
        safePrint(QStringLiteral("🔄 Codec error with HW decoding — triggering SW fallback"), 1);
        report(DeviceNotificationCode::codecFallback, text);
        // In memory only: every live video view reopens with the software decoder.
        settings().setSoftwareDecoding(true);
        return;
    }
    if (isFormatFailure(lower)) {
        report(DeviceNotificationCode::corruptedMedia, text);
        return;
    }
    if (isOpenFailure(lower)) {
        openFailed(text);
        return;
    }
    safePrint(debugTag() + QStringLiteral(" no recovery for this error"), 0);
}

void VideoPlayerWidget::openFailed(const QString &text)
{
    m_stablePlayTimer->stop();
    if (!m_usingRawFileFallback)
        ++m_failedToOpenRetryCount;
    safePrint(QStringLiteral("🔄 Missing file on open (attempt ") + QString::number(m_failedToOpenRetryCount) +
                  (m_usingRawFileFallback ? QStringLiteral(", on raw-file fallback") : QString()) +
                  QStringLiteral(") — re-resolving and retrying"),
              1);
    if (m_disposed || m_isChangingSource)
        return;
    if (!m_usingRawFileFallback && m_failedToOpenRetryCount >= kOpenFailuresBeforeRawFile &&
        !m_params.filePath.value_or(QString()).isEmpty()) {
        fallbackToRawFile();
        return;
    }
    UncaughtErrors::runDetached(
        init(QStringLiteral("error listener retry (missing/cannot-open file: ") + text + QStringLiteral(")")));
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
    m_usingRawFileFallback = true;
    safePrint(QStringLiteral("🔄 Optimized source failed 3 times in a row — falling back to the original file: ") +
                  m_params.contentName,
              1);
    if (!isNetworkAddress(raw)) {
        safePrint(debugTag() + QStringLiteral(" ❌ _fallbackToRawFile() failed: not an http(s) address: ") + raw, 0);
        return;
    }
    applyCacheModeForSource(false, raw);
    openOnPlayer(raw);
    UncaughtErrors::runDetached(assets().downloadAsset(raw, lastSegment(raw)));
    safePrint(debugTag() + QStringLiteral(" ✅ _fallbackToRawFile() opened raw file: ") + raw, 1);
}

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
    m_networkReopenAddress = *address;
    QString target = *address;
    if (address->endsWith(QLatin1String(".m3u8"))) {
        target = co_await resolveHlsVariantUri(*address);
        if (!self || m_disposed)
            co_return;
    }
    if (!isNetworkAddress(target)) {
        safePrint(debugTag() + QStringLiteral(" ❌ _reopenFromNetworkOnce() failed: not an http(s) address: ") + target,
                  0);
        co_return;
    }
    applyCacheModeForSource(false, target);
    m_networkReopenSource = target;
    openOnPlayer(target);
    safePrint(debugTag() + QStringLiteral(" ✅ _reopenFromNetworkOnce() opened network source: ") + target, 1);
}

void VideoPlayerWidget::invalidateCurrentLocalCache()
{
    if (AssetManager::isHls(m_params.url)) {
        if (const auto folder = AssetManager::tryGetHlsFolder(m_params.url, m_params.mediaId)) {
            assets().invalidatePreparedPath(QLatin1String(AssetManager::kHlsPlaylistName), *folder);
            return;
        }
    }
    const QString name = lastSegment(m_params.url);
    if (name.isEmpty()) {
        safePrint(debugTag() + QStringLiteral(" ⚠️ _invalidateCurrentLocalCache() failed: no file name"), 1);
        return;
    }
    assets().invalidatePreparedPath(name);
}

void VideoPlayerWidget::refetchDroppedCopy()
{
    // The dropped copy is fetched again from the address that now plays.
    const QString address = m_networkReopenAddress;
    if (!isNetworkAddress(address))
        return;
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
    DeviceNotification event(code, parameters);
    if (m_services.reportEvent)
        UncaughtErrors::runDetached(m_services.reportEvent(event));
    else
        UncaughtErrors::runDetached(NotificationService::report(event));
}
