// The screen's assignment: fetched with its fallback, kept as the offline copy, checked for a
// change, recorded per object and handed to the media cache; plus the resolvers that turn an
// item's file paths into playable locations.

#include "serverlink/mainvitrana.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>

#include "core/appconfig.h"
#include "base/appfunctions.h"
#include "core/appstate.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "base/jsontext.h"
#include "base/logservice.h"
#include "base/redaction.h"
#include "core/networkhelpers.h"
#include "base/uncaughterrors.h"
#include "net/httpclient.h"
#include "net/serverheaders.h"
#include "proofofplay/sessiontracker.h"
#include "serverlink/assignmentreply.h"
#include "serverlink/mainvitranatext.h"

namespace {

using Json = nlohmann::ordered_json;
using mainvitranatext::errorText;
using mainvitranatext::failureText;
using mainvitranatext::flagText;
using mainvitranatext::idText;

// Server paths get their leading "/"; addresses stay as they are.
QString normalisedPath(const QString &path)
{
    // An empty path stays empty on purpose: getElementData tests the result with isEmpty, and a
    // bare "/" would pass as a real path.
    if (path.isEmpty() || path.startsWith(QLatin1String("http")) || path.startsWith(QLatin1Char('/')))
        return path;
    return QLatin1Char('/') + path;
}

// The cache names a file by the last "/" segment of its source, without query or fragment.
QString lastSegment(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole text. "/media/a.png?v=2#t"
    // becomes "a.png?v=2#t" here and "a.png" after the cut below.
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        name.truncate(cut);
    return name;
}

// A missing path, a folder and a zero-length file all count as no copy, so the callers fall back
// to a network address instead of handing out a file with nothing in it.
bool existsAndNotEmpty(const std::optional<QString> &path)
{
    if (!path)
        return false;
    const QFileInfo info(*path);
    return info.isFile() && info.size() > 0;
}

} // namespace

// ---- the fetch -----------------------------------------------------------------------------------

