// The rendition side of the media cache: from an HLS master playlist to a folder of segments
// and a local "playlist.m3u8" that plays without the network.

#include "media/hlsrenditioncache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/appfunctions.h"
#include "base/redaction.h"
#include "base/clock.h"
#include "base/logservice.h"
#include "capability/hlsvariantparser.h"
#include "capability/screencapabilityservice.h"
#include "capability/videoqualityselector.h"
#include "core/networkhelpers.h"
#include "media/assetmanager_paths.h"
#include "media/transfergates.h"
#include "net/httpclient.h"

namespace {

// Capture 1 is the text between the quotes, so URI="init.mp4" yields init.mp4; an empty pair of
// quotes does not match. The pattern is compiled once, at first use, and shared after that.
const QRegularExpression &uriAttribute()
{
    static const QRegularExpression pattern(QStringLiteral("URI=\"([^\"]+)\""));
    return pattern;
}

// Expects a line already trimmed: with leading white space the prefix test would fail.
bool isMapLine(const QString &trimmed)
{
    return trimmed.startsWith(QLatin1String("#EXT-X-MAP"));
}

// The line with the value of its first URI attribute replaced; as it was without one.
QString withMapUri(const QString &line, const QString &value)
{
    const QRegularExpressionMatch match = uriAttribute().match(line);
    if (!match.hasMatch())
        return line;
    QString out = line;
    // Replaces by position and length rather than by searching for the old text, so the same text
    // elsewhere in the line stays untouched.
    out.replace(match.capturedStart(1), match.capturedLength(1), value);
    return out;
}

// A file name for the folder that also keeps a playlist line one line: no control characters.
// Readers trim playlist lines, so a name with spaces at either end would be read as another one
// (" . " as the folder itself).
bool isUsableName(const QString &name)
{
    if (!assetpaths::isSafeCacheName(name) || name.trimmed() != name)
        return false;
    // Names come percent-decoded, so "%0A" in an address arrives here as a real line break and
    // would split one playlist entry into two.
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString lastSegment(const QString &text)
{
    // A missing separator gives -1, so the maximum is the later of the two, or -1 when there is
    // neither. "a/b\c" gives "c", and text ending in a separator gives an empty string.
    const qsizetype cut = std::max(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
    return cut < 0 ? text : text.mid(cut + 1);
}

QString lastUrlSegment(const QString &url)
{
    const QStringList parts = QUrl(url).path().split(u'/');
    return parts.isEmpty() ? QString() : parts.last();
}

QString folderError(const QString &url)
{
    return QStringLiteral("Invalid HLS url: ") + redaction::addressForLog(url);
}

// State shared by the transfers of one rendition. references and names run in parallel: entry i of
// one belongs to entry i of the other, and neither list changes once transfers have started. run()
// reads failures after the last transfer has ended.
struct SegmentRun {
    QList<HlsMediaReference> references;
    QStringList names;
    QString folder;
    QString label;
    int failures = 0;
};

// Fetches one piece through the segment gate. A piece that is refused, fails or loses its cache
// raises the failure count instead of throwing, so the other pieces carry on and run() judges the
// total.
QCoro::Task<> transferSegment(QPointer<AssetManager> cache, std::shared_ptr<SegmentRun> run, int position)
{
    if (!cache) {
        ++run->failures;
        co_return;
    }
    const int total = static_cast<int>(run->references.size());
    const QString index = QString::number(position + 1) + u'/' + QString::number(total);
    // This and the reference below point into the shared lists. They stay valid across the
    // suspensions because the coroutine holds its own shared_ptr to the run.
    const QString &name = run->names.at(position);
    const QString failed =
        QStringLiteral("[HLS] ") + run->label + QStringLiteral(" : Segment Failed to download ") + index;
    const HlsMediaReference &reference = run->references.at(position);
    // Tested before the gate is acquired, so a refused piece never occupies a slot.
    if (!hlsrendition::isFetchable(reference, name)) {
        // A name or address from the playlist that cannot stay inside the rendition folder.
        ++run->failures;
        safePrint(failed + QStringLiteral(" (") + name + QStringLiteral(") — refused: ") +
                      redaction::addressForLog(reference.uri),
                  1);
        co_return;
    }

    ConcurrencyGate *gate = &cache->hlsSegmentGate();
    co_await gate->acquire();
    // The cache can be destroyed while this waits for its turn. The gate is reached through the
    // cache, so nothing may be touched or released after that.
    if (!cache) {
        ++run->failures;
        co_return;
    }
    // Three outcomes are told apart below: error set means an exception, no file and no error
    // means the download gave nothing, and a file means success.
    std::optional<QString> file;
    QString error;
    try {
        AssetDownloadOptions options;
        options.background = true;
        options.subFolder = run->folder;
        options.videoName = run->label;
        options.segmentIndex = position + 1;
        options.totalSegments = total;
        // The fully encoded form keeps escapes such as "%20", which QUrl's default text form may
        // turn back into plain characters. Exceptions are caught here so that control still
        // reaches the release of the gate.
        file = co_await cache->downloadAsset(reference.uri.toString(QUrl::FullyEncoded), name, options);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        // An empty error means "no exception" further down, so an exception without a message
        // needs a text of its own or its log line would give no reason.
        if (error.isEmpty())
            error = QStringLiteral("unknown error");
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    // Reached after success and failure alike; a slot not given back would hold up the transfers
    // still queued. The gate is looked up again through the guarded pointer because the cache may
    // have gone during the download.
    if (cache)
        cache->hlsSegmentGate().release();

    if (!error.isEmpty()) {
        ++run->failures;
        safePrint(failed + QStringLiteral(" (") + name + QStringLiteral(") — ") + error, 1);
    } else if (!file) {
        ++run->failures;
        safePrint(failed + QStringLiteral(" (") + name + u')', 1);
    } else {
        safePrint(QStringLiteral("[HLS] ") + run->label + QStringLiteral(" : Segment Download ") + index, 2);
    }
}

void writeText(const QString &path, const QString &text)
{
    // QSaveFile writes to a temporary file and replaces the target at commit(), so a failed write
    // leaves an existing playlist as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        throw std::runtime_error(
            (QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString()).toStdString());
}

} // namespace

// ---- text work -------------------------------------------------------------------------------

namespace hlsrendition {

// Line numbers count blank lines and tags too, because localPlaylist() uses them to index the same
// text split the same way. For "#EXTM3U", a map line, "#EXTINF:4," and "seg0.ts" the result is the
// map at index 1 and the segment at index 3.
QList<HlsMediaReference> mediaReferences(const QString &playlistText, const QUrl &playlistUri)
{
    QList<HlsMediaReference> references;
    const QStringList lines = playlistText.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also drops the "\r" that a playlist with CRLF line ends leaves after the split.
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        if (isMapLine(line)) {
            const QRegularExpressionMatch match = uriAttribute().match(line);
            // A map line without a URI adds no reference, so localPlaylist() later leaves that
            // line alone.
            if (match.hasMatch())
                references.append({playlistUri.resolved(QUrl(match.captured(1))), true, i});
            continue;
        }
        if (line.startsWith(u'#'))
            continue;
        references.append({playlistUri.resolved(QUrl(line)), false, i});
    }
    return references;
}

// Works in two passes: the first collects names and notes a clash, the second adds positions to
// all of them. "a/seg.ts" and "b/seg.ts" become "000000_seg.ts" and "000001_seg.ts". Unusable
// names stay in the list as empty strings, which keeps it aligned with references.
QStringList localNames(const QList<HlsMediaReference> &references)
{
    QStringList names;
    names.reserve(references.size());
    QSet<QString> seen;
    bool clash = false;
    for (const HlsMediaReference &reference : references) {
        // The path is cut while still encoded and decoded afterwards. "a%2Fb.ts" thus becomes
        // "a/b.ts" and is rejected for its slash; decoding first would quietly turn it into
        // "b.ts".
        const QString encoded = reference.uri.path(QUrl::FullyEncoded);
        QString name = QUrl::fromPercentEncoding(lastSegment(encoded).toUtf8());
        // The cache cuts names at "?" and "#"; such a file would not be found under its name.
        if (!isUsableName(name) || name.contains(u'?') || name.contains(u'#'))
            name.clear();
        if (!name.isEmpty()) {
            // The rendition's own playlist must never be overwritten by one of its pieces.
            if (seen.contains(name) || name == QLatin1String(AssetManager::kHlsPlaylistName))
                clash = true;
            seen.insert(name);
        }
        names.append(name);
    }
    if (clash) {
        for (int i = 0; i < names.size(); ++i) {
            if (!names.at(i).isEmpty())
                names[i] = QStringLiteral("%1_").arg(i, 6, 10, QLatin1Char('0')) + names.at(i);
        }
    }
    return names;
}

bool isFetchable(const HlsMediaReference &reference, const QString &localName)
{
    // An empty name is how localNames() marks a piece that must not be stored.
    return !localName.isEmpty() && HttpClient::isFetchableUrl(reference.uri);
}

QString localSegmentRef(const QString &folderPath, const QString &name)
{
    QString path = folderPath + u'/' + name;
    // Covers the folder part as well: "C:\media\hls\v1" with "seg.ts" gives
    // "C:/media/hls/v1/seg.ts".
    path.replace(u'\\', u'/');
    return path;
}

// playlistText must be the very text that mediaReferences() read, since the stored line indexes
// hold for that text only. If the two lists differ in length, the surplus entries are ignored.
QString localPlaylist(const QString &playlistText, const QList<HlsMediaReference> &references,
                      const QStringList &localPaths)
{
    QStringList lines = playlistText.split(u'\n');
    for (int i = 0; i < references.size() && i < localPaths.size(); ++i) {
        const HlsMediaReference &reference = references.at(i);
        if (reference.lineIndex < 0 || reference.lineIndex >= lines.size())
            continue;
        QString &line = lines[reference.lineIndex];
        // A segment line is replaced whole, while a map line keeps its other attributes and
        // changes only the URI value.
        line = reference.isMap ? withMapUri(line, localPaths.at(i)) : localPaths.at(i);
    }
    return lines.join(u'\n');
}

// Keeps only the last part of each entry and puts folderPath before it, so "/old/hls/v1/seg.ts" in
// a cache moved to "/new" becomes "/new/hls/v1/seg.ts". Running it again on its own result changes
// nothing, which lets repairLocalPlaylists() detect by comparison whether a write is needed.
QString repairedPlaylist(const QString &playlistText, const QString &folderPath)
{
    QStringList lines = playlistText.split(u'\n');
    for (QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (isMapLine(trimmed)) {
            // Matches the untrimmed line, the same one that withMapUri() edits, so white space
            // around the tag survives.
            const QRegularExpressionMatch match = uriAttribute().match(line);
            const QString name = match.hasMatch() ? lastSegment(match.captured(1)) : QString();
            if (isUsableName(name))
                line = withMapUri(line, localSegmentRef(folderPath, name));
            continue;
        }
        if (trimmed.startsWith(u'#'))
            continue;
        const QString name = lastSegment(trimmed);
        // A line whose end is no file name would point out of the folder; it keeps what it said.
        if (isUsableName(name))
            line = localSegmentRef(folderPath, name);
    }
    return lines.join(u'\n');
}

QString qualityText(VideoQuality quality)
{
    switch (quality) {
    case VideoQuality::full4K:
        return QStringLiteral("4K");
    case VideoQuality::fullHd1080:
        return QStringLiteral("1080p");
    case VideoQuality::hd720:
        return QStringLiteral("720p");
    case VideoQuality::low:
        break;
    }
    return QStringLiteral("Low");
}

} // namespace hlsrendition

// ---- the downloader ----------------------------------------------------------------------------

struct HlsRenditionDownloader::Fetched {
    int status = 0;
    QByteArray body;
};

HlsRenditionDownloader::HlsRenditionDownloader() : HlsRenditionDownloader(Options{}) {}

HlsRenditionDownloader::HlsRenditionDownloader(Options options) : m_options(std::move(options)) {}

Clock *HlsRenditionDownloader::clock() const
{
    return m_options.clock ? m_options.clock : Clock::instance();
}

std::optional<ScreenProfile> HlsRenditionDownloader::profile() const
{
    if (m_options.profile)
        return m_options.profile();
    return ScreenCapabilityService::instance().effectiveProfileOrNull();
}

// Throws timeoutText when no response arrives within 15 s; the master and the variant playlist
// each get that limit afresh. An HTTP error status is not a failure here: it is returned for run()
// to judge.
QCoro::Task<HlsRenditionDownloader::Fetched> HlsRenditionDownloader::fetchPlaylist(QUrl url, QString timeoutText)
{
    auto client = m_options.network ? std::make_unique<HttpClient>(m_options.network) : std::make_unique<HttpClient>();
    HttpOptions options;
    // The one limit is the clock's; the client's own would cut in at other times.
    options.connectTimeoutMs = 0;
    options.receiveTimeoutMs = 0;
    options.deadlineMs = -1;
    // Signed playlist addresses carry tokens in their query; the shared request lines would show them.
    options.logRequest = false;
    safePrint(QStringLiteral("🌐 [hls] → GET ") + redaction::addressForLog(url), 3);
    std::optional<HttpResponse> response = co_await awaitWithin(client->get(url, options), kPlaylistTimeoutMs, clock());
    // Dropping the client ends a request still running.
    client.reset();
    if (!response)
        throw std::runtime_error(timeoutText.toStdString());
    co_return Fetched{response->status, response->body};
}

// Turns exceptions from run() into a log line and an empty result, so the caller sees either a
// playlist path or nothing.
QCoro::Task<std::optional<QString>> HlsRenditionDownloader::cacheRendition(AssetManager &cache, QString url,
                                                                           QString assetId, QString videoName)
{
    try {
        // The co_await has to be inside the try block: an exception from run() surfaces where its
        // task is awaited.
        co_return co_await run(cache, url, assetId, videoName);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ cacheHls1080p error: ") + QString::fromUtf8(error.what()), 0);
    } catch (...) {
        safePrint("❌ cacheHls1080p error: unknown error", 0);
    }
    co_return std::nullopt;
}

// Ends with an empty result when a playlist request is not answered with 200, nothing playable is
// found, a piece fails or the cache disappears; it throws for an unusable folder, a timeout or a
// failed write. The local playlist is written last, so its presence follows a complete set of
// pieces.
QCoro::Task<std::optional<QString>> HlsRenditionDownloader::run(AssetManager &cacheRef, QString url, QString assetId,
                                                                QString videoName)
{
    // The cache may be destroyed during any suspension below. The guarded pointer is therefore
    // tested after each await before the cache is used again, and cacheRef is not touched past
    // this line.
    const QPointer<AssetManager> cache(&cacheRef);
    QString label = videoName.trimmed();
    if (label.isEmpty())
        label = assetId.trimmed();
    if (label.isEmpty())
        label = lastUrlSegment(url);

    safePrint(QStringLiteral("📺 Caching HLS: ") + redaction::addressForLog(url), 1);
    // Settled before the first request, so an address without a valid folder costs no network
    // traffic.
    const std::optional<QString> folder = AssetManager::tryGetHlsFolder(url, assetId);
    if (!folder)
        throw std::runtime_error(folderError(url).toStdString());

    const QUrl masterUri(url);
    const Fetched master = co_await fetchPlaylist(masterUri, QStringLiteral("Master playlist request timed out"));
    if (!cache)
        co_return std::nullopt;
    if (master.status != 200) {
        safePrint("❌ Failed master.m3u8", 1);
        co_return std::nullopt;
    }

    const QList<HlsVariant> variants = HlsVariantParser::parse(QString::fromUtf8(master.body), masterUri);
    // Also ensures that the selector below is never given an empty list.
    if (variants.isEmpty()) {
        safePrint("❌ No playable variant found in master playlist", 1);
        co_return std::nullopt;
    }
    const std::optional<ScreenProfile> screen = profile();
    // Without a known screen profile the ceiling is 4K, so the choice is not held to a lower
    // class.
    const VideoQuality ceiling = screen ? screen->maximumQuality : VideoQuality::full4K;
    const HlsVariant variant = VideoQualitySelector::selectForCeiling(variants, ceiling);
    safePrint(QStringLiteral("✅ Selected HLS variant: ") + QString::number(variant.width) + u'x' +
                  QString::number(variant.height) + QStringLiteral(" (") +
                  hlsrendition::qualityText(VideoQualitySelector::classify(variant)) + QStringLiteral(", bandwidth=") +
                  QString::number(variant.bandwidth) + QStringLiteral(") — device maximumQuality=") +
                  hlsrendition::qualityText(ceiling),
              2);

    const Fetched media = co_await fetchPlaylist(variant.uri, QStringLiteral("Variant playlist request timed out"));
    if (!cache)
        co_return std::nullopt;
    if (media.status != 200) {
        safePrint("❌ Failed to fetch variant playlist", 0);
        co_return std::nullopt;
    }

    const QString variantText = QString::fromUtf8(media.body);
    auto segments = std::make_shared<SegmentRun>();
    // Relative entries resolve against the variant's own address, not the master's, as the two can
    // lie in different directories.
    segments->references = hlsrendition::mediaReferences(variantText, variant.uri);
    if (segments->references.isEmpty()) {
        safePrint("❌ HLS variant contains no media segments", 1);
        co_return std::nullopt;
    }
    segments->names = hlsrendition::localNames(segments->references);
    segments->folder = *folder;
    segments->label = label;
    const int total = static_cast<int>(segments->references.size());
    safePrint(QStringLiteral("📦 Found ") + QString::number(total) + QStringLiteral(" segments"), 3);

    // All queued at once, in order: the segment gate lets them through in that order.
    std::vector<QCoro::Task<>> transfers;
    transfers.reserve(static_cast<std::size_t>(total));
    // A QCoro task starts running as soon as it is called, so this loop already sends the
    // transfers to the gate; the loop after it merely waits for them.
    for (int i = 0; i < total; ++i)
        transfers.push_back(transferSegment(cache, segments, i));
    // Each task is awaited, even after a failure, so the count is final when it is read below.
    for (auto &transfer : transfers)
        co_await transfer;
    if (!cache)
        co_return std::nullopt;

    // One missing piece is enough to withhold the playlist: with 2 of 40 failed, the log says
    // "2/40" and nothing is marked ready. Pieces already fetched are not removed here.
    if (segments->failures > 0) {
        safePrint(QStringLiteral("⚠️ HLS cache incomplete: ") + QString::number(segments->failures) + u'/' +
                      QString::number(total) + QStringLiteral(" segment(s) failed"),
                  1);
        co_return std::nullopt;
    }

    const std::optional<QString> root = cache->cacheFolder();
    // Uses the same relative folder that the transfers received as subFolder, so the playlist ends
    // up beside its pieces.
    const std::optional<QString> folderPath = root ? assetpaths::resolveInside(*root, *folder) : std::nullopt;
    if (!folderPath)
        throw std::runtime_error(folderError(url).toStdString());
    const QString folderText = QDir::fromNativeSeparators(*folderPath);
    QStringList localPaths;
    localPaths.reserve(total);
    // No name is empty at this point, because an empty one would have counted as a failure above.
    // The order still matches references, as localPlaylist() requires.
    for (const QString &name : std::as_const(segments->names))
        localPaths.append(hlsrendition::localSegmentRef(folderText, name));
    const QString playlistPath =
        hlsrendition::localSegmentRef(folderText, QLatin1String(AssetManager::kHlsPlaylistName));
    if (!QDir().mkpath(folderText))
        throw std::runtime_error((QStringLiteral("cannot create ") + folderText).toStdString());
    // Written before the cache entry is marked and the completion announced, so whoever reacts to
    // either finds the playlist on disk.
    writeText(playlistPath, hlsrendition::localPlaylist(variantText, segments->references, localPaths));

    cache->markPrepared(assetpaths::cacheKey(QLatin1String(AssetManager::kHlsPlaylistName), *folder), playlistPath,
                        QStringLiteral("hls-playlist"), assetId, videoName);
    safePrint(QStringLiteral("✅ HLS cache marked READY: ") + label, 2);
    // Announces the address the caller asked for, not the local path or the variant's address.
    cache->announceDownloadCompleted(url);
    co_return playlistPath;
}

// Contains no co_await, so the files are read and rewritten on the calling thread before the call
// returns.
QCoro::Task<> HlsRenditionDownloader::repairLocalPlaylists(AssetManager &cache)
{
    const std::optional<QString> root = cache.cacheFolder();
    if (!root)
        co_return;
    const QString hlsRoot = QDir::fromNativeSeparators(*root) + QStringLiteral("/hls");
    if (!QFileInfo(hlsRoot).isDir())
        co_return;
    int repaired = 0;
    const QFileInfoList folders = QDir(hlsRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &folder : folders) {
        // A link could lead the rewrite out of the cache folder.
        if (folder.isSymLink())
            continue;
        const QString folderPath = hlsRoot + u'/' + folder.fileName();
        const QString path = folderPath + u'/' + QLatin1String(AssetManager::kHlsPlaylistName);
        if (!QFileInfo(path).isFile())
            continue;
        // The try block covers one folder, so a playlist that cannot be read or written is logged
        // and the remaining folders are still handled.
        try {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            const QString text = QString::fromUtf8(file.readAll());
            // Closed before writeText() replaces the same path; on Windows a file that is still
            // open can block the replacement.
            file.close();
            const QString mapped = hlsrendition::repairedPlaylist(text, folderPath);
            // Playlists that already name the right paths are not rewritten and do not count as
            // repaired.
            if (mapped != text) {
                writeText(path, mapped);
                ++repaired;
            }
        } catch (const std::exception &error) {
            LogService::log(QStringLiteral("⚠️ Could not repair local HLS playlist ") + path +
                                QStringLiteral(": ") + QString::fromUtf8(error.what()),
                            2);
        }
    }
    if (repaired > 0)
        safePrint(QStringLiteral("🪟 Repaired ") + QString::number(repaired) +
                      QStringLiteral(" local HLS playlist(s) to absolute segment paths"),
                  1);
}
