#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

#include "media/assetmanager.h"
#include "render/contentview.h"

// What the element sources ask of the media cache and the network; empty members take the media cache
// of the process and the connectivity probe.
struct TemplateAssetLookup {
    std::function<QCoro::Task<std::optional<QString>>(QString path, QString scheme, QString host, QString port,
                                                      bool preload, AssetUrlOptions options)>
        getAssetUrl;
    std::function<std::optional<QString>(const QString &name)> getAsset;
    std::function<QCoro::Task<bool>()> isOnline;
};

// A page list of a document under resolution: none when a page could not be resolved.
class TemplatePendingPages : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    const std::optional<QStringList> &result() const { return m_result; }
    void complete(std::optional<QStringList> result);
    static QCoro::Task<std::optional<QStringList>> wait(std::shared_ptr<TemplatePendingPages> pending);

Q_SIGNALS:
    void completed();

private:
    bool m_done = false;
    std::optional<QStringList> m_result;
};

// The memos of one template element: each source and each page list is resolved once for the life of
// the element, however often the canvas rebuilds it, until the media cache announces a file the memo
// used. Every result is a location the views may open: a file of the media cache or the packaged
// assets, or an http(s) address (anything else is taken as a path on the server).
class TemplateMediaSources : public QObject {
    Q_OBJECT
public:
    using Resolve = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit TemplateMediaSources(QObject *parent = nullptr);
    ~TemplateMediaSources() override;

    void setLookup(TemplateAssetLookup lookup) { m_lookup = std::move(lookup); }

    // ---- memos -------------------------------------------------------------------------------
    // kind + "|" + element id + "|" + source path
    static QString sourceKey(const QString &kind, const QString &elementId, const QString &sourcePath);
    // element id + "|" + the page paths joined by ","
    static QString pagesKey(const QString &elementId, const QStringList &paths);
    // The remembered resolution, started by resolve only when there is none under the key.
    std::shared_ptr<AssetPendingResult> memoizedSource(const QString &kind, const QString &elementId,
                                                       const QString &sourcePath, const Resolve &resolve);
    // The remembered page resolution of the key, started when there is none.
    std::shared_ptr<TemplatePendingPages> pdfPages(const QString &key, const QStringList &paths,
                                                   const ServerConnection &server);
    // The last page list resolved under the key; kept when a download drops the resolution itself.
    QStringList cachedPdfPages(const QString &key) const { return m_pdfPageCache.value(key); }
    bool hasCachedPdfPages(const QString &key) const { return m_pdfPageCache.contains(key); }
    void storePdfPages(const QString &key, const QStringList &pages) { m_pdfPageCache.insert(key, pages); }
    bool hasSource(const QString &key) const { return m_sourceCache.contains(key); }
    bool hasPdfPages(const QString &key) const { return m_pdfPageFutures.contains(key); }

    // A finished download: drops every memo whose source or page ends in that file name (the last "/"
    // segment, compared exactly); whether any was dropped, i.e. the element must resolve again.
    bool onAssetDownloaded(const QString &fileName);
    static bool keyUsesFile(const QString &key, const QString &fileName);

    // ---- resolvers ---------------------------------------------------------------------------
    QCoro::Task<std::optional<QString>> getImageSource(QString sourcePath, ServerConnection server);
    QCoro::Task<std::optional<QString>> getVideoSource(nlohmann::ordered_json object, QString sourcePath,
                                                       ServerConnection server);
    static std::optional<QString> fallbackUrl(const QString &sourcePath, const ServerConnection &server);
    QCoro::Task<std::optional<QStringList>> getPdfPageUrls(QStringList paths, ServerConnection server);
    QCoro::Task<QString> resolvePdfPage(QString path, ServerConnection server, bool online);

    // ---- path rules --------------------------------------------------------------------------
    // optimizationPath when non-empty, else filePath, else "".
    static QString mediaPath(const nlohmann::ordered_json &object);
    // mediaPath with one leading "/".
    static QString mediaSrc(const nlohmann::ordered_json &object);
    static QString withLeadingSlash(const QString &path);
    static bool isWindowsPath(const QString &path);
    // The location a view may open: see the class comment.
    static QString safeLocation(const QString &location, const ServerConnection &server);

    // ---- inline graphics (shared by every element of the process) ----------------------------
    static constexpr int kInlineCacheLimit = 64;
    // An SVG that only wraps one embedded SVG picture becomes that picture; any other stays as it is.
    static QString normalizeSvgSource(const QString &svg);
    // The text of a data URI, base64 or percent-encoded; none when it does not decode.
    static std::optional<QString> decodeDataUriText(const QString &uri);
    // The bytes of a base64 text or data URI; a failure is remembered too.
    static std::optional<QByteArray> decodeBase64Source(const QString &source);
    static int base64CacheSize();
    static int svgCacheSize();
    static void clearInlineCaches();

private:
    QCoro::Task<std::optional<QString>> assetUrl(QString path, ServerConnection server, bool preload,
                                                 AssetUrlOptions options);
    std::optional<QString> cachedAsset(const QString &name);
    QCoro::Task<bool> isOnline();

    TemplateAssetLookup m_lookup;
    QHash<QString, std::shared_ptr<AssetPendingResult>> m_sourceCache;
    QHash<QString, std::shared_ptr<TemplatePendingPages>> m_pdfPageFutures;
    QHash<QString, QStringList> m_pdfPageCache;
};