QCoro::Task<> MainVitrana::getScreenAssignmentWithFallbackApi()
{
    // The object can be destroyed while a co_await is pending. The QPointer then reads null, and
    // it has to be tested after each wait before a member is touched.
    const QPointer<MainVitrana> self(this);
    const QString screenId = identity().get_ScreenId().value_or(QString());
    m_companyId = identity().get_CompanyId();

    // With no registry id or no screen id there is nothing to ask for. The shown object is
    // emptied, and the finished signal is still sent: every return of this method while the object
    // lives emits it, so a listener is not left waiting.
    if (!m_registryId || screenId.isEmpty()) {
        safePrint(QStringLiteral("⛔ Skipping assignment fetch - screen not linked"), 2);
        if (m_mounted) {
            rebuild([this] {
                m_isGetRenderJsonData = false;
                m_assignedObject = Json::object();
            });
        }
        Q_EMIT assignmentFetchFinished();
        co_return;
    }

    // For screen id 42 the path ends in screen-assignments/screen/42/with-fallback.
    const QUrl url =
        appendPath(appendPathSegment(serverUrl(baseUrl(), QStringLiteral("screen-assignments/screen")), screenId),
                   QStringLiteral("with-fallback"));
    safePrint(QStringLiteral("🌐 Get → ") + url.toString(), 3);

    HttpOptions options;
    ServerHeaderValues values;
    values.realm = AppConfig::XRealm();
    values.deviceKey = AppState::deviceApiKey();
    values.companyId = m_companyId.value_or(QString());
    values.alwaysSendCompanyId = true;
    options.headers = serverHeaders(values);
    options.connectTimeoutMs = kClientConnectTimeoutMs;
    options.receiveTimeoutMs = kServerCallTimeoutMs;
    options.logTag = QStringLiteral("screen-assignment");

    const HttpResponse response = co_await m_httpClient->get(url, options);
    if (!self)
        co_return;

    // Stays empty on every failure below, be it a failed request, a wrong status, a reply that is
    // no JSON object or one without a usable assignment. That single test later decides whether
    // the offline copy is loaded.
    std::optional<Json> body;
    if (!response.ok) {
        safePrint(QStringLiteral("❗ Network exception in getScreenAssignmentWithFallbackApi: ") + failureText(response),
                  1);
    } else {
        const auto reply = response.json();
        safePrint(QStringLiteral("✅ Response (") + QString::number(response.status) + QStringLiteral("): ") +
                      (reply ? bodyForLog(QStringLiteral("screen-assignment"), *reply)
                             : bodyForLog(QStringLiteral("screen-assignment"), QString::fromUtf8(response.body))),
                  3);
        // Only status 200 with a non-empty body is accepted; a 204, for instance, goes on to the
        // offline copy.
        if (response.status != 200 || response.body.isEmpty()) {
            safePrint(
                QStringLiteral("⚠️ Invalid server response for Screen assignment, trying offline fallback..."), 1);
        } else if (!reply || !reply->is_object()) {
            safePrint(QStringLiteral("❗ Network exception in getScreenAssignmentWithFallbackApi: ") +
                          QStringLiteral("the reply is not a JSON object"),
                      1);
        } else if (auto fresh = assignmentBodyOf(*reply)) {
            m_reRegisterFailed = false;
            body = std::move(fresh);
            m_assignmentBody = body;
            // The whole reply is stored, not the extracted body, because the offline branch runs
            // assignmentBodyOf on what it reads back. Storing the bare body would change the input
            // that branch expects.
            identity().save_JsonDesign(*reply);
            identity().saveScreenAssignmentData(*reply);
            safePrint(QStringLiteral("💾 Screen assignment fetched and saved successfully (online)"), 3);
        } else {
            // A refusal or an empty answer must not replace the last good copy: the screen
            // would lose what it plays at the next start.
            safePrint(
                QStringLiteral("⚠️ Invalid server response for Screen assignment, trying offline fallback..."), 1);
        }
    }

    if (!body) {
        // The stored reply passes the same extraction as a fresh one, so an unusable copy is
        // treated like a missing one. In that case nothing is applied, and the object and ids
        // already in place stay as they were.
        const auto stored = identity().getScreenAssignmentData();
        std::optional<Json> storedBody = stored ? assignmentBodyOf(*stored) : std::nullopt;
        if (!storedBody) {
            safePrint(QStringLiteral("❌ No valid offline screen assignment found."), 1);
            safePrint(QStringLiteral("🚫 Could not load screen assignment (online or offline)."), 1);
            Q_EMIT assignmentFetchFinished();
            co_return;
        }
        safePrint(QStringLiteral("📦 Loaded screen assignment from offline storage"), 3);
        body = std::move(storedBody);
        m_assignmentBody = body;
    }

    // An exception from applying the body is caught and logged here so that the finished signal
    // below is still sent. The object may be gone by then, hence the test of self in the handler
    // as well.
    try {
        co_await applyAssignmentBody(*body);
    } catch (const std::exception &error) {
        if (self)
            safePrint(QStringLiteral("❗ Network exception in getScreenAssignmentWithFallbackApi: ") + errorText(error),
                      1);
    }
    if (self)
        Q_EMIT assignmentFetchFinished();
}

