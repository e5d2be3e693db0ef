/*
 * Checks how a template element's media path becomes a playable or drawable address, with a
 * scripted cache standing in for the real one. Most path tests script answers in FakeCache, call a
 * TemplateMediaSources coroutine, block on it with QCoro::waitFor, then compare both the address
 * returned and the questions the cache recorded. The remaining tests call static helpers for keys,
 * path rules and inline base64 or SVG sources, whose caches are shared by the whole process. Qt
 * Test calls init() and cleanup() around each data row, so a row starts with a new source object,
 * an emptied script and emptied inline caches.
 */
#include <QtTest>

#include <QDir>
#include <QFile>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

#include "base/jsontext.h"
#include "fakes/testsupport.h"
#include "render/mediaview.h"
#include "render/templatemediasources.h"

using Json = nlohmann::ordered_json;

namespace {

// Marks "no value" in QString columns. An empty string could not do that, because a source that
// returns "" must still be told apart from one that returns nothing.
const QString kNone = QStringLiteral("<none>");

// Lets the rows write JSON with single quotes. Every single quote is replaced, so a value in such
// a text can't itself hold an apostrophe.
QByteArray json(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

QString optionalText(const std::optional<QString> &value)
{
    return value ? *value : kNone;
}

// Both parameters are taken by value, so the coroutine frame owns its copies and needs nothing
// from the caller after a suspension.
QCoro::Task<std::optional<QString>> answerWith(std::optional<QString> answer, bool fail)
{
    // An exception thrown in a coroutine body is kept in the task and reaches whoever awaits it,
    // so the failure appears at the await and not at the call of getAssetUrl.
    if (fail)
        throw std::runtime_error("cache broke");
    co_return answer;
}

QCoro::Task<bool> onlineWith(bool online)
{
    co_return online;
}

} // namespace

// The media cache as the element sources see it: scripted answers per path, and every question asked.
struct FakeCache {
    // Keyed by the path exactly as it is asked, leading slash included. A path without an entry
    // yields a default-constructed optional, which means the cache has no answer.
    QHash<QString, std::optional<QString>> answers;
    // Maps a bare file name to a local path for getAsset. It is separate from the answers above,
    // so a test can make the two lookups disagree.
    QHash<QString, QString> files;
    bool failing = false;
    bool online = true;
    int onlineAsks = 0;
    // Filled in call order. The preload flags and options below get one entry in the same call, so
    // equal indexes describe the same question until a test clears one of the lists.
    QStringList asked;
    QList<bool> preloads;
    QList<AssetUrlOptions> options;
    QStringList assetAsks;

    // The three callbacks capture this object by pointer. It must therefore stay at its address
    // and outlive every source object that holds the lookup.
    TemplateAssetLookup lookup()
    {
        TemplateAssetLookup l;
        // The question is recorded before the answer is made, so even a failing cache shows what
        // it was asked.
        l.getAssetUrl = [this](QString path, QString, QString, QString, bool preload, AssetUrlOptions o) {
            asked << path;
            preloads << preload;
            options << o;
            return answerWith(answers.value(path), failing);
        };
        l.getAsset = [this](const QString &name) -> std::optional<QString> {
            assetAsks << name;
            // A name without an entry gives nullopt rather than an empty path, so "unknown file"
            // and "file with an empty path" stay distinct.
            if (!files.contains(name))
                return std::nullopt;
            return files.value(name);
        };
        // Counts the calls so that a test can tell one check per list from one check per page.
        l.isOnline = [this] {
            ++onlineAsks;
            return onlineWith(online);
        };
        return l;
    }
};

class TestTemplateMediaSources : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Declared before the sources, and so destroyed after them, because the lookup handed to the
    // sources points into this object.
    FakeCache m_cache;
    std::unique_ptr<TemplateMediaSources> m_sources;

