#include "media/feedcache.h"

#include <QXmlStreamReader>

#include <stdexcept>
#include <vector>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "base/redaction.h"
#include "base/signalwait.h"
#include "base/uncaughterrors.h"
#include "core/networkhelpers.h"
#include "net/httpclient.h"

// One fetch of a feed that several tickers may wait for; it outlives the fetch for as long as a
// waiter still reads its result.
class FeedPending : public QObject {
    Q_OBJECT
public:
    bool done = false;
    QStringList titles;
    std::optional<QString> error;

Q_SIGNALS:
    void settled();
};

namespace {

FeedCache *g_installed = nullptr;

// Declared entities are refused before any could be used; this only bounds what the reader itself
// would ever expand.
constexpr int kEntityExpansionLimit = 1024;

std::runtime_error failure(const QString &message)
{
    return std::runtime_error(message.toStdString());
}

} // namespace

FeedCache::FeedCache() : FeedCache(Options{}) {}

FeedCache::FeedCache(Options options, QObject *parent) : QObject(parent), m_options(options) {}

FeedCache::~FeedCache()
{
    if (g_installed == this)
        g_installed = nullptr;
}

FeedCache &FeedCache::instance()
{
    if (g_installed)
        return *g_installed;
    static FeedCache *const builtIn = new FeedCache(); // lives until the process ends
    return *builtIn;
}

void FeedCache::setInstance(FeedCache *cache)
{
    g_installed = cache;
}

Clock *FeedCache::clock() const
{
    return m_options.clock ? m_options.clock : Clock::instance();
}

QCoro::Task<QStringList> FeedCache::titles(QUrl address)
{
    const QString key = address.toString();
    const qint64 now = clock()->monotonicMs();
    std::optional<QStringList> lastGood;
    if (const auto recent = m_recent.constFind(key); recent != m_recent.cend()) {
        if (now - recent->at < kReuseMs)
            co_return recent->titles;
        lastGood = recent->titles;
    }
    if (const auto failed = m_failures.constFind(key);
        failed != m_failures.cend() && now - failed->at < kFailurePauseMs) {
        if (lastGood)
            co_return *lastGood;
        throw failure(failed->error);
    }

    std::shared_ptr<FeedPending> pending = m_inFlight.value(key);
    if (!pending) {
        pending = std::shared_ptr<FeedPending>(new FeedPending, [](FeedPending *p) { p->deleteLater(); });
        m_inFlight.insert(key, pending);
        UncaughtErrors::runDetached(fetch(key, address, pending, lastGood));
    }
    if (!pending->done)
        co_await waitForSignal(pending.get(), &FeedPending::settled, this);
    if (!pending->done)
        throw failure(QStringLiteral("the feed cache closed while ") + redaction::addressForLog(address) +
                      QStringLiteral(" was fetched"));
    if (pending->error)
        throw failure(*pending->error);
    // A copy: every waiter reads the same result, and co_return of a member would move it out.
    const QStringList titles = pending->titles;
    co_return titles;
}