// Applies one assignment in a fixed order: type and object into the members, a rebuild, the change
// check, the media sync, a second rebuild if needed, and the identity ids last. The body is taken
// by value because the coroutine still reads it after its waits.
QCoro::Task<> MainVitrana::applyAssignmentBody(Json body)
{
    const QPointer<MainVitrana> self(this);
    const QPointer<SessionTracker> sessions(&tracker());
    // Fetches overlap (socket events, refreshes): the newest body wins, and an older one still in
    // one of its waits stops there instead of writing its object and flags over the newer one's.
    const quint64 application = ++m_assignmentApplications;
    // If body A gets number 1 and B arrives during A's wait and gets 2, A resumes, sees 1 against
    // 2 and stops. self is tested first, so the counter is not read through a destroyed object.
    const auto superseded = [this, &self, application] { return !self || application != m_assignmentApplications; };

    // Both must be read before they are replaced: the type is overwritten a few lines below, the
    // object id near the end. They only form the "from" half of the label passed to the media
    // sync.
    const QString previousType = m_objectType;
    const QString previousId = identity().get_ObjectId().value_or(QString());

    AssignmentFields fields = assignmentFieldsOf(body);
    m_assignmentId = fields.assignmentId;
    m_objectType = fields.objectType;
    if (sessions) {
        // Session tracking is switched off for types starting with "qms-" and on again for all
        // others, before any start of the new content is recorded.
        co_await sessions->setDisabled(m_objectType.startsWith(QLatin1String("qms-")));
        if (superseded())
            co_return;
    }
    // The object is moved out of fields, so from here on only this local copy may be read. The id
    // and the screen name in fields are untouched and are fetched further down.
    const Json object = std::move(fields.assignedObject);
    m_assignedObject = object;
    m_assignedAt = fields.assignedAt;
    safePrint(QStringLiteral("assignedAt from MainVitrana: ") +
                  (m_assignedAt ? m_assignedAt->toString(Qt::ISODateWithMs) : QStringLiteral("null")),
              3);

    // The new object is shown before the change check has run, so even unpublished or unchanged
    // content reaches the display. The generation number goes up once for each body that gets this
    // far.
    rebuild([this, &object] {
        m_isGetRenderJsonData = true;
        m_assignedObject = object;
        ++m_generation;
    });

    const QString objectId = fields.objectId;
    const QString screenName = fields.screenName;
    safePrint(QStringLiteral("📦 Assigned Object Data:"), 3);

    if (m_objectType == QLatin1String("splash_screens") && sessions) {
        safePrint(QStringLiteral("splash_screens data"), 3);
        co_await sessions->recordContentStart(object, readString(object, "splashScreenId"),
                                              QStringLiteral("splash_screens"));
        if (superseded())
            co_return;
    }

    safePrint(QStringLiteral("filePath here : ") + redaction::addressForLog(readString(object, "filePath")), 3);
    safePrint(QStringLiteral("🔍 Processing assignment for: ") + m_objectType + QLatin1Char('/') + objectId, 3);

    // This call has no wait in it, so the flag it leaves in m_contentChanged belongs to this
    // object. It is copied to a local at once because a newer body may set the member again during
    // the waits below.
    saveObjectSpecificData(m_objectType, object, objectId);
    const bool changed = m_contentChanged;

    if (changed && sessions) {
        co_await sessions->endAllActiveEvents();
        // Only the object's life is tested before the key is reset. The events have been ended
        // whichever body is newest, so the reset must happen even if this one turns out to be
        // superseded.
        if (!self)
            co_return;
        // Its start was ended with the rest: the same content shown again is a new start.
        m_lastTrackedContentKey.reset();
        if (superseded())
            co_return;
    }

    // The sync is started and not awaited, so downloads don't hold up the display. Its second
    // argument is a readable label of the switch, such as "media(#12) → playlist(#7)".
    UncaughtErrors::runDetached(mediaCache().syncAssignmentAssets(
        object, previousType + QStringLiteral("(#") + previousId + QStringLiteral(") → ") + m_objectType +
                    QStringLiteral("(#") + objectId + QLatin1Char(')')));

    // The manual flag is tested on its own because the change check returns early, with no change,
    // for an unpublished object or an empty reference. A refresh asked for by hand still rebuilds
    // then.
    if (changed || m_isManualRefresh) {
        safePrint(QStringLiteral("🔁 Object content changed → refresh display"), 3);
        if (m_mounted)
            rebuild([this] { m_isGetRenderJsonData = true; });
        // The display is rebuilt once now and once after the delay. A body superseded in between
        // skips the second rebuild and leaves m_isManualRefresh set for the newer one.
        co_await clock()->delay(kChangedRebuildMs, this);
        if (superseded())
            co_return;
        if (m_mounted) {
            rebuild([this] {
                m_isGetRenderJsonData = true;
                m_isManualRefresh = false;
            });
        }
    } else {
        safePrint(QStringLiteral("🟢 Object unchanged → keep current display"), 3);
    }

    // Looked up again because the change check may have stored a reference after its own lookup.
    m_hasExistingReference = identity().hasObjectReference(m_objectType, objectId);
    safePrint(QStringLiteral("📊 Change tracking results:"), 3);
    safePrint(QStringLiteral("   - Has existing reference: ") + flagText(m_hasExistingReference), 3);
    safePrint(QStringLiteral("   - Has changed: ") + flagText(changed), 3);

    // No wait follows the last superseded test, so these four values are written together and come
    // from one body. An outdated body never gets here, and the object id saved now is the
    // "previous" id of the next assignment.
    identity().save_AssignmentId(m_assignmentId);
    identity().save_ObjectType(m_objectType);
    identity().save_ObjectId(objectId);
    identity().save_ScreenName(screenName);
    m_assignmentBody = body;

    // Decided by the key, not the type, and independent of the change check. The splash screen
    // values are therefore refreshed even when that check returned early for an unpublished or
    // unchanged object.
    if (object.contains("splashScreenId")) {
        identity().save_SplashScreenId(idText(object, "splashScreenId"));
        identity().save_SplashScreenName(readString(object, "name"));
        identity().save_SplashScreenFilePath(readString(object, "filePath"));
        identity().save_SplashScreenPublishedRefId(readString(object, "publishedRefId"));
    }

    safePrint(QStringLiteral("💾 Screen assignment loaded successfully:"), 3);
    safePrint(QStringLiteral("   - Assignment ID: ") + m_assignmentId, 3);
    safePrint(QStringLiteral("   - Object Type: ") + m_objectType, 3);
    safePrint(QStringLiteral("   - Object ID: ") + objectId, 3);
}

