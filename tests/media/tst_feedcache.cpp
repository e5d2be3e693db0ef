// The feed cache against a feed server on 127.0.0.1: what it reads out of RSS and Atom, what it
// makes of answers that are no feed, and when it asks the server at all.

#include <QtTest>

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>

#include <memory>

#include "base/clock.h"
#include "fakes/fakemediapeer.h"
#include "fakes/testsupport.h"
#include "media/feedcache.h"
#include "media/newsticker.h"

namespace {

// The channel has a title of its own, which must not turn up among the results: the expected
// titles are First and Second.
const QByteArray kRss = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<rss version=\"2.0\"><channel><title>Channel</title>\n"
                        "<item><title>First</title></item><item><title>Second</title></item>\n"
                        "</channel></rss>";

// Filled by the coroutine in ask and polled by the test. done is set last, after success and
// failure alike, so once it is true the titles and the error are final. An empty error means
// success.
struct Outcome {
    bool done = false;
    QStringList titles;
    QString error;
};

// Asks without waiting: the test moves the clock while the answer is on its way.
std::shared_ptr<Outcome> ask(FeedCache &cache, const QUrl &url)
{
    // The task starts running at once and goes on until it first has to wait. An answer that comes
    // from memory therefore has done set when ask returns, which several tests rely on.
    auto out = std::make_shared<Outcome>();
    // The address and the result are passed as parameters because a coroutine keeps its parameters
    // in its own frame, while captures would vanish with this temporary lambda. The cache is only
    // referenced and must outlive the task.
    [](FeedCache &feeds, QUrl address, std::shared_ptr<Outcome> result) -> QCoro::Task<> {
        try {
            result->titles = co_await feeds.titles(address);
        } catch (const std::exception &e) {
            // The task is not awaited by anyone, so the exception is kept as text for the test to
            // compare.
            result->error = QString::fromUtf8(e.what());
        }
        result->done = true;
    }(cache, url, out);
    return out;
}

// A feed host: each path answers with its scripted status and body; requests are counted.
class FeedServer {
public:
    // The defaults make {200, kRss} a complete answer for a good feed.
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray type = "application/rss+xml";
    };

    // The route matches a single path segment and hands it over as name. The handler captures
    // this, so the server object has to stay where it is while it listens.
    bool listen()
    {
        m_http.route("/<arg>", [this](const QString &name, const QHttpServerRequest &request) {
            // Counted before the answer is looked up, so requests for unknown names count as well.
            ++m_counts[name];
            m_lastUserAgent = request.value("User-Agent");
            m_lastAccept = request.value("Accept");
            const Answer answer = m_answers.value(name, Answer{404, "missing", "text/plain"});
            return QHttpServerResponse(answer.type, answer.body,
                                       static_cast<QHttpServerResponder::StatusCode>(answer.status));
        });
        // No port is given, so the system picks a free one; 0 means that listening failed.
        m_port = m_http.listen(QHostAddress::LocalHost);
        return m_port != 0;
    }
    // Replaces an earlier answer under the same name, which lets a test turn a working feed into a
    // failing one. The count for the name keeps running.
    void set(const QString &name, Answer answer) { m_answers.insert(name, std::move(answer)); }
    // Needs the port, so it gives a usable address only after listen has succeeded.
    QUrl url(const QString &name) const { return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(name)); }
    // Counts are kept across tests because the server lives for the whole run. Each test therefore
    // uses feed names of its own.
    int count(const QString &name) const { return m_counts.value(name); }
    QByteArray lastUserAgent() const { return m_lastUserAgent; }
    QByteArray lastAccept() const { return m_lastAccept; }

private:
    QHttpServer m_http;
    quint16 m_port = 0;
    QHash<QString, Answer> m_answers;
    QHash<QString, int> m_counts;
    QByteArray m_lastUserAgent;
    QByteArray m_lastAccept;
};

} // namespace

// The server is shared by all tests, while the world with its clock and log and the cache are set
// up anew for each one. Time limits run on the world's clock and pass only when a test advances
// it.
class TestFeedCache : public QObject {
    Q_OBJECT

    TestWorld m_world;
    FeedServer m_server;
    std::unique_ptr<FeedCache> m_cache;