QCoro::Task<> FeedCache::fetch(QString key, QUrl address, std::shared_ptr<FeedPending> pending,
                               std::optional<QStringList> lastGood)
{
    const QPointer<FeedCache> self(this);
    std::optional<QStringList> result;
    QString error;
    try {
        result = co_await downloadWithRetry(address);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (self) {
        const qint64 now = clock()->monotonicMs();
        if (result) {
            m_recent.insert(key, {now, *result});
            m_failures.remove(key);
            pending->titles = *result;
        } else {
            m_failures.insert(key, {now, error});
            if (lastGood) {
                safePrint(QStringLiteral("RSS: using last loaded headlines for ") + redaction::addressForLog(address),
                          2);
                pending->titles = *lastGood;
            } else {
                pending->error = error;
            }
        }
        m_inFlight.remove(key);
    } else {
        pending->error = result ? QString() : error;
    }
    pending->done = true;
    Q_EMIT pending->settled();
}

QCoro::Task<QStringList> FeedCache::downloadWithRetry(QUrl address)
{
    const QPointer<FeedCache> self(this);
    QString firstError;
    try {
        co_return co_await download(address);
    } catch (const std::exception &e) {
        firstError = QString::fromUtf8(e.what());
    }
    if (!self)
        throw failure(firstError);
    safePrint(QStringLiteral("RSS: first attempt failed, retrying: ") + firstError, 2);
    co_await clock()->delay(kRetryDelayMs, this);
    if (!self)
        throw failure(firstError);
    co_return co_await download(address);
}

QCoro::Task<QStringList> FeedCache::download(QUrl address)
{
    auto client = m_options.network ? std::make_unique<HttpClient>(m_options.network) : std::make_unique<HttpClient>();
    const qint64 limit = m_options.responseLimitMs;
    HttpOptions options;
    options.headers = {
        {QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Mozilla/5.0 (compatible; Vitrana RSS reader)")},
        {QByteArrayLiteral("Accept"),
         QByteArrayLiteral("application/rss+xml, application/atom+xml, application/xml, text/xml, */*")},
    };
    // One limit for the whole response, on the clock. The client's own deadline (in real time) is the
    // same length and only makes sure that a request nobody waits for any more is cut off too.
    options.connectTimeoutMs = 0;
    options.receiveTimeoutMs = 0;
    options.deadlineMs = static_cast<int>(limit);
    // A feed's key often rides in its query: the shared request lines would show its value.
    options.logRequest = false;
    const QString addressText = redaction::addressForLog(address);
    safePrint(QStringLiteral("🌐 [rss] → GET ") + addressText, 3);

    std::optional<HttpResponse> response = co_await awaitWithin(client->get(address, options), limit, clock());
    // Dropping the client ends a request still running.
    client.reset();
    if (!response || response->error == HttpErrorKind::Timeout)
        throw failure(QStringLiteral("no answer within %1 s from ").arg(limit / 1000.0) + addressText);
    if (response->error == HttpErrorKind::Network || response->error == HttpErrorKind::InvalidUrl ||
        response->error == HttpErrorKind::TooLarge)
        throw failure(redaction::addressesElidedIn(response->errorMessage) + QStringLiteral(" (") + addressText + u')');

    const QString body = decode(response->body);
    if (response->status != 200)
        throw failure(QStringLiteral("HTTP ") + QString::number(response->status) + QStringLiteral(" from ") +
                      addressText + QStringLiteral(": ") + snippet(body));
    const QString probe = body.left(kWebPageProbeChars).toLower();
    if (probe.startsWith(QLatin1String("<!doctype html")) || probe.startsWith(QLatin1String("<html")))
        throw failure(addressText + QStringLiteral(" returned a web page, not a feed: ") + snippet(body));
    co_return parseTitles(body);
}

QString FeedCache::decode(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}

QString FeedCache::snippet(const QString &text)
{
    const QString folded = text.simplified();
    if (folded.size() <= kSnippetChars)
        return folded;
    qsizetype cut = kSnippetChars;
    // Never half of a surrogate pair.
    if (folded.at(cut - 1).isHighSurrogate())
        --cut;
    return folded.left(cut) + QChar(0x2026);
}

QStringList FeedCache::parseTitles(const QString &text)
{
    struct Open {
        bool entry = false;
        qsizetype index = 0;
        int depth = 0;
        bool titleTaken = false;
    };
    QStringList items;
    QStringList entries;
    bool sawItem = false;
    bool sawEntry = false;
    std::vector<Open> open;
    int depth = 0;
    int titleDepth = -1; // depth of the title being read, -1 outside one
    QString *title = nullptr;

    QXmlStreamReader reader(text);
    // The reader never loads external DTDs or entities; internal declarations are refused below.
    reader.setEntityExpansionLimit(kEntityExpansionLimit);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty())
                throw failure(QStringLiteral("XML error: the document declares entities, which are not read"));
            break;
        case QXmlStreamReader::StartElement: {
            ++depth;
            if (titleDepth >= 0)
                break; // markup inside a title: only its text counts
            const QStringView name = reader.qualifiedName();
            if (name == QLatin1String("item") || name == QLatin1String("entry")) {
                const bool entry = name == QLatin1String("entry");
                QStringList &list = entry ? entries : items;
                (entry ? sawEntry : sawItem) = true;
                list.append(QString());
                open.push_back({entry, list.size() - 1, depth, false});
            } else if (name == QLatin1String("title") && !open.empty() && open.back().depth == depth - 1 &&
                       !open.back().titleTaken) {
                open.back().titleTaken = true;
                titleDepth = depth;
                title = &(open.back().entry ? entries : items)[open.back().index];
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (title)
                title->append(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            if (titleDepth == depth) {
                titleDepth = -1;
                title = nullptr;
            }
            if (!open.empty() && open.back().depth == depth)
                open.pop_back();
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw failure(QStringLiteral("XML error at line %1, column %2: %3")
                          .arg(reader.lineNumber())
                          .arg(reader.columnNumber())
                          .arg(reader.errorString()));

    QStringList result;
    const QStringList &chosen = sawItem || !sawEntry ? items : entries;
    for (const QString &raw : chosen) {
        const QString folded = raw.simplified();
        if (!folded.isEmpty())
            result.append(folded);
    }
    return result;
}

#include "feedcache.moc"