// ---- change detection ----------------------------------------------------------------------------

void MainVitrana::saveObjectSpecificData(const QString &type, const Json &object, const QString &objectId)
{
    const QString name = readString(object, "name");
    const QString reference = readString(object, "publishedRefId");
    const bool published = readBool(object, "isPublished");
    safePrint(QStringLiteral("🔍 Checking object: ") + objectId + QStringLiteral(" (") + name + QLatin1Char(')'), 3);
    safePrint(QStringLiteral("   - Type: ") + type, 3);
    safePrint(QStringLiteral("   - Published Ref ID: ") + reference, 3);
    safePrint(QStringLiteral("   - Is Published: ") + flagText(published), 3);

    // Cleared first, because the early returns below rely on it: only the path that stores a new
    // reference sets it to true.
    m_contentChanged = false;
    m_hasExistingReference = identity().hasObjectReference(type, objectId);

    // The data is stored but the reference is not. With "r4" stored, an unpublished object
    // carrying "r5" leaves "r4" in place, so "r5" still counts as a change once it is published.
    if (!published) {
        safePrint(QStringLiteral("⚠️ Object not published → will display but mark as unchanged"), 3);
        identity().saveObjectData(type, objectId, object);
        return;
    }
    // Without a reference there is nothing to compare, so neither data nor reference is stored and
    // the object counts as unchanged.
    if (reference.isEmpty()) {
        safePrint(QStringLiteral("⚠️ No publishRefId → skip update"), 3);
        return;
    }
    const std::optional<QString> stored = identity().getObjectReference(type, objectId);
    // Stored "r1" against incoming "r2" is a change, and so is a missing or empty stored value.
    // "r1" against "r1" is one only during a manual refresh, which forces the data to be written
    // again.
    const bool changed = !stored || stored->isEmpty() || *stored != reference || m_isManualRefresh;
    if (!changed) {
        safePrint(QStringLiteral("✅ publishRefId unchanged → skip refresh"), 3);
        return;
    }
    safePrint(QStringLiteral("🔄 Reference changed → updating local data"), 3);
    m_contentChanged = true;
    identity().saveObjectReference(type, objectId, reference);
    identity().saveObjectData(type, objectId, object);
    saveObjectTypeValues(type, object, reference);
}

