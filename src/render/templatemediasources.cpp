/*
 * Turns the paths and inline data of template elements into locations, page lists, markup or bytes
 * that a view can show. memoizedSource and pdfPages file a pending result under a text key and
 * start the lookup detached, so later calls with that key share one lookup. When a file arrives,
 * onAssetDownloaded drops the entries whose key names it, and the next request resolves afresh.
 * The resolvers ask assetUrl or cachedAsset first, fall back to the server's URL, and pass what
 * they return through safeLocation. The inline graphics functions stand apart from this: they use
 * two static caches shared by all instances and keyed by the whole source text.
 */
#include "render/templatemediasources.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

#include <qcoro/qcorosignal.h>

#include <exception>
#include <vector>

#include "base/appfunctions.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "core/networkhelpers.h"
#include "render/mediaview.h"

using Json = nlohmann::ordered_json;

namespace {

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text: "b.png" stays "b.png",
// and "/a/b.png" gives "b.png" too. A path ending in a slash gives "".
QString lastSegment(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QString unknownError()
{
    return QStringLiteral("unknown error");
}

// Module-wide caches: a full cache is emptied before the next insertion, which keeps them small without
// any bookkeeping of use.
template <typename T> void insertBounded(QHash<QString, T> &cache, const QString &key, T value)
{
    // key must not refer to a key stored in this cache, since clear() would destroy it before
    // insert reads it.
    if (cache.size() >= TemplateMediaSources::kInlineCacheLimit)
        cache.clear();
    cache.insert(key, std::move(value));
}

QHash<QString, QString> &svgSourceCache()
{
    // Built on the first call and handed out by reference, so callers change the shared cache
    // itself. Nothing locks it, so its users have to stay on one thread.
    static QHash<QString, QString> cache;
    return cache;
}

// An entry holding nullopt records a source that failed to decode. It counts as a hit, so the same
// bad text is neither decoded nor logged again until the cache is emptied.
QHash<QString, std::optional<QByteArray>> &base64BytesCache()
{
    static QHash<QString, std::optional<QByteArray>> cache;
    return cache;
}

// Each quote style has its own group: a double-quoted URI lands in group 1, a single-quoted one in
// group 2. [^>]*? keeps the search for href inside the same tag, and only SVG data URIs match, so
// an image tag with a PNG is left out.
const QRegularExpression &svgDataImageRegex()
{
    static const QRegularExpression pattern(
        QStringLiteral("<image\\b[^>]*?\\s(?:xlink:)?href\\s*=\\s*(?:\"(data:image/svg\\+xml[^\"]*)\"|"
                       "'(data:image/svg\\+xml[^']*)')"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Counts image tags whatever their href holds; normalizeSvgSource compares this count with the
// matches of svgDataImageRegex. The \b keeps "<images" from matching.
const QRegularExpression &imageTagRegex()
{
    static const QRegularExpression pattern(QStringLiteral("<image\\b"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error instead of a remainder
    // kept for a next call.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result is turned into a QString, so the explicit type
    // matters: hasError() below tells nothing before that conversion.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Returns 0 to 15, or -1 for a character that is no hex digit, which percentDecoded takes as a
// malformed escape.
int hexValue(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// Percent-decoding of a URI component: a "%" without two hex digits, or bytes that are no UTF-8, fail.
std::optional<QString> percentDecoded(const QString &text)
{
    // Escapes stand for bytes, not characters, so the text is gathered as bytes and decoded once
    // at the end: "%C3%A9" becomes the two bytes C3 A9 and then one "é".
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        // Both digits must lie within the text: "%4" has size 2, and 0 + 2 >= 2 fails, while "%41"
        // has size 3 and passes.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int high = hexValue(QLatin1Char(utf8.at(i + 1)));
        const int low = hexValue(QLatin1Char(utf8.at(i + 2)));
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "%3C" this is 3 * 16 + 12 = 60, the "<". The extra step of 2 together with the
        // loop's own ++i moves past all three characters.
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    return strictUtf8(bytes);
}

// Lets base64 that is wrapped over several lines through strictBase64, which would reject the line
// breaks.
QString withoutWhiteSpace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

std::optional<QByteArray> strictBase64(const QString &text)
{
    // toLatin1 puts "?" in place of characters outside Latin-1. That is not in the base64
    // alphabet, so such text fails here instead of decoding to wrong bytes.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                             QByteArray::AbortOnBase64DecodingErrors);
    // Empty text would decode successfully to no bytes; it is reported as a failure so that
    // callers never take it for a picture.
    if (!decoded || text.isEmpty())
        return std::nullopt;
    return *decoded;
}

// The coroutine holds its own shared_ptr, so the pending result outlives its removal from the memo
// while the lookup runs. After a std::exception the result is still empty and complete() is
// reached all the same, which releases those waiting.
QCoro::Task<> completeSource(std::shared_ptr<AssetPendingResult> pending, QCoro::Task<std::optional<QString>> task)
{
    std::optional<QString> result;
    try {
        result = co_await std::move(task);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error resolving template source: ") + errorText(error), 1);
    }
    pending->complete(std::move(result));
}

// The counterpart of completeSource for page lists: an error ends as nullopt, which differs from a
// list without pages.
QCoro::Task<> completePages(std::shared_ptr<TemplatePendingPages> pending, QCoro::Task<std::optional<QStringList>> task)
{
    std::optional<QStringList> result;
    try {
        result = co_await std::move(task);
    } catch (const std::exception &error) {
        safePrint(QStringLiteral("❌ Error resolving template pages: ") + errorText(error), 1);
    }
    pending->complete(std::move(result));
}

} // namespace

void TemplatePendingPages::complete(std::optional<QStringList> result)
{
    // The first result stands; later calls neither replace it nor emit again.
    if (m_done)
        return;
    // The state is set before the signal because a waiting coroutine may resume during the emit
    // and read result() at once.
    m_done = true;
    m_result = std::move(result);
    Q_EMIT completed();
}

QCoro::Task<std::optional<QStringList>> TemplatePendingPages::wait(std::shared_ptr<TemplatePendingPages> pending)
{
    // A null pending counts as no result. The pointer is taken by value, so the object lives as
    // long as the wait does.
    if (!pending)
        co_return std::nullopt;
    // completed() is emitted once, so awaiting it after the fact would never resume; a finished
    // result has to be returned directly.
    if (!pending->isDone())
        co_await qCoro(pending.get(), &TemplatePendingPages::completed);
    co_return pending->result();
}

TemplateMediaSources::TemplateMediaSources(QObject *parent) : QObject(parent) {}

TemplateMediaSources::~TemplateMediaSources() = default;

// ---- memos ------------------------------------------------------------------------------------

QString TemplateMediaSources::sourceKey(const QString &kind, const QString &elementId, const QString &sourcePath)
{
    // The path goes last because keyUsesFile reads what follows the last "|". Kind "k", id "e1"
    // and path "/a/b.mp4" give "k|e1|/a/b.mp4".
    return kind + QLatin1Char('|') + elementId + QLatin1Char('|') + sourcePath;
}

QString TemplateMediaSources::pagesKey(const QString &elementId, const QStringList &paths)
{
    // Paths are joined with the comma that keyUsesFile splits at: "e1|/a/1.png,/a/2.png".
    return elementId + QLatin1Char('|') + paths.join(QLatin1Char(','));
}

std::shared_ptr<AssetPendingResult> TemplateMediaSources::memoizedSource(const QString &kind, const QString &elementId,
                                                                         const QString &sourcePath,
                                                                         const Resolve &resolve)
{
    // The key alone decides: on a hit resolve is not called, even if it would look elsewhere this
    // time. Finished entries stay, those without a result included, until onAssetDownloaded
    // removes them.
    const QString key = sourceKey(kind, elementId, sourcePath);
    if (const auto known = m_sourceCache.constFind(key); known != m_sourceCache.cend())
        return known.value();
    auto pending = std::make_shared<AssetPendingResult>();
    // Inserted before resolve() runs, so a request for the same key made during the lookup finds
    // this entry instead of starting a second one.
    m_sourceCache.insert(key, pending);
    if (resolve)
        UncaughtErrors::runDetached(completeSource(pending, resolve()));
    else
        pending->complete(std::nullopt);
    return pending;
}

std::shared_ptr<TemplatePendingPages> TemplateMediaSources::pdfPages(const QString &key, const QStringList &paths,
                                                                     const ServerConnection &server)
{
    // On a hit paths and server are ignored. The key comes from the caller and should have the
    // form pagesKey builds, or keyUsesFile cannot find the page files in it.
    if (const auto known = m_pdfPageFutures.constFind(key); known != m_pdfPageFutures.cend())
        return known.value();
    auto pending = std::make_shared<TemplatePendingPages>();
    m_pdfPageFutures.insert(key, pending);
    UncaughtErrors::runDetached(completePages(pending, getPdfPageUrls(paths, server)));
    return pending;
}

// Compares whole file names: the key "e1|/a/p1.png,/b/p2.png" uses "p2.png" but not "2.png". An
// empty name is turned away first, as it would equal the last segment of an empty path or of one
// ending in a slash.
bool TemplateMediaSources::keyUsesFile(const QString &key, const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    const QString tail = key.mid(key.lastIndexOf(QLatin1Char('|')) + 1);
    const QStringList pieces = tail.split(QLatin1Char(','));
    for (const QString &piece : pieces) {
        if (lastSegment(piece) == fileName)
            return true;
    }
    return false;
}

bool TemplateMediaSources::onAssetDownloaded(const QString &fileName)
{
    // Matching keys are gathered first and removed afterwards, because removing from a hash while
    // iterating over it would invalidate the iterator. Removal only forgets the entry: whoever
    // holds the pending result still gets its completion. The return value tells whether anything
    // has to be resolved again.
    QStringList sources;
    for (auto it = m_sourceCache.cbegin(); it != m_sourceCache.cend(); ++it) {
        if (keyUsesFile(it.key(), fileName))
            sources << it.key();
    }
    QStringList pages;
    for (auto it = m_pdfPageFutures.cbegin(); it != m_pdfPageFutures.cend(); ++it) {
        if (keyUsesFile(it.key(), fileName))
            pages << it.key();
    }
    // The page cache stays: the old pages show until the fresh list arrives.
    for (const QString &key : sources)
        m_sourceCache.remove(key);
    for (const QString &key : pages)
        m_pdfPageFutures.remove(key);
    return !sources.isEmpty() || !pages.isEmpty();
}

// ---- lookups ----------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> TemplateMediaSources::assetUrl(QString path, ServerConnection server, bool preload,
                                                                   AssetUrlOptions options)
{
    // Each hook in m_lookup replaces its own lookup only; one left unset goes to the process-wide
    // AssetManager, so a partly filled m_lookup works.
    if (m_lookup.getAssetUrl)
        return m_lookup.getAssetUrl(std::move(path), server.scheme, server.host, server.port, preload,
                                    std::move(options));
    return AssetManager::instance().getAssetUrl(std::move(path), server.scheme, server.host, server.port, preload,
                                                std::move(options));
}

std::optional<QString> TemplateMediaSources::cachedAsset(const QString &name)
{
    // Answers at once by file name, without a task; resolvePdfPage relies on it when offline.
    if (m_lookup.getAsset)
        return m_lookup.getAsset(name);
    return AssetManager::instance().getAsset(name);
}

QCoro::Task<bool> TemplateMediaSources::isOnline()
{
    if (m_lookup.isOnline)
        return m_lookup.isOnline();
    return hasNetworkFeature();
}

// ---- path rules -------------------------------------------------------------------------------

QString TemplateMediaSources::mediaPath(const Json &object)
{
    // The optimised file wins over the original one; anything but an object gives "".
    if (!object.is_object())
        return {};
    const QString optimised = readString(object, "optimizationPath");
    if (!optimised.isEmpty())
        return optimised;
    return readString(object, "filePath");
}

QString TemplateMediaSources::mediaSrc(const Json &object)
{
    return withLeadingSlash(mediaPath(object));
}

bool TemplateMediaSources::isWindowsPath(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
    return path.contains(QLatin1String(":\\")) || drive.match(path).hasMatch();
}

QString TemplateMediaSources::withLeadingSlash(const QString &path)
{
    // "media/a.png" becomes "/media/a.png", while URLs, rooted paths and drive paths stay as they
    // are. Empty stays empty, so callers can still test for a missing path.
    if (path.isEmpty() || path.startsWith(QLatin1String("http")) || path.startsWith(QLatin1Char('/')) ||
        isWindowsPath(path))
        return path;
    return QLatin1Char('/') + path;
}

QString TemplateMediaSources::safeLocation(const QString &location, const ServerConnection &server)
{
    // Images, videos and pages all pass here before they are returned, so one rule decides for all
    // of them which location is handed on. A new resolver has to do the same.
    return MediaView::playableLocation(location, server, MediaView::localRoots());
}

std::optional<QString> TemplateMediaSources::fallbackUrl(const QString &sourcePath, const ServerConnection &server)
{
    // An empty URL becomes nullopt, so the resolvers can tell "nothing to show" from a location.
    const QString url = server.completeServerPath(sourcePath);
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

// ---- resolvers --------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> TemplateMediaSources::getImageSource(QString sourcePath, ServerConnection server)
{
    safePrint(QStringLiteral("🔍 _getImageSource called with src: ") + sourcePath, 3);
    if (sourcePath.isEmpty())
        co_return std::nullopt;
    // Remembered because drive paths differ twice: they are tried as local files first, and their
    // fallback is not completed with the server's address.
    const bool windows = isWindowsPath(sourcePath);
    if (windows) {
        // A drive path is only ever a file of the cache or the package here; anything else goes on to the cache.
        QString backslashed = sourcePath;
        // The backslash form is tried before the text as given: "C:/a/b.png" is first looked up as
        // "C:\a\b.png". A candidate counts only if it maps to a rooted path of an existing file.
        backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
        for (const QString &candidate : {backslashed, sourcePath}) {
            const QString safe = safeLocation(candidate, server);
            if (safe.startsWith(QLatin1Char('/')) && QFileInfo(safe).isFile())
                co_return safe;
        }
    }
    const QString path = withLeadingSlash(sourcePath);
    QString errorLine;
    try {
        // An empty answer is no error: the server's URL for the same path takes its place.
        const std::optional<QString> cached = co_await assetUrl(path, server, false, {});
        const QString result = cached.value_or(server.completeServerPath(path));
        if (result.startsWith(QLatin1String("http")))
            safePrint(QStringLiteral("🖼️ Image in template loading from network (caching in background)"), 1);
        else
            safePrint(QStringLiteral("✅ Image in template using cached file"), 1);
        co_return safeLocation(result, server);
    } catch (const std::exception &error) {
        // The handlers only keep the text, so that both kinds of failure share the log line and
        // the fallback below.
        errorLine = errorText(error);
    } catch (...) {
        errorLine = unknownError();
    }
    safePrint(QStringLiteral("❌ Error in _getImageSource: ") + errorLine, 1);
    if (windows)
        co_return safeLocation(path, server);
    const std::optional<QString> fallback = fallbackUrl(path, server);
    if (!fallback)
        co_return std::nullopt;
    co_return safeLocation(*fallback, server);
}

QCoro::Task<std::optional<QString>> TemplateMediaSources::getVideoSource(Json object, QString sourcePath,
                                                                         ServerConnection server)
{
    if (sourcePath.isEmpty())
        co_return std::nullopt;
    const QString path = withLeadingSlash(sourcePath);
    const QString mediaId = readString(object, "mediaId");
    const QString filePath = readString(object, "filePath");
    // The lookup's failure key is the media id where there is one, else the path, so it is never
    // empty.
    AssetUrlOptions options;
    options.assetId = mediaId;
    options.failureKey = mediaId.isEmpty() ? path : mediaId;
    // The path asked for may be the optimised file, so the original filePath goes along as a
    // second choice: "/v/raw.mp4" is passed as its full server URL with the file name "raw.mp4".
    if (!filePath.isEmpty()) {
        options.rawFallbackUrl = server.completeServerPath(filePath);
        options.rawFallbackFilename = lastSegment(filePath);
    }
    QString errorLine;
    try {
        const std::optional<QString> cached = co_await assetUrl(path, server, false, std::move(options));
        const QString result = cached.value_or(server.completeServerPath(path));
        if (result.startsWith(QLatin1String("http")))
            safePrint(QStringLiteral("🎬 Video streaming from network (caching in background)"), 1);
        else
            safePrint(QStringLiteral("✅ Video using cached file"), 1);
        co_return safeLocation(result, server);
    } catch (const std::exception &error) {
        errorLine = errorText(error);
    } catch (...) {
        errorLine = unknownError();
    }
    safePrint(QStringLiteral("❌ Error in _getVideoSource: ") + errorLine, 1);
    const std::optional<QString> fallback = fallbackUrl(path, server);
    if (!fallback)
        co_return std::nullopt;
    co_return safeLocation(*fallback, server);
}

QCoro::Task<std::optional<QStringList>> TemplateMediaSources::getPdfPageUrls(QStringList paths, ServerConnection server)
{
    // The object may be destroyed while the online check is awaited. resolvePdfPage works on its
    // members, so the pointer is tested before any page is started.
    const QPointer<TemplateMediaSources> self(this);
    for (QString &path : paths)
        path = withLeadingSlash(path);
    bool online = false;
    try {
        online = co_await isOnline();
    } catch (const std::exception &) {
        // A failed check counts as offline, which sends the pages to the cached files first.
        online = false;
    }
    if (!self)
        co_return std::nullopt;
    // Every page at once; the list keeps the order of the paths.
    std::vector<QCoro::Task<QString>> running;
    // A QCoro task starts running when it is created, so this loop sets all pages going and the
    // next one only collects them.
    running.reserve(paths.size());
    for (const QString &path : paths)
        running.push_back(resolvePdfPage(path, server, online));
    QStringList pages;
    bool failed = false;
    QString errorLine;
    // Every task is awaited even after a failure, and the last error is the one logged. One failed
    // page discards the whole list: with three paths and a failing second, two pages are gathered
    // but nullopt is returned. No paths at all give an empty list.
    for (QCoro::Task<QString> &task : running) {
        try {
            pages << co_await std::move(task);
        } catch (const std::exception &error) {
            failed = true;
            errorLine = errorText(error);
        }
    }
    if (failed) {
        safePrint(QStringLiteral("❌ Error loading PDF pages: ") + errorLine, 1);
        co_return std::nullopt;
    }
    safePrint(QStringLiteral("🎯 FINAL RESOLVED PATHS COUNT: ") + QString::number(pages.size()), 3);
    co_return pages;
}

QCoro::Task<QString> TemplateMediaSources::resolvePdfPage(QString path, ServerConnection server, bool online)
{
    if (online) {
        // Unlike images and videos, pages are requested with preload set.
        const std::optional<QString> cached = co_await assetUrl(path, server, true, {});
        co_return safeLocation(cached.value_or(server.completeServerPath(path)), server);
    }
    // Offline, the cache is asked by bare file name. An absent or zero-length file is passed over,
    // and the page gets its server URL instead.
    const std::optional<QString> file = cachedAsset(lastSegment(path));
    if (file && QFileInfo(*file).isFile() && QFileInfo(*file).size() > 0)
        co_return safeLocation(*file, server);
    co_return safeLocation(server.completeServerPath(path), server);
}

// ---- inline graphics --------------------------------------------------------------------------

std::optional<QString> TemplateMediaSources::decodeDataUriText(const QString &uri)
{
    // Only the first comma separates header and payload; later ones belong to the data. The header
    // is lowercased so that ";BASE64" is recognised too. Without that marker the payload is
    // percent-decoded: "data:image/svg+xml,%3Csvg%3E" gives "<svg>".
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    const QString header = uri.left(comma).toLower();
    const QString payload = uri.mid(comma + 1);
    if (header.contains(QLatin1String(";base64"))) {
        const std::optional<QByteArray> bytes = strictBase64(withoutWhiteSpace(payload));
        if (!bytes)
            return std::nullopt;
        return strictUtf8(*bytes);
    }
    return percentDecoded(payload);
}

// Unwraps an SVG whose single image tag embeds another SVG as a data URI, and returns the inner
// markup. Everything else comes back unchanged, including a wrapper whose URI cannot be decoded.
QString TemplateMediaSources::normalizeSvgSource(const QString &svg)
{
    QHash<QString, QString> &cache = svgSourceCache();
    if (const auto known = cache.constFind(svg); known != cache.cend())
        return known.value();
    QString result = svg;
    QRegularExpressionMatchIterator matches = svgDataImageRegex().globalMatch(svg);
    QStringList uris;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        uris << (match.capturedLength(1) > 0 ? match.captured(1) : match.captured(2));
    }
    int tags = 0;
    QRegularExpressionMatchIterator tagMatches = imageTagRegex().globalMatch(svg);
    while (tagMatches.hasNext()) {
        tagMatches.next();
        ++tags;
    }
    // Both counts must be 1. With an embedded SVG beside a PNG image there is one URI but two
    // tags, and unwrapping would lose the PNG, so the markup stays whole.
    if (uris.size() == 1 && tags == 1) {
        QString uri = uris.first();
        // Inside an attribute "&" is written as "&amp;", so it is restored before the URI is
        // decoded.
        uri.replace(QLatin1String("&amp;"), QLatin1String("&"));
        const std::optional<QString> inner = decodeDataUriText(uri);
        if (inner && inner->contains(QLatin1String("<svg")))
            result = *inner;
    }
    // Stored under the text as received, also when nothing changed, so the two scans are not
    // repeated for it.
    insertBounded(cache, svg, result);
    return result;
}

std::optional<QByteArray> TemplateMediaSources::decodeBase64Source(const QString &source)
{
    QHash<QString, std::optional<QByteArray>> &cache = base64BytesCache();
    if (const auto known = cache.constFind(source); known != cache.cend())
        return known.value();
    QString payload = source;
    const qsizetype comma = source.indexOf(QLatin1Char(','));
    // Only a "data:" source with a comma loses its header: "data:image/png;base64,QUJD" leaves
    // "QUJD", which decodes to the bytes "ABC". Other text is taken as base64 from its first
    // character.
    if (source.startsWith(QLatin1String("data:")) && comma >= 0)
        payload = source.mid(comma + 1);
    std::optional<QByteArray> bytes = strictBase64(withoutWhiteSpace(payload));
    if (!bytes)
        safePrint(QStringLiteral("Base64 image decode failed: ") + QStringLiteral("invalid base64 data"), 1);
    insertBounded(cache, source, bytes);
    return bytes;
}

int TemplateMediaSources::base64CacheSize()
{
    // Counts sources that failed to decode as well, since they are cached too.
    return int(base64BytesCache().size());
}

int TemplateMediaSources::svgCacheSize()
{
    return int(svgSourceCache().size());
}

void TemplateMediaSources::clearInlineCaches()
{
    // Affects every instance, as these caches are shared; the memos of sources and pages are left
    // alone.
    svgSourceCache().clear();
    base64BytesCache().clear();
}
