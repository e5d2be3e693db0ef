/*
 * Checks the helpers that turn settings and ids into request headers and URLs, and the one that
 * reads the server's answer back, with no network traffic. Apart from the query test, each check
 * is a table: a _data() method fills the rows, Qt Test runs the method of the same name once per
 * row, and QFETCH picks the columns by name. URLs and headers are compared as encoded text, so
 * order and percent-encoding both count. A refused URL may come back either empty or invalid; the
 * tests accept both.
 */
#include <QtTest>

#include "net/serverenvelope.h"
#include "net/serverheaders.h"

using nlohmann::ordered_json;

namespace {

// Flattens each pair to "name=value", so that one list comparison covers names, values and order,
// and a mismatch prints readably. A null and an empty value both end up as "CompanyId=", which is
// why the caller checks for null separately.
QStringList names(const HttpHeaders &headers)
{
    QStringList out;
    for (const auto &header : headers)
        out << QString::fromLatin1(header.first) + u'=' + QString::fromUtf8(header.second);
    return out;
}

} // namespace

class TestServerHeaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected lists fix the order as well as the content. X-Api-Version and X-Realm stand in
    // every row; the other headers depend on the columns.
    void headersInOrder_data()
    {
        QTest::addColumn<QString>("deviceKey");
        QTest::addColumn<QString>("companyId");
        QTest::addColumn<bool>("alwaysCompany");
        QTest::addColumn<bool>("contentType");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("all values") << "dk-1"
                                    << "c-7" << false << true
                                    << QStringList{"Content-Type=application/json", "X-Api-Version=1.0",
                                                   "X-Realm=realm-a", "X-Device-Key=dk-1", "CompanyId=c-7"};
        QTest::newRow("no device key: header left out")
            << ""
            << "c-7" << false << true
            << QStringList{"Content-Type=application/json", "X-Api-Version=1.0", "X-Realm=realm-a", "CompanyId=c-7"};
        QTest::newRow("no company: left out by default")
            << "dk-1"
            << "" << false << true
            << QStringList{"Content-Type=application/json", "X-Api-Version=1.0", "X-Realm=realm-a",
                           "X-Device-Key=dk-1"};
        // Same empty company id as in the row before, but with the flag set: the list now ends in
        // "CompanyId=", a header with an empty value, instead of leaving it out.
        QTest::newRow("no company but always wanted: sent empty")
            << ""
            << "" << true << true
            << QStringList{"Content-Type=application/json", "X-Api-Version=1.0", "X-Realm=realm-a", "CompanyId="};
        // Only the first entry goes away; the remaining headers keep their order.
        QTest::newRow("upload: no content type")
            << "dk-1"
            << "c-7" << false << false
            << QStringList{"X-Api-Version=1.0", "X-Realm=realm-a", "X-Device-Key=dk-1", "CompanyId=c-7"};
    }
    void headersInOrder()
    {
        QFETCH(QString, deviceKey);
        QFETCH(QString, companyId);
        QFETCH(bool, alwaysCompany);
        QFETCH(bool, contentType);
        QFETCH(QStringList, expected);
        ServerHeaderValues values;
        // Fixed for the whole table, as each expected list holds "X-Realm=realm-a".
        values.realm = QStringLiteral("realm-a");
        values.deviceKey = deviceKey;
        values.companyId = companyId;
        values.alwaysSendCompanyId = alwaysCompany;
        values.includeContentType = contentType;
        const HttpHeaders headers = serverHeaders(values);
        QCOMPARE(names(headers), expected);
        // An empty value must still be a non-null byte array, or Qt would drop the header.
        for (const auto &header : headers)
            QVERIFY(!header.second.isNull());
    }

    // The port is a text column because parsing it is part of what serverBaseUrl() does. An empty
    // expected value marks a row whose input must be refused.
    void baseUrl_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("includePort");
        QTest::addColumn<QString>("expected");

        QTest::newRow("http with port") << "http"
                                        << "10.0.0.5"
                                        << "8080" << true << "http://10.0.0.5:8080";
        // 443 is the default port of https, yet it must stay visible in the result.
        QTest::newRow("https keeps the port too") << "https"
                                                  << "srv.example"
                                                  << "443" << true << "https://srv.example:443";
        QTest::newRow("socket on wss leaves the port out") << "wss"
                                                           << "srv.example"
                                                           << "8443" << false << "wss://srv.example";
        QTest::newRow("upper-case scheme and spaces tolerated") << "HTTP"
                                                                << " host "
                                                                << " 80 " << true << "http://host:80";
        // Without brackets the colons of ::1 could not be told from the one before the port.
        QTest::newRow("IPv6 literal gets brackets") << "http"
                                                    << "::1"
                                                    << "9000" << true << "http://[::1]:9000";
        // The whole text must be a number; reading just the leading 80 of "80a" would connect to a
        // port nobody configured.
        QTest::newRow("port not a number: invalid") << "http"
                                                    << "host"
                                                    << "80a" << true << "";
        // A port has 16 bits, so 65535 is the highest and 70000 must not wrap round to 4464.
        QTest::newRow("port out of range: invalid") << "http"
                                                    << "host"
                                                    << "70000" << true << "";
        QTest::newRow("empty port: invalid, not the default port") << "https"
                                                                   << "host"
                                                                   << "" << true << "";
        QTest::newRow("empty address: invalid") << "http"
                                                << ""
                                                << "80" << true << "";
        QTest::newRow("empty scheme: invalid") << ""
                                               << "host"
                                               << "80" << true << "";
        // The slash would end the host, and the rest of the address would silently become the
        // start of every request path.
        QTest::newRow("address with a path: invalid") << "http"
                                                      << "host/evil"
                                                      << "80" << true << "";
    }
    void baseUrl()
    {
        QFETCH(QString, type);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(bool, includePort);
        QFETCH(QString, expected);
        const QUrl url = serverBaseUrl(type, address, port, includePort);
        // Both forms of refusal count, and the message shows the URL that was wrongly built.
        if (expected.isEmpty()) {
            QVERIFY2(!url.isValid() || url.isEmpty(), qPrintable(url.toString()));
        } else {
            QVERIFY(url.isValid());
            QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
        }
    }

    // Base and path must meet in exactly one slash, whichever side brings it, and a path already
    // in the base is kept.
    void serverUrls_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("leading slash") << "http://h:1"
                                       << "/health"
                                       << "http://h:1/health";
        QTest::newRow("no leading slash") << "http://h:1"
                                          << "health"
                                          << "http://h:1/health";
        QTest::newRow("base with trailing slash") << "http://h:1/"
                                                  << "/health"
                                                  << "http://h:1/health";
        // Three slashes meet here, one ending the base and two opening the path; they collapse
        // into the single one between api and v1.
        QTest::newRow("base with a path") << "http://h:1/api/"
                                          << "//v1/screens"
                                          << "http://h:1/api/v1/screens";
        QTest::newRow("several segments kept") << "https://h:443"
                                               << "/content-playback/sessions"
                                               << "https://h:443/content-playback/sessions";
        // The path is taken as plain path text, so the question mark becomes %3F and b stays part
        // of the path.
        QTest::newRow("a question mark cannot start a query") << "http://h:1"
                                                              << "/a?b"
                                                              << "http://h:1/a%3Fb";
    }
    void serverUrls()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(serverUrl(QUrl(base), path).toString(QUrl::FullyEncoded), expected);
    }

    // Separators inside a value must not split it: "a&b=c d" becomes a%26b%3Dc%20d, and "50%+1"
    // becomes 50%25%2B1. The plus sign has to be encoded because many servers read a bare one as a
    // space. The unreserved characters - _ . ~ stay as they are.
    void queryValuesAreEncodedInOrder()
    {
        const QUrl url = serverUrl(QUrl("http://h:1"), "/screenshots/upload",
                                   {{"screenId", "a&b=c d"}, {"x", "50%+1"}, {"plain", "s-1_2.3~"}});
        QCOMPARE(url.toString(QUrl::FullyEncoded),
                 QStringLiteral("http://h:1/screenshots/upload?screenId=a%26b%3Dc%20d&x=50%25%2B1&plain=s-1_2.3~"));
        QCOMPARE(url.path(), QStringLiteral("/screenshots/upload"));
    }

    // Each id sits between a fixed prefix and "/log", so an id that broke out of its place would
    // change the text on one side or the other.
    void idIsOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary id looks the same") << "3f2a-9B_c.1~"
                                                    << "http://h:1/public/screens/3f2a-9B_c.1~/log";
        QTest::newRow("slash stays inside the segment") << "a/b"
                                                        << "http://h:1/public/screens/a%2Fb/log";
        QTest::newRow("query and fragment characters") << "x?y#z"
                                                       << "http://h:1/public/screens/x%3Fy%23z/log";
        // The id already looks encoded but is taken literally: its percent sign becomes %25,
        // giving 50%252F. Passing it through would make the server see "50/".
        QTest::newRow("percent is encoded, not taken as encoding") << "50%2F"
                                                                   << "http://h:1/public/screens/50%252F/log";
        // The é is encoded from its two UTF-8 bytes, C3 and A9, so this source has to be saved as
        // UTF-8.
        QTest::newRow("space and non-ASCII") << "a b é"
                                             << "http://h:1/public/screens/a%20b%20%C3%A9/log";
        QTest::newRow("backslash") << "a\\b"
                                   << "http://h:1/public/screens/a%5Cb/log";
    }
    void idIsOneSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        const QUrl base = serverBaseUrl("http", "h", "1", true);
        // The same chain as a real call: the fixed path ends in a slash, the id follows as one
        // segment, and "/log" brings its own slash. The expected URLs show none doubled.
        const QUrl url = appendPath(appendPathSegment(serverUrl(base, "/public/screens/"), id), "/log");
        QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
        QVERIFY(url.isValid());
        // Exactly the three segments, whatever the id holds.
        const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
        // The split runs on the encoded path, because in a fully decoded one a%2Fb would turn into
        // a/b and count twice.
        QCOMPARE(segments.size(), 4);
        // Index 2 is the id, after public and screens. Decoding it once must give back the input,
        // so 50%252F returns to 50%2F.
        QCOMPARE(QUrl::fromPercentEncoding(segments.at(2).toLatin1()), id);
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
    }

    // Percent-encoding cannot rescue these: an empty segment vanishes, and "." and ".." have a
    // meaning of their own when a URL path is resolved.
    void idsThatCannotBeOneSegmentAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty id would hit the parent path") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot-dot would climb") << "..";
    }
    // Callers chain the path helpers and may test only the final URL, so a refusal has to survive
    // a later appendPath() and not turn into a usable address.
    void idsThatCannotBeOneSegmentAreRefused()
    {
        QFETCH(QString, id);
        const QUrl url = appendPathSegment(serverBaseUrl("http", "h", "1", true), id);
        QVERIFY2(!url.isValid() || url.isEmpty(), qPrintable(url.toString()));
        // And it stays refused after more path is added.
        QVERIFY(appendPath(url, "/log").isEmpty() || !appendPath(url, "/log").isValid());
    }

    // The inner column holds the body as compact JSON text, which is what dump() returns. In rows
    // without a usable body that text is null.
    void envelope_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QByteArray>("inner");
        QTest::newRow("success with body") << QByteArray(R"({"isSuccess":true,"body":{"filePath":"/a.png"}})") << true
                                           << true << QByteArray(R"({"filePath":"/a.png"})");
        QTest::newRow("failure") << QByteArray(R"({"isSuccess":false,"body":null})") << true << false
                                 << QByteArray("null");
        // Only a JSON boolean counts as success. The envelope is still valid and its body is still
        // handed over.
        QTest::newRow("isSuccess as text is not success")
            << QByteArray(R"({"isSuccess":"true","body":1})") << true << false << QByteArray("1");
        // Success does not promise a body: callers must be ready for null even when isSuccess is
        // true.
        QTest::newRow("missing body") << QByteArray(R"({"isSuccess":true})") << true << true << QByteArray("null");
        QTest::newRow("array is not an envelope") << QByteArray("[1,2]") << false << false << QByteArray("null");
        QTest::newRow("not JSON") << QByteArray("<html>502</html>") << false << false << QByteArray("null");
        QTest::newRow("empty") << QByteArray() << false << false << QByteArray("null");
    }
    void envelope()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QFETCH(bool, success);
        QFETCH(QByteArray, inner);
        HttpResponse response;
        response.body = body;
        const ServerEnvelope envelope = ServerEnvelope::fromResponse(response);
        QCOMPARE(envelope.valid, valid);
        QCOMPARE(envelope.isSuccess, success);
        QCOMPARE(QByteArray::fromStdString(envelope.body.dump()), inner);
        // Separates the two layers: [1,2] parses as JSON but is no envelope, while the HTML page
        // and the empty body fail already at parsing.
        QCOMPARE(response.json().has_value(), valid || body == "[1,2]");
    }
};

// No application object is created, so tests added here cannot rely on an event loop, timers or
// sockets.
QTEST_APPLESS_MAIN(TestServerHeaders)
#include "tst_serverheaders.moc"