// Reached only after a detected change. It copies single fields into type-specific identity
// values, in addition to the full object that saveObjectData has already been given.
void MainVitrana::saveObjectTypeValues(const QString &type, const Json &object, const QString &reference)
{
    IdentityManager &ids = identity();
    const QString name = readString(object, "name");
    if (type == QLatin1String("splash_screens")) {
        ids.save_SplashScreenId(idText(object, "splashScreenId"));
        ids.save_SplashScreenName(name);
        ids.save_SplashScreenFilePath(readString(object, "filePath"));
        ids.save_SplashScreenPublishedRefId(reference);
        safePrint(QStringLiteral("💾 Saved splash screen data: ") + name, 3);
    } else if (type == QLatin1String("media")) {
        const QString mediaType = readString(object, "mediaType");
        ids.save_MediaId(idText(object, "mediaId"));
        ids.save_MediaName(name);
        ids.save_MediaFilePath(readString(object, "filePath"));
        ids.save_MediaType(mediaType);
        safePrint(QStringLiteral("💾 Saved media data: ") + name + QStringLiteral(" (") + mediaType + QLatin1Char(')'),
                  3);
    } else if (type == QLatin1String("web_page")) {
        const QString url = readString(object, "url");
        // With the QR code switched off an empty path is written, so the path of an earlier page
        // does not linger.
        ids.save_WebPageQrCodePath(readBool(object, "displayQRCode") ? readString(object, "qrCodePath") : QString());
        ids.save_WebPageId(idText(object, "webPageId"));
        ids.save_WebPageUrl(url);
        ids.save_WebPageName(name);
        ids.save_WebPageRefreshInterval(readInt64(object, "refreshIntervalSeconds", 0));
        // The fallbacks differ: interaction is allowed unless the object says otherwise, while
        // automatic scrolling has to be asked for.
        ids.save_WebPageAllowInteraction(readBool(object, "allowInteraction", true));
        ids.save_WebPageAutoScroll(readBool(object, "autoScroll", false));
        ids.save_WebPageScrollSpeed(readInt64(object, "scrollSpeed", 0));
        ids.save_WebPagePublishedRefId(reference);
        safePrint(QStringLiteral("💾 Saved web page data: ") + name + QStringLiteral(" (") + url + QLatin1Char(')'), 3);
    } else if (type == QLatin1String("playlist")) {
        ids.save_PlaylistId(idText(object, "playlistId"));
        ids.save_PlaylistTotalDuration(idText(object, "totalDuration"));
        // The item list is kept as JSON text; a reader has to parse it again.
        ids.save_PlaylistItems(jsonToQString(readArray(object, "playlistItems")));
        safePrint(QStringLiteral("💾 Saved playlist data: ") + name, 3);
    } else if (type == QLatin1String("template")) {
        // This type and the qms, schedule and widget types below have no separate values, so they
        // only log. Their content is in the object stored by the caller.
        safePrint(QStringLiteral("💾 Saved template data: ") + name, 3);
    } else if (type == QLatin1String("qms-hall-screen") || type == QLatin1String("qms-desk-screen")) {
        safePrint(QStringLiteral("💾 Saved ") + type + QStringLiteral(" data: ") + name, 3);
    } else if (type == QLatin1String("schedule")) {
        safePrint(QStringLiteral("💾 Saved schedule data: ") + name, 3);
    } else if (type == QLatin1String("widget")) {
        safePrint(QStringLiteral("💾 Saved widget data: ") + name, 3);
    } else {
        // A type not listed above has its name and filePath written to the splash screen values,
        // while the splash screen id and reference stay as they are.
        ids.save_SplashScreenName(name);
        ids.save_SplashScreenFilePath(readString(object, "filePath"));
        safePrint(QStringLiteral("⚠️ Unknown object type for specific data: ") + type, 3);
    }
}