    bool logged(const QString &text) const { return m_world.logText().contains(text); }
    // Each failed first attempt writes this line, so the count tells how many retries have been
    // announced so far.
    qsizetype retriesLogged() const
    {
        return m_world.logText().count(QStringLiteral("RSS: first attempt failed, retrying: "));
    }

    // Runs a failing first attempt, the 3 s pause and the second attempt.
    void throughRetry(const QString &name, const std::shared_ptr<Outcome> &out, qsizetype retriesBefore = 0)
    {
        // The log line shows that the first attempt has ended. Advancing the clock earlier would
        // use up time before the pause has begun. retriesBefore excludes lines that the same test
        // has already caused.
        QTRY_VERIFY(retriesLogged() > retriesBefore);
        QCOMPARE(m_server.count(name), 1);
        // Stops one millisecond short of the pause, so a second request seen now would be too
        // early.
        m_world.clock->advance(FeedCache::kRetryDelayMs - 1);
        // Real time, not clock time: it lets the event loop run so that a request sent too early
        // could reach the server.
        QTest::qWait(20);
        QCOMPARE(m_server.count(name), 1);
        // This last millisecond completes the pause and releases the second attempt.
        m_world.clock->advance(1);
        QTRY_VERIFY(out->done);
        QCOMPARE(m_server.count(name), 2);
    }

private Q_SLOTS:
    // Runs once before all tests; the feed addresses need the port chosen here.
    void initTestCase() { QVERIFY(m_server.listen()); }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
        FeedCache::Options options;
        // The cache gets a plain pointer to a clock that the world owns.
        options.clock = m_world.clock.get();
        m_cache = std::make_unique<FeedCache>(options);
    }

    void cleanup()
    {
        // The cache has to go first, since it still points to the clock of the world torn down
        // next.
        m_cache.reset();
        m_world.tearDown();
    }

    // These rows need no server: each XML text goes straight through decode and parseTitles.
    void readsTitles_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("rss items in order, repeats kept")
            << QByteArray("<rss><channel><title>C</title><item><title>A</title></item>"
                          "<item><title>B</title></item><item><title>A</title></item></channel></rss>")
            << QStringList{"A", "B", "A"};
        QTest::newRow("atom entries")
            << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title>"
                          "<entry><title type=\"text\">One</title></entry><entry><title>Two</title></entry></feed>")
            << QStringList{"One", "Two"};
        // The entry stands first in the document and is still ignored: a single item is enough to
        // leave out the entries.
        QTest::newRow("items win over entries")
            << QByteArray("<root><entry><title>E</title></entry><item><title>I</title></item></root>")
            << QStringList{"I"};
        // Of four items one title remains. A title of blanks only, a missing title and an empty
        // element are dropped without leaving empty texts in the list.
        QTest::newRow("white space folded, empty and missing titles dropped")
            << QByteArray("<rss><item><title>\n   Big \t\n  news  </title></item><item><title>  \n </title></item>"
                          "<item><link>x</link></item><item><title/></item></rss>")
            << QStringList{"Big news"};
        // The text of nested elements is joined into the title. The tags inside CDATA are
        // characters and stay visible, while the real span tags disappear. The reference 8364 is
        // the euro sign, U+20AC.
        QTest::newRow("entities, CDATA and markup inside a title are text")
            << QByteArray("<rss><item><title>Fish &amp; chips &#8364; <![CDATA[<b>bold</b>]]> "
                          "<span>in</span></title></item></rss>")
            << QStringList{QStringLiteral("Fish & chips \u20AC <b>bold</b> in")};
        // media:title belongs to another namespace, Deep is a grandchild of the item and Second
        // comes later, which leaves Own.
        QTest::newRow("only an item's own first title")
            << QByteArray("<rss xmlns:media=\"http://search.yahoo.com/mrss/\"><item><media:title>M</media:title>"
                          "<group><title>Deep</title></group><title>Own</title><title>Second</title></item></rss>")
            << QStringList{"Own"};
        // A document type alone is no reason for refusal; only declared entities are. The address
        // it names cannot be reached, so the parser must not need it.
        QTest::newRow("a DTD without entities is read past")
            << QByteArray("<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
                          "\"http://example.invalid/rss-0.91.dtd\"><rss><item><title>Old</title></item></rss>")
            << QStringList{"Old"};
        // A well-formed feed without items is a success with an empty list, not an error.
        QTest::newRow("no items") << QByteArray("<rss><channel><title>C</title></channel></rss>") << QStringList();
    }

    void readsTitles()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, titles);
        QCOMPARE(FeedCache::parseTitles(FeedCache::decode(xml)), titles);
    }

    void refusesWhatIsNoWellFormedFeed_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("broken markup") << QByteArray("<rss><item><title>A</item></rss>");
        // The one title is complete, but the text ends before its parents are closed. No partial
        // list is returned.
        QTest::newRow("cut off") << QByteArray("<rss><item><title>A</title>");
        // Expansion would give ten times ten letters, so the text is refused for its declarations
        // and not for its size.
        QTest::newRow("declared entities are never expanded")
            << QByteArray("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                          "<rss><item><title>&b;</title></item></rss>");
        QTest::newRow("external entity") << QByteArray("<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                                                       "<rss><item><title>&x;</title></item></rss>");
    }

    // Broken feeds are reported by exception. ask later turns such an exception into the error of
    // its outcome.
    void refusesWhatIsNoWellFormedFeed()
    {
        QFETCH(QByteArray, xml);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, FeedCache::parseTitles(FeedCache::decode(xml)));
    }

    void decodesAndCutsSnippets()
    {
        // An XML declaration is only allowed at the very start of a document, so the byte order
        // mark and the blank space before it must be removed before parsing.
        QCOMPARE(FeedCache::decode(QByteArray("\xEF\xBB\xBF\r\n\n  <?xml version=\"1.0\"?><a/>")),
                 QStringLiteral("<?xml version=\"1.0\"?><a/>"));
        // A byte that is not valid UTF-8 becomes the replacement character, so one bad letter does
        // not lose the whole feed.
        QCOMPARE(FeedCache::decode(QByteArray("<a>\xFF</a>")), QStringLiteral("<a>\uFFFD</a>"));
        QCOMPARE(FeedCache::snippet(QStringLiteral("  a \n\t b  ")), QStringLiteral("a b"));
        // The limit is 150 characters. Exactly 150 stay as they are, while 152 are cut to 150 and
        // followed by an ellipsis, making 151.
        const QString exact(150, u'x');
        QCOMPARE(FeedCache::snippet(exact), exact);
        QCOMPARE(FeedCache::snippet(exact + QStringLiteral("yz")), exact + QChar(0x2026));
    }

    // An empty address stands for a refused text. Only http and https are accepted, and blanks
    // around the address are removed.
    void feedAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::newRow("two slashes go over https") << "//news.example/rss"
                                                   << "https://news.example/rss";
        QTest::newRow("no scheme gets https") << " news.example/rss "
                                              << "https://news.example/rss";
        QTest::newRow("explicit http stays") << "http://news.example/rss"
                                             << "http://news.example/rss";
        QTest::newRow("empty host") << "https:///rss"
                                    << "";
        QTest::newRow("empty") << "   "
                               << "";
        QTest::newRow("other scheme refused") << "ftp://news.example/rss"
                                              << "";
        QTest::newRow("local file refused") << "file://host/etc/passwd"
                                            << "";
    }

    void feedAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        const std::optional<QUrl> url = NewsTicker::feedUri(text);
        // A missing address becomes the empty text that the refused rows expect.
        QCOMPARE(url ? url->toString() : QString(), address);
    }

    // The body starts with a byte order mark and blank lines, so this also shows that a fetched
    // answer passes through decode before it is parsed.
    void fetchesWithItsHeaders()
    {
        m_server.set("bom", {200, QByteArray("\xEF\xBB\xBF\n\n") + kRss});
        const auto out = ask(*m_cache, m_server.url("bom"));
        QTRY_VERIFY(out->done);
        QCOMPARE(out->error, QString());
        QCOMPARE(out->titles, (QStringList{"First", "Second"}));
        QCOMPARE(m_server.lastUserAgent(), QByteArray("Mozilla/5.0 (compatible; Vitrana RSS reader)"));
        QCOMPARE(m_server.lastAccept(),
                 QByteArray("application/rss+xml, application/atom+xml, application/xml, text/xml, */*"));
    }

    void failedAnswersAfterOneRetry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // Folded, the body starts with "Server error ", which is 13 characters. With 137 letters
        // that fills the 150 of a snippet, so the first row expects exactly 137 of the 200, then
        // the ellipsis.
        const QByteArray longBody = "Server   error\n" + QByteArray(200, 'e');
        QTest::newRow("status with a snippet of the body")
            << 503 << longBody << "HTTP 503 from %1: Server error " + QString(137, u'e') + QChar(0x2026);
        // The status is 200, so only the body can reveal the web page. The upper-case HTML and the
        // leading blanks must not hide it.
        QTest::newRow("a login page is no feed")
            << 200 << QByteArray("\n  <!DOCTYPE HTML><html><body>Please   log in</body></html>")
            << "%1 returned a web page, not a feed: <!DOCTYPE HTML><html><body>Please log in</body></html>";
        QTest::newRow("bare html page") << 200 << QByteArray("<html><p>x</p>")
                                        << "%1 returned a web page, not a feed: <html><p>x</p>";
        QTest::newRow("xml error") << 200 << QByteArray("<rss><item>") << "XML error at line 1";
    }

    void failedAnswersAfterOneRetry()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // Builds the path from the row's tag without its blanks. Each row gets its own name, so
        // its request count starts at 0, as throughRetry expects.
        const QString name = QStringLiteral("bad%1").arg(QTest::currentDataTag()).remove(u' ');
        m_server.set(name, {status, body, "text/html"});
        const QUrl url = m_server.url(name);
        const auto out = ask(*m_cache, url);
        throughRetry(name, out);
        // The server's address is known only at run time and is filled in here. The XML error has
        // no place for it, and calling arg on such a text would only cause a warning.
        if (error.contains(QLatin1String("%1")))
            error = error.arg(url.toString());
        // Only the start is compared because the parser may add details after the line number.
        QVERIFY2(out->error.startsWith(error), qPrintable(out->error));
        QVERIFY(out->titles.isEmpty());
    }

    // The peer stalls before its answer is complete, so the wait can end only through the time
    // limit on the test clock.
    void noAnswerWithinTenSeconds()
    {
        FakeMediaPeer peer;
        QVERIFY(peer.listen());
        peer.setBody(kRss, 10, FakeMediaPeer::Ending::Stall);
        const auto out = ask(*m_cache, peer.url(QStringLiteral("/slow")));
        // The clock may move only after the request has arrived; otherwise the limit might not be
        // running yet.
        QTRY_COMPARE(peer.requestCount(), 1);
        m_world.clock->advance(FeedCache::kResponseLimitMs);
        QTRY_VERIFY(logged(QStringLiteral("RSS: first attempt failed, retrying: no answer within 10 s from ")));
        m_world.clock->advance(FeedCache::kRetryDelayMs);
        QTRY_COMPARE(peer.requestCount(), 2);
        // The second attempt has a full ten seconds of its own. One millisecond before they end
        // the outcome must still be open.
        m_world.clock->advance(FeedCache::kResponseLimitMs - 1);
        QTest::qWait(20);
        QVERIFY(!out->done);
        m_world.clock->advance(1);
        QTRY_VERIFY(out->done);
        QVERIFY2(out->error.startsWith(QStringLiteral("no answer within 10 s from http://127.0.0.1:")),
                 qPrintable(out->error));
    }

    void tickersShareOneRequestAndReuseItFor120Seconds()
    {
        m_server.set("shared", {200, kRss});
        const QUrl url = m_server.url("shared");
        const auto first = ask(*m_cache, url);
        // Asked before the event loop has run again, so the first request is still on its way and
        // this caller joins it instead of sending another.
        const auto second = ask(*m_cache, url);
        QTRY_VERIFY(first->done && second->done);
        QCOMPARE(m_server.count("shared"), 1);
        QCOMPARE(second->titles, first->titles);

        m_world.clock->advance(60000);
        const auto later = ask(*m_cache, url);
        QVERIFY(later->done); // from memory, at once
        QCOMPARE(later->titles, first->titles);
        QCOMPARE(m_server.count("shared"), 1);

        // Together with the first step this makes 120 s. Titles are reused only for less than
        // that, so exactly at the limit the server is asked again.
        m_world.clock->advance(60000);
        const auto stale = ask(*m_cache, url);
        QTRY_VERIFY(stale->done);
        QCOMPARE(m_server.count("shared"), 2);
    }

    void failedFeedsPauseAndFallBackToTheirLastHeadlines()
    {
        const QString unable = QStringLiteral("RSS: using last loaded headlines for ");
        m_server.set("flaky", {200, kRss});
        const QUrl url = m_server.url("flaky");
        const auto good = ask(*m_cache, url);
        QTRY_VERIFY(good->done);

        // Exactly at the end of the reuse time, so the next ask has to go to the server, which now
        // fails.
        m_world.clock->advance(FeedCache::kReuseMs);
        m_server.set("flaky", {500, "down"});
        const auto fallback = ask(*m_cache, url);
        QTRY_COMPARE(retriesLogged(), 1);
        // One request for the good answer and one for the failed first attempt; the retry makes it
        // three.
        QCOMPARE(m_server.count("flaky"), 2);
        m_world.clock->advance(FeedCache::kRetryDelayMs);
        QTRY_VERIFY(fallback->done);
        QCOMPARE(m_server.count("flaky"), 3);
        // The caller sees a plain success with the old headlines. That the feed failed shows only
        // in the log.
        QCOMPARE(fallback->error, QString());
        QCOMPARE(fallback->titles, good->titles);
        QVERIFY(logged(unable + url.toString() + QStringLiteral(", level: 2")));

        // Within the pause nobody asks the server; the last headlines come at once.
        m_world.clock->advance(FeedCache::kFailurePauseMs - 1);
        const auto paused = ask(*m_cache, url);
        QVERIFY(paused->done);
        QCOMPARE(paused->titles, good->titles);
        QCOMPARE(m_server.count("flaky"), 3);

        // A feed that never worked keeps its error through the pause, then is asked again.
        m_server.set("never", {500, "down"});
        const QUrl never = m_server.url("never");
        const auto failed = ask(*m_cache, never);
        // The flaky feed has already logged one retry in this test, so the helper must wait for a
        // second line.
        throughRetry("never", failed, 1);
        QVERIFY(failed->error.startsWith(QStringLiteral("HTTP 500 from ")));
        const auto again = ask(*m_cache, never);
        // True right after the call: the stored error is given back without a request, and the
        // count stays at 2.
        QVERIFY(again->done);
        QCOMPARE(again->error, failed->error);
        QCOMPARE(m_server.count("never"), 2);
        // The pause ends exactly at its limit, and the following ask is sent.
        m_world.clock->advance(FeedCache::kFailurePauseMs);
        m_server.set("never", {200, kRss});
        const auto recovered = ask(*m_cache, never);
        QTRY_VERIFY(recovered->done);
        QCOMPARE(recovered->titles, (QStringList{"First", "Second"}));
        // Two failed attempts and one good one. The recovered feed answers at the first try, so no
        // retry is added.
        QCOMPARE(m_server.count("never"), 3);
    }

    // The refusal takes the same path as a failed request, with one retry after the pause, though
    // the address cannot become valid meanwhile. The final error names the schemes that are
    // allowed.
    void nonWebAddressesAreNeverFetched()
    {
        const auto out = ask(*m_cache, QUrl(QStringLiteral("file:///etc/hostname")));
        QTRY_VERIFY(logged(QStringLiteral("RSS: first attempt failed, retrying: ")));
        m_world.clock->advance(FeedCache::kRetryDelayMs);
        QTRY_VERIFY(out->done);
        QVERIFY(out->titles.isEmpty());
        QVERIFY2(out->error.contains(QStringLiteral("only http and https")), qPrintable(out->error));
    }
};

// Creates a core application without a GUI: the server, the requests and the waiting need an event
// loop, but nothing is drawn.
QTEST_GUILESS_MAIN(TestFeedCache)
#include "tst_feedcache.moc"