    static ServerConnection server()
    {
        return {QStringLiteral("http"), QStringLiteral("10.0.0.5"), QStringLiteral("8080")};
    }
    QString cacheDir() const { return m_world.path(QStringLiteral("cache")); }
    QString outsideDir() const { return m_world.path(QStringLiteral("outside")); }
    // Fills in the placeholders used by the data rows. Qt Test runs a _data function before
    // init(), when the directories of the test world are not yet set up, so the rows can't name
    // real paths themselves.
    QString expand(QString text) const
    {
        text.replace(QLatin1String("$SERVER"), server().baseUrl());
        text.replace(QLatin1String("$CACHE"), cacheDir());
        text.replace(QLatin1String("$OUTSIDE"), outsideDir());
        return text;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_world.setUp());
        QVERIFY(QDir().mkpath(cacheDir()));
        QVERIFY(QDir().mkpath(outsideDir()));
        // Makes the cache directory the one local root. The image rows depend on this: a file
        // below it is opened directly, while one in the outside directory is not.
        MediaView::setLocalRoots({cacheDir()});
        // Assigning a new value clears the script and the records but keeps the object's address.
        m_cache = FakeCache();
        m_sources = std::make_unique<TemplateMediaSources>();
        m_sources->setLookup(m_cache.lookup());
        // These caches are static and would otherwise carry entries from one row to the next,
        // which would upset the tests that compare absolute sizes.
        TemplateMediaSources::clearInlineCaches();
    }

    void cleanup()
    {
        // The sources go first, while the directories still exist. The local roots are a
        // process-wide setting, so they are emptied here too.
        m_sources.reset();
        MediaView::setLocalRoots({});
        m_world.tearDown();
    }

    // In the "answer" column kNone means the cache has no answer, and in the "asked" column it
    // means that no question may be asked at all.
    void imageSource_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("result");

        QTest::newRow("optimizationPath wins over filePath, and gets its leading slash")
            << json("{'optimizationPath':'uploads/opt/a.png','filePath':'uploads/a.png'}") << kNone << false
            << "/uploads/opt/a.png"
            << "$SERVER/uploads/opt/a.png";
        QTest::newRow("filePath when the optimised path is empty")
            << json("{'optimizationPath':'','filePath':'uploads/a.png'}") << "http://cdn.test/uploads/a.png" << false
            << "/uploads/a.png"
            << "http://cdn.test/uploads/a.png";
        QTest::newRow("an http source keeps its form")
            << json("{'filePath':'http://cdn.test/b.png'}") << kNone << false << "http://cdn.test/b.png"
            << "http://cdn.test/b.png";
        // The drive path is passed to the cache without an added slash. With no answer, it is
        // joined to the server address with one slash between them.
        QTest::newRow("a drive path keeps its form and is never opened as a file")
            << json("{'filePath':'C:/media/a.png'}") << kNone << false << "C:/media/a.png"
            << "$SERVER/C:/media/a.png";
        QTest::newRow("a cached file inside the cache is opened")
            << json("{'filePath':'/uploads/a.png'}") << "$CACHE/a.png" << false << "/uploads/a.png"
            << "$CACHE/a.png";
        // The cache answers with an absolute path outside the roots. That path is appended to the
        // server address, so an answer of /tmp/w/outside/a.png would give the base URL followed by
        // /tmp/w/outside/a.png.
        QTest::newRow("a local path outside the cache is asked of the server")
            << json("{'filePath':'/uploads/a.png'}") << "$OUTSIDE/a.png" << false << "/uploads/a.png"
            << "$SERVER$OUTSIDE/a.png";
        QTest::newRow("a failing cache falls back to the server address")
            << json("{'filePath':'uploads/a.png'}") << kNone << true << "/uploads/a.png"
            << "$SERVER/uploads/a.png";
        QTest::newRow("no path: nothing, and the cache is not asked")
            << json("{'filePath':''}") << kNone << false << kNone << kNone;
    }

    void imageSource()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, answer);
        QFETCH(bool, failing);
        QFETCH(QString, asked);
        QFETCH(QString, result);
        // Both files exist in every row, so the difference between the inside and outside rows
        // comes from the location and not from a missing file.
        QVERIFY(writeFile(cacheDir() + QStringLiteral("/a.png"), "png"));
        QVERIFY(writeFile(outsideDir() + QStringLiteral("/a.png"), "png"));
        const Json item = *parseJson(object);
        const QString path = TemplateMediaSources::mediaSrc(item);
        // The answer is stored under the path that mediaSrc returns, already slashed, since that
        // is the text the cache will be asked for.
        if (answer != kNone)
            m_cache.answers.insert(path, expand(answer));
        m_cache.failing = failing;
        const std::optional<QString> got = QCoro::waitFor(m_sources->getImageSource(path, server()));
        // Reading index 0 with a default turns an empty record into kNone, so the row without a
        // path needs no separate branch.
        QCOMPARE(m_cache.asked.value(0, kNone), asked);
        // Images are asked for without preloading, unlike the PDF pages further down.
        if (asked != kNone)
            QCOMPARE(m_cache.preloads.value(0), false);
        QCOMPARE(optionalText(got), expand(result));
    }

    // The optimised clip is what gets asked for, while the raw filePath travels along in the
    // options as a complete server address plus its bare file name.
    void videoSourceAsksWithRawFallback()
    {
        const Json object = *parseJson(json("{'mediaId':42,'optimizationPath':'media/opt/clip.m3u8',"
                                            "'filePath':'media/raw/clip.mp4'}"));
        const std::optional<QString> got =
            QCoro::waitFor(m_sources->getVideoSource(object, TemplateMediaSources::mediaSrc(object), server()));
        // No answer is scripted, so the result is the server address of the optimised path and not
        // the raw fallback, which is only handed to the cache.
        QCOMPARE(optionalText(got), server().baseUrl() + QStringLiteral("/media/opt/clip.m3u8"));
        QCOMPARE(m_cache.asked, QStringList{QStringLiteral("/media/opt/clip.m3u8")});
        const AssetUrlOptions o = m_cache.options.value(0);
        // The media id is a JSON number here, yet it is expected as text: 42 becomes "42" for both
        // the asset id and the failure key.
        QCOMPARE(o.assetId, QStringLiteral("42"));
        QCOMPARE(o.failureKey, QStringLiteral("42"));
        QCOMPARE(o.rawFallbackUrl, server().baseUrl() + QStringLiteral("/media/raw/clip.mp4"));
        QCOMPARE(o.rawFallbackFilename, QStringLiteral("clip.mp4"));

        // Without a media id, failures are counted under the path.
        m_cache.options.clear();
        // The empty object has neither an id nor a filePath, so there is nothing to build a raw
        // fallback from and that option stays empty.
        QCoro::waitFor(m_sources->getVideoSource(Json::object(), QStringLiteral("/media/x.mp4"), server()));
        QCOMPARE(m_cache.options.value(0).failureKey, QStringLiteral("/media/x.mp4"));
        QCOMPARE(m_cache.options.value(0).rawFallbackUrl, QString());
    }

    // A key ends in "|" followed by one path or a comma-separated list of paths. A downloaded file
    // matches when its name is the whole last segment of one of those paths.
    void refreshMatching_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("uses");

        QTest::newRow("image ending in /a.png") << "image|el-1|/uploads/a.png"
                                                << "a.png" << true;
        // A plain "ends with a.png" test would accept banana.png. The slash before the name has to
        // be part of the comparison.
        QTest::newRow("/banana.png is another file") << "image|el-1|/uploads/banana.png"
                                                     << "a.png" << false;
        QTest::newRow("/a.png.bak is another file") << "video|el-1|/uploads/a.png.bak"
                                                    << "a.png" << false;
        QTest::newRow("a page among several") << "el-1|/p/1.png,/p/a.png,/p/3.png"
                                              << "a.png" << true;
        // The name occurs in the key, but in the element id, so only the part holding the paths
        // may be searched.
        QTest::newRow("the element id is not a path") << "image|a.png|/uploads/b.png"
                                                      << "a.png" << false;
        QTest::newRow("a whole address matches no key") << "video|el-1|/hls/master.m3u8"
                                                        << "http://10.0.0.5:8080/hls/master.m3u8" << false;
        // With an empty name the comparison could degenerate into matching an empty path, and then
        // a nameless download would drop unrelated sources.
        QTest::newRow("an empty name matches nothing, not even an empty path") << "image|el-1|"
                                                                               << "" << false;
    }

    void refreshMatching()
    {
        QFETCH(QString, key);
        QFETCH(QString, file);
        QFETCH(bool, uses);
        QCOMPARE(TemplateMediaSources::keyUsesFile(key, file), uses);
    }

    // Follows one element through resolving, reuse, a finished download and resolving again. The
    // steps build on each other: the counter and the stored memos carry over from one block to the
    // next.
    void memoReuseAndRefresh()
    {
        int resolves = 0;
        const auto resolve = [&resolves] {
            ++resolves;
            return answerWith(QStringLiteral("http://x/a.png"), false);
        };
        const auto first = m_sources->memoizedSource(QStringLiteral("image"), QStringLiteral("el"),
                                                     QStringLiteral("/u/a.png"), resolve);
        const auto again = m_sources->memoizedSource(QStringLiteral("image"), QStringLiteral("el"),
                                                     QStringLiteral("/u/a.png"), resolve);
        QCOMPARE(resolves, 1);
        // The same pointer, not just an equal address, shows that callers share one pending result
        // and that a second request can join a resolution already under way.
        QCOMPARE(first.get(), again.get());
        QCOMPARE(optionalText(QCoro::waitFor(AssetPendingResult::wait(again))), QStringLiteral("http://x/a.png"));
        // Another kind or element is another memo.
        m_sources->memoizedSource(QStringLiteral("video"), QStringLiteral("el"), QStringLiteral("/u/a.png"), resolve);
        QCOMPARE(resolves, 2);

        // Pages: the resolution is dropped, the last list stays.
        m_cache.answers.insert(QStringLiteral("/p/a.png"), QStringLiteral("http://x/p/a.png"));
        const QStringList paths{QStringLiteral("p/a.png")};
        // The key keeps the path as given, without a leading slash, whereas the cache is asked for
        // /p/a.png. That is why the answer above is stored under the slashed form.
        const QString key = TemplateMediaSources::pagesKey(QStringLiteral("el"), paths);
        QCOMPARE(key, QStringLiteral("el|p/a.png"));
        const auto pages = m_sources->pdfPages(key, paths, server());
        const std::optional<QStringList> list = QCoro::waitFor(TemplatePendingPages::wait(pages));
        QCOMPARE(list.value_or(QStringList()), QStringList{QStringLiteral("http://x/p/a.png")});
        // Stores the finished list beside the pending resolution under the same key. The pointer
        // check that follows shows that storing it does not replace the resolution.
        m_sources->storePdfPages(key, *list);
        QCOMPARE(m_sources->pdfPages(key, paths, server()).get(), pages.get());

        QVERIFY(!m_sources->onAssetDownloaded(QStringLiteral("banana.png")));
        // Returns true when at least one memo was dropped. The one call removes both the image
        // source and the page resolution, because both keys hold a path ending in /a.png.
        QVERIFY(m_sources->onAssetDownloaded(QStringLiteral("a.png")));
        QVERIFY(!m_sources->hasSource(TemplateMediaSources::sourceKey(QStringLiteral("image"), QStringLiteral("el"),
                                                                      QStringLiteral("/u/a.png"))));
        QVERIFY(!m_sources->hasPdfPages(key));
        // The last finished list survives the download, so the old pages remain available while
        // the new resolution runs.
        QVERIFY(m_sources->hasCachedPdfPages(key));
        // A second report of the same file finds no memo left to drop. The surviving page list
        // does not count as one.
        QVERIFY(!m_sources->onAssetDownloaded(QStringLiteral("a.png")));

        // The same key as at the start now runs the resolver again, taking the count from 2 to 3,
        // since the earlier memo is gone.
        m_sources->memoizedSource(QStringLiteral("image"), QStringLiteral("el"), QStringLiteral("/u/a.png"), resolve);
        QCOMPARE(resolves, 3);
    }

    void pdfPages_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("online: the cache's answer, else the server, in page order; preloaded")
            << true
            << QStringList{"$CACHE/1.png", "$SERVER/docs/2.png", "http://cdn.test/3.png", "$SERVER/docs/empty.png"};
        // Page 3 has a cache answer but no entry by file name, so it goes to the server offline
        // although it had a CDN address online.
        QTest::newRow("offline: the cached file by name; an empty or missing one from the server")
            << false
            << QStringList{"$CACHE/1.png", "$SERVER/docs/2.png", "$SERVER/docs/3.png", "$SERVER/docs/empty.png"};
    }

    void pdfPages()
    {
        QFETCH(bool, online);
        QFETCH(QStringList, expected);
        QVERIFY(writeFile(cacheDir() + QStringLiteral("/1.png"), "page"));
        // A file of zero bytes, registered by name below. Offline it exists and is found, so only
        // a look at its size can send that page to the server.
        QVERIFY(writeFile(cacheDir() + QStringLiteral("/empty.png"), QByteArray()));
        m_cache.online = online;
        m_cache.answers.insert(QStringLiteral("/docs/1.png"), cacheDir() + QStringLiteral("/1.png"));
        m_cache.answers.insert(QStringLiteral("/docs/3.png"), QStringLiteral("http://cdn.test/3.png"));
        m_cache.files.insert(QStringLiteral("1.png"), cacheDir() + QStringLiteral("/1.png"));
        m_cache.files.insert(QStringLiteral("empty.png"), cacheDir() + QStringLiteral("/empty.png"));
        // Mixes paths with and without a leading slash. Both forms must lead to the same style of
        // question and of server address.
        const QStringList paths{QStringLiteral("docs/1.png"), QStringLiteral("docs/2.png"),
                                QStringLiteral("/docs/3.png"), QStringLiteral("docs/empty.png")};
        const std::optional<QStringList> got = QCoro::waitFor(m_sources->getPdfPageUrls(paths, server()));
        QStringList want;
        for (const QString &page : expected)
            want << expand(page);
        // If no list came back, the comparison sees a list holding only kNone, which differs from
        // every expected list, instead of reading an empty optional.
        QCOMPARE(got.value_or(QStringList{kNone}), want);
        // One check decides the whole list, so the pages of a document can't be split between the
        // online and offline routes.
        QCOMPARE(m_cache.onlineAsks, 1);
        if (online) {
            QCOMPARE(m_cache.preloads, QList<bool>({true, true, true, true}));
            QVERIFY(m_cache.assetAsks.isEmpty());
        } else {
            // Offline the address lookup is not used at all. Each page is looked up by its bare
            // file name, so docs/1.png is asked for as 1.png.
            QVERIFY(m_cache.asked.isEmpty());
            QCOMPARE(m_cache.assetAsks, QStringList({"1.png", "2.png", "3.png", "empty.png"}));
        }
    }

    // A single image falls back to the server address when the cache throws, but a page list gives
    // no value at all. The caller can thus tell a failed list from one that has addresses.
    void failingPageFailsTheList()
    {
        m_cache.failing = true;
        const std::optional<QStringList> got =
            QCoro::waitFor(m_sources->getPdfPageUrls({QStringLiteral("a.png"), QStringLiteral("b.png")}, server()));
        QVERIFY(!got);
    }

    void base64CacheIsBounded()
    {
        // The decimal texts "0", "1", "2" and so on encode to different strings, so each pass adds
        // exactly one entry and the loop ends with the cache full but not yet over its limit.
        for (int i = 0; i < TemplateMediaSources::kInlineCacheLimit; ++i)
            QVERIFY(TemplateMediaSources::decodeBase64Source(QString::fromLatin1(QByteArray::number(i).toBase64())));
        // Written as a number, not as the constant, so changing the limit also means changing this
        // test.
        QCOMPARE(TemplateMediaSources::base64CacheSize(), 64);
        // Known sources are found without growing the cache.
        QVERIFY(TemplateMediaSources::decodeBase64Source(QString::fromLatin1(QByteArray::number(3).toBase64())));
        QCOMPARE(TemplateMediaSources::base64CacheSize(), 64);
        // The 65th distinct one empties the cache before it is stored.
        QVERIFY(TemplateMediaSources::decodeBase64Source(QStringLiteral("data:image/png;base64,QUJD")));
        // The size drops from 64 to 1 because the full cache is emptied as a whole; there is no
        // eviction of single old entries.
        QCOMPARE(TemplateMediaSources::base64CacheSize(), 1);
    }

    void base64Decoding()
    {
        const QByteArray png = solidPng(Qt::red, QSize(4, 4));
        QString wrapped = QString::fromLatin1(png.toBase64());
        // Breaks and blanks inside the payload must be ignored. The second position counts the two
        // characters inserted first, so the breaks fall in different places of the original text.
        wrapped.insert(10, QStringLiteral("\r\n"));
        wrapped.insert(30, QStringLiteral("\n  "));
        QCOMPARE(TemplateMediaSources::decodeBase64Source(QStringLiteral("data:image/png;base64,") + wrapped)
                     .value_or(QByteArray()),
                 png);
        // The same payload without its data header must decode to the same bytes, so the header is
        // optional.
        QCOMPARE(TemplateMediaSources::decodeBase64Source(wrapped).value_or(QByteArray()), png);
        // A bad source is remembered as bad.
        QVERIFY(!TemplateMediaSources::decodeBase64Source(QStringLiteral("not*base64!")));
        // Taken after the first failure, which has already stored its entry. The repeat must leave
        // the size alone, and the single log line shows that it was not decoded again.
        const int size = TemplateMediaSources::base64CacheSize();
        QVERIFY(!TemplateMediaSources::decodeBase64Source(QStringLiteral("not*base64!")));
        QCOMPARE(TemplateMediaSources::base64CacheSize(), size);
        QCOMPARE(m_world.logText().count(QStringLiteral("Base64 image decode failed: ")), 1);
    }

    void decodeDataUriText_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("text");

        // The ü takes two bytes in UTF-8, C3 BC, so decoding the payload as Latin-1 would give two
        // wrong characters and fail the comparison.
        const QString svg = QStringLiteral("<svg width='2'>ü</svg>");
        // insert() binds to the payload before the + joins it to the header, so the white space
        // lands in the base64 text and not in the header.
        QTest::newRow("base64, white space in the payload, header in any case")
            << "data:image/svg+xml;BASE64," + QString::fromLatin1(svg.toUtf8().toBase64()).insert(8, "\n ") << svg;
        QTest::newRow("percent-encoded markup")
            << "data:image/svg+xml;charset=utf-8,%3Csvg%20width='2'%3E%C3%BC%3C%2Fsvg%3E" << svg;
        QTest::newRow("no comma") << "data:image/svg+xml;base64" << kNone;
        QTest::newRow("a broken percent sequence") << "data:image/svg+xml,%3Csvg%2" << kNone;
        // The percent sequences are well formed and give the bytes FF FE, but these are not valid
        // UTF-8. The result is nothing, not a text with replacement characters.
        QTest::newRow("bytes that are no UTF-8") << "data:text/plain,%FF%FE" << kNone;
        QTest::newRow("broken base64") << "data:image/svg+xml;base64,@@@" << kNone;
    }

    void decodeDataUriText()
    {
        QFETCH(QString, uri);
        QFETCH(QString, text);
        QCOMPARE(optionalText(TemplateMediaSources::decodeDataUriText(uri)), text);
    }

    void normalizeSvgSource_data()
    {
        QTest::addColumn<QString>("svg");
        QTest::addColumn<bool>("unwrapped");

        const QString inner = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>");
        const QString base64 =
            QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(inner.toUtf8().toBase64());
        QTest::newRow("one <image> with an SVG data URI is the inner SVG")
            << "<svg><image width=\"10\" xlink:href=\"" + base64 + "\"/></svg>" << true;
        QTest::newRow("single quotes, href, upper-case tag") << "<svg><IMAGE href='" + base64 + "' /></svg>" << true;
        QTest::newRow("percent form with &amp;")
            << "<svg><image href=\"data:image/svg+xml;charset=utf-8&amp;x=1,%3Csvg%3E%3C%2Fsvg%3E\"/></svg>" << true;
        // An outer SVG with a second image would lose content if it were replaced by the first
        // one's data, so it must come back exactly as it was.
        QTest::newRow("two <image> tags: unchanged")
            << "<svg><image href=\"" + base64 + "\"/><image href=\"other.png\"/></svg>" << false;
        QTest::newRow("a PNG data URI: unchanged")
            << "<svg><image href=\"data:image/png;base64,QUJD\"/></svg>" << false;
        // Matching "<image" as a mere prefix would count two tags here and leave the text
        // unchanged. The tag name has to end after "image".
        QTest::newRow("an <imagery> tag is no image tag")
            << "<svg><image href=\"" + base64 + "\"/><imagery/></svg>" << true;
    }

    void normalizeSvgSource()
    {
        QFETCH(QString, svg);
        QFETCH(bool, unwrapped);
        const QString result = TemplateMediaSources::normalizeSvgSource(svg);
        // The percent-encoded row holds a different inner SVG from the base64 rows, so unwrapped
        // results are checked by their shape and not against one text.
        if (unwrapped) {
            QVERIFY2(result.startsWith(QLatin1String("<svg")) && !result.contains(QLatin1String("<image")),
                     qPrintable(result));
        } else {
            QCOMPARE(result, svg);
        }
        // Cached: the same text again is the same answer, the cache grows once.
        const int size = TemplateMediaSources::svgCacheSize();
        QCOMPARE(TemplateMediaSources::normalizeSvgSource(svg), result);
        QCOMPARE(TemplateMediaSources::svgCacheSize(), size);
    }

    // A slash is added only to a path that is not empty, has no leading slash, is not a web
    // address and is not a Windows path.
    void pathRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("slashed");
        QTest::addColumn<bool>("windows");

        QTest::newRow("relative") << "uploads/a.png"
                                  << "/uploads/a.png" << false;
        QTest::newRow("rooted") << "/uploads/a.png"
                                << "/uploads/a.png" << false;
        QTest::newRow("http") << "https://x/a.png"
                              << "https://x/a.png" << false;
        QTest::newRow("drive and slash") << "d:/a.png"
                                         << "d:/a.png" << true;
        // The C++ escape gives one backslash. A colon directly followed by a slash or backslash
        // marks a Windows path here, even when more than one letter precedes it.
        QTest::newRow("colon and backslash") << "share:\\a.png"
                                             << "share:\\a.png" << true;
        // Without a slash or backslash after the colon the text counts as an ordinary relative
        // path, so it does get its leading slash.
        QTest::newRow("a colon alone is no drive") << "1:a.png"
                                                   << "/1:a.png" << false;
        QTest::newRow("empty") << ""
                               << "" << false;
    }

    void pathRules()
    {
        QFETCH(QString, path);
        QFETCH(QString, slashed);
        QFETCH(bool, windows);
        QCOMPARE(TemplateMediaSources::withLeadingSlash(path), slashed);
        QCOMPARE(TemplateMediaSources::isWindowsPath(path), windows);
    }
};

// Runs with a core application and no GUI, which still supplies the event loop that QCoro::waitFor
// needs. The moc include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTemplateMediaSources)
#include "tst_templatemediasources.moc"