// ---- resolvers -----------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> MainVitrana::getElementData(Json item, QString objectType)
{
    // The location is looked for in steps: a complete local copy, then the media cache when
    // online, then a second local look when offline, and finally the plain network address. The
    // optimised path is preferred to the raw one throughout.
    const QPointer<MainVitrana> self(this);
    const QString optimised = readString(item, "optimizationPath");
    const QString raw = readString(item, "filePath");
    const bool fromOptimised = !optimised.isEmpty();
    const QString path = normalisedPath(fromOptimised ? optimised : raw);
    // Only an item with neither path ends here, before any probe or cache lookup.
    if (path.isEmpty())
        co_return std::nullopt;
    const QString mediaId = idText(item, "mediaId");
    const QString base = baseUrlText();
    // It reads only base, a local of this coroutine, so it still works after the object is gone.
    // "/media/a.mp4" gets the base put in front; a path starting with "http" is returned as it is.
    auto networkAddress = [&base](const QString &p) { return p.startsWith(QLatin1String("http")) ? p : base + p; };
    // The complete cached copy of the path: the rendition's playlist for HLS, else the file.
    auto localCopy = [&]() -> std::optional<QString> {
        std::optional<QString> local;
        // An HLS rendition is many files in a folder of its own, so it is looked up by address and
        // media id and represented by its playlist. A single file is found by its name alone.
        if (mediaCache().isHls(path)) {
            if (const auto folder = mediaCache().tryGetHlsFolder(networkAddress(path), mediaId))
                local = mediaCache().getAsset(QStringLiteral("playlist.m3u8"), *folder);
        } else {
            local = mediaCache().getAsset(lastSegment(path));
        }
        return existsAndNotEmpty(local) ? local : std::nullopt;
    };

    try {
        safePrint(QStringLiteral("🔍 Getting element data for: ") + redaction::addressForLog(path) +
                      QStringLiteral(" (source=") +
                      (fromOptimised ? QStringLiteral("optimizationPath") : QStringLiteral("filePath")) +
                      QLatin1Char(')'),
                  3);
        safePrint(QStringLiteral("🔍 Object type: ") + objectType, 3);
        safePrint(QStringLiteral("🔍 Content ID: ") + mediaId, 3);
        safePrint(QStringLiteral("🔍 Content Name: ") + readString(item, "name"), 3);

        // A complete copy plays whatever the network probe would say, so it answers at once: the
        // probe may take seconds, and a view waits for this answer before it opens anything.
        if (const std::optional<QString> local = localCopy()) {
            safePrint(QStringLiteral("✅ Using locally cached file"), 1);
            co_return local;
        }

        const bool online = co_await networkAvailable();
        // Even with the object gone the caller gets a usable address, built from locals only.
        if (!self)
            co_return networkAddress(path);
        safePrint(QStringLiteral("📡 Network available: ") + flagText(online), 2);

        if (online) {
            MediaUrlOptions named;
            named.assetId = mediaId;
            // Items without a media id use their path instead, so that they don't all share one
            // empty key.
            named.failureKey = mediaId.isEmpty() ? path : mediaId;
            // The raw file is offered as a second source. If the item has no optimised path, this
            // is the same address as the main one.
            if (!raw.isEmpty()) {
                const QString rawPath = normalisedPath(raw);
                named.rawFallbackUrl = networkAddress(rawPath);
                named.rawFallbackFilename = lastSegment(rawPath);
            }
            const std::optional<QString> location =
                co_await mediaCache().getAssetUrl(path, m_connectionType, m_ipAddress, m_port, true, named);
            if (!location) {
                safePrint(QStringLiteral("🌐 Using network URL as fallback"), 2);
                co_return networkAddress(path);
            }
            // The prefix tells the two kinds of answer apart: an http address is streamed,
            // anything else is a local file.
            safePrint(location->startsWith(QLatin1String("http"))
                          ? QStringLiteral("🎬 Streaming from network (caching in background)")
                          : QStringLiteral("✅ Using locally cached file"),
                      1);
            co_return location;
        }

        safePrint(QStringLiteral("📴 Offline mode - looking for local file"), 2);
        // The copy may have landed while the probe ran.
        if (const std::optional<QString> local = localCopy()) {
            safePrint(QStringLiteral("✅ Offline: Using local file: ") + *local, 2);
            co_return local;
        }
        safePrint(QStringLiteral("⚠️ No local file found for: ") + redaction::addressForLog(path), 2);
        // Offline and without a copy the answer is still the network address, not null, so the
        // caller has something to open when the connection returns.
        co_return networkAddress(path);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error in getElementData: ") + errorText(error), 1);
    }
    // After an exception the raw file is tried instead of the optimised one. An item that has only
    // an optimised path gets no location here.
    if (raw.isEmpty())
        co_return std::nullopt;
    co_return networkAddress(normalisedPath(raw));
}

// Gives one location per page, in the order of the item's list; entries that are not strings are
// skipped. If the object goes away midway, the pages resolved so far are returned.
QCoro::Task<QStringList> MainVitrana::getPdfPageUrls(Json item)
{
    const QPointer<MainVitrana> self(this);
    QStringList pages;
    for (const Json &entry : readArray(item, "pdfPageImagePaths")) {
        if (entry.is_string())
            pages << QString::fromStdString(entry.get<std::string>());
    }
    QStringList resolved;
    // Returns before the network probe, which can take seconds, when there are no pages.
    if (pages.isEmpty())
        co_return resolved;
    const QString base = baseUrlText();
    // Probed once for the whole document, so all pages follow the same branch even if the
    // connection changes meanwhile.
    const bool online = co_await networkAvailable();
    if (!self)
        co_return resolved;
    for (const QString &page : pages) {
        if (online) {
            const std::optional<QString> location =
                co_await mediaCache().getAssetUrl(page, m_connectionType, m_ipAddress, m_port, true);
            if (!self)
                co_return resolved;
            // A page the cache has no answer for still gets its server address, which keeps the
            // list aligned with the page numbers.
            resolved << location.value_or(base + page);
        } else {
            const std::optional<QString> local = mediaCache().getAsset(lastSegment(page));
            resolved << (existsAndNotEmpty(local) ? *local : base + page);
        }
    }
    safePrint(QStringLiteral("🎯 FINAL RESOLVED PATHS COUNT: ") + QString::number(resolved.size()), 3);
    for (qsizetype i = 0; i < resolved.size(); ++i)
        LogService::log(QLatin1Char('[') + QString::number(i) + QStringLiteral("] ") + resolved.at(i), 3);
    co_return resolved;
}

// Resolves the background address through the media cache and publishes the result in a rebuild.
// An empty address, or the one already requested, changes nothing.
QCoro::Task<> MainVitrana::resolveCounterBackgroundImage(QString address)
{
    const QPointer<MainVitrana> self(this);
    if (address.isEmpty() || m_animatedBackgroundImage == address)
        co_return;
    // Set before the wait, since it does two jobs: a repeated call with the same address returns
    // at once, and the test after the wait recognises an outdated answer. If B is requested while
    // A is pending, A's answer is dropped.
    m_animatedBackgroundImage = address;
    const std::optional<QString> answer =
        co_await mediaCache().getAssetUrl(address, m_connectionType, m_ipAddress, m_port, true);
    if (!self || !m_mounted || m_animatedBackgroundImage != address)
        co_return;
    std::fprintf(
        stdout, "%s\n",
        (QStringLiteral("resolved path for counter: ") + answer.value_or(QStringLiteral("null"))).toUtf8().constData());
    rebuild([this, &answer] {
        // Image and flag change in the same rebuild so that they always describe the same answer.
        // With no answer the image is empty and the flag is false.
        m_counterBackgroundImage = answer;
        m_counterBackgroundIsLocal =
            answer && !answer->startsWith(QLatin1String("http://")) && !answer->startsWith(QLatin1String("https://"));
    });
}
