// The kiosk's REST client against a fake kiosk server on loopback: addresses, headers, the reply
// envelope and its errors, the two ticket requests and the one retry after a short conflict.

#include <QtTest>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/jsontext.h"
#include "fakes/fakekioskserver.h"
#include "kiosk/kioskapi.h"
#include "kioskworld.h"
#include "net/httpclient.h"

using Json = nlohmann::ordered_json;
using namespace kiosk;

namespace {

// Text that does not parse gives a null value instead of an error, so a slip in a literal shows up
// later as a failed comparison. The literal "null" gives the same value, which the retry test uses
// for an absent code.
Json parse(const char *text)
{
    return parseJson(QByteArray(text)).value_or(Json());
}

// The request's headers of these names, in the order they were sent.
QStringList headersNamed(const FakeRequest &request, const QStringList &names)
{
    // The request's headers form the outer loop, which keeps the order of sending, and a header
    // sent twice is listed twice. Names are matched without regard to case but written out as
    // sent, so the comparisons still notice a change of case.
    QStringList out;
    for (const auto &[name, value] : request.headers) {
        for (const QString &wanted : names) {
            if (QString::fromLatin1(name).compare(wanted, Qt::CaseInsensitive) == 0)
                out << QString::fromLatin1(name) + QLatin1Char('=') + QString::fromUtf8(value);
        }
    }
    return out;
}

// Limits the comparison to the headers the kiosk client sets, so those added by the HTTP layer,
// such as Host, don't disturb it. Content-Type is in the list so that a GET also proves it sends
// none.
const QStringList kKioskHeaders = {"accept", "CompanyId", "X-Realm", "X-Device-Key", "Content-Type"};

// Sends the body exactly as given, for replies that success() and refusal() would not produce,
// such as a broken envelope or "<html>". It is labelled as JSON whatever it holds.
FakeResponse rawReply(int status, const QByteArray &body)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    return r;
}

// The values are chosen to tell sources apart: 4 waiting in the reply itself against 9 inside the
// ticket, a ticket number given as text, and 6.5 minutes to show the rounding.
Json ticketBody()
{
    return parse("{\"printTicket\": true, \"waitingTicketsAhead\": 4, \"ticket\": {\"ticketId\": \"t-1\", "
                 "\"queueBranchServiceId\": \"s-1\", \"ticketPrefix\": \"A\", \"ticketNumber\": \"12\", "
                 "\"ticketReference\": \"REF-9\", \"waitingTicketsAhead\": 9, \"estimatedWaitingMinutes\": 6.5, "
                 "\"queueBranchServiceText\": [{\"languageCode\": \"en\", \"text\": \"Loans\"}]}}");
}

} // namespace

// One KioskWorld holds the fake server, the clock and the log lines for a test. A test sets routes
// on the server, builds a KioskApi from the world's sources, runs its task with drive(), and then
// examines both the result and the requests the server received.
class TestKioskApi : public QObject {
    Q_OBJECT

    KioskWorld w;

private Q_SLOTS:
    // Runs before each row of a table, not only before each test, so the exact counts of requests
    // and log lines are not mixed up between rows. If it fails, the test body is not run.
    void init() { QVERIFY(w.setUp()); }
    void cleanup() { w.tearDown(); }

    void baseAddressUsesTheKioskPort()
    {
        // Built without sources, as only addresses are formed here and nothing is sent.
        KioskApi api(QStringLiteral("https"), QStringLiteral("queue.example"));
        QCOMPARE(api.baseUrl(), QStringLiteral("https://queue.example:9092"));
        // Each list entry must stay one path segment. In the middle one "/" becomes %2F, the space
        // %20, "?" %3F, "#" %23 and "%" %25; left as they are, they would split the path or start
        // a query or fragment.
        QCOMPARE(api.urlFor({"kiosks", "a/b c?#%", "services"}).toString(QUrl::FullyEncoded),
                 QStringLiteral("https://queue.example:9092/kiosks/a%2Fb%20c%3F%23%25/services"));
    }

    void servicesRequestSendsItsHeadersInOrder_data()
    {
        QTest::addColumn<QString>("companyId");
        QTest::addColumn<QString>("realm");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("all known") << "company-1"
                                   << "realm-1"
                                   << "key-1"
                                   << QStringList{"accept=*/*", "CompanyId=company-1", "X-Realm=realm-1",
                                                  "X-Device-Key=key-1"};
        // The headers are not treated alike: without a value, CompanyId and X-Device-Key are left
        // out, while X-Realm is still sent, with nothing after it.
        QTest::newRow("no company, no key, no realm") << ""
                                                      << ""
                                                      << "" << QStringList{"accept=*/*", "X-Realm="};
    }
    void servicesRequestSendsItsHeadersInOrder()
    {
        QFETCH(QString, companyId);
        QFETCH(QString, realm);
        QFETCH(QString, key);
        QFETCH(QStringList, sent);
        // A slash, a space and a letter outside ASCII, which needs two bytes in UTF-8. They come
        // out as %2F, %20 and %C3%A4.
        const QString screen = QStringLiteral("screen/1 ä");
        w.server->setRoute("GET", FakeKioskServer::servicesPath(screen),
                           FakeKioskServer::success(parse("{\"kioskId\": \"k-1\"}")));
        KioskApi api(QStringLiteral("http"), QStringLiteral("127.0.0.1"), w.sources(companyId, realm, key));
        const auto result = w.drive(api.fetchServices(screen));
        // The result itself is tested first, because the lines after it dereference it.
        QVERIFY(result && result->ok());
        QCOMPARE(result->value->kioskId, QStringLiteral("k-1"));
        // The path is spelled out here and not taken from servicesPath, so a mistake shared by the
        // helper and the client can't cancel itself out.
        const auto requests = w.server->requests("GET", QStringLiteral("/kiosks/screen%2F1%20%C3%A4/services"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(headersNamed(requests.front(), kKioskHeaders), sent);
    }

    // A failed row is one of two kinds. With transport false the server's reply was read and
    // refused, and the error text is compared in full. With transport true there is no reply to
    // report, and the error column is not used.
    void servicesReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("transport");
        QTest::addColumn<QString>("error");
        QTest::newRow("envelope") << 200 << QByteArray("{\"isSuccess\": true, \"body\": {}}") << true << false << "";
        // The whole envelope is wrapped in a JSON string, so the client has to parse twice to
        // reach it.
        QTest::newRow("envelope as JSON text")
            << 200 << QByteArray("\"{\\\"isSuccess\\\": true, \\\"body\\\": {}}\"") << true << false << "";
        // Below 500 the envelope decides and not the HTTP status: a 404 that says isSuccess is a
        // success.
        QTest::newRow("success below 500 whatever the status")
            << 404 << QByteArray("{\"isSuccess\": true, \"body\": {}}") << true << false << "";
        // Only the JSON boolean true counts as success. The text "true" does not, and with no
        // message in the reply the error falls back to "unreadable response".
        QTest::newRow("isSuccess as text")
            << 200 << QByteArray("{\"isSuccess\": \"true\", \"body\": {}}") << false << false
            << "KioskApiException(http 200, code null null): unreadable response";
        // The envelope is fine, but services need an object as body, so a list is refused although
        // isSuccess is true.
        QTest::newRow("a list as body") << 200 << QByteArray("{\"isSuccess\": true, \"body\": []}") << false << false
                                        << "KioskApiException(http 200, code null null): unreadable response";
        QTest::newRow("kiosk not found")
            << 404
            << QByteArray("{\"isSuccess\": false, \"codeText\": \"KioskNotFound\", \"message\": \"No such kiosk\"}")
            << false << false << "KioskApiException(http 404, code null KioskNotFound): No such kiosk";
        // -6112.5 becomes -6113, away from zero, and the numeric message 7 is shown as text.
        QTest::newRow("fractional code rounds half away")
            << 400 << QByteArray("{\"code\": -6112.5, \"message\": 7}") << false << false
            << "KioskApiException(http 400, code -6113 null): 7";
        // A code given as decimal text is read as a number. Only the message is missing, so the
        // fallback text stands beside a valid code.
        QTest::newRow("code as text") << 409 << QByteArray("{\"code\": \"7009\"}") << false << false
                                      << "KioskApiException(http 409, code 7009 null): unreadable response";
        // Read as hexadecimal this would be 7017, one of the codes that lead to a retry. Only
        // decimal text is accepted, so the code stays null.
        QTest::newRow("code text that is no number")
            << 409 << QByteArray("{\"code\": \"0x1B69\"}") << false << false
            << "KioskApiException(http 409, code null null): unreadable response";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << false
                                  << "KioskApiException(http 200, code null null): unreadable response";
        // For this request a status of 500 or more is a failure of the HTTP client, and the
        // envelope in the body is not looked at. The check-in test below shows the opposite rule.
        QTest::newRow("a 503 is the client's error")
            << 503 << QByteArray("{\"isSuccess\": false, \"code\": 1}") << false << true << "";
    }
    void servicesReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(bool, transport);
        QFETCH(QString, error);
        w.server->setRoute("GET", FakeKioskServer::servicesPath(QStringLiteral("s")), rawReply(status, body));
        KioskApi api(QStringLiteral("http"), QStringLiteral("127.0.0.1"), w.sources());
        const auto result = w.drive(api.fetchServices(QStringLiteral("s")));
        QVERIFY(result);
        QCOMPARE(result->ok(), ok);
        if (ok)
            return;
        // An error without its api part is the sign that no reply from the server was interpreted.
        QCOMPARE(!result->error.api.has_value(), transport);
        if (!transport)
            QCOMPARE(result->error.toString(), error);
        else
            QVERIFY(!result->error.transport.isEmpty());
    }

    void ticketRequestSendsItsBodyInKeyOrder()
    {
        const QString kioskId = QStringLiteral("kiosk/7");
        w.server->setRoute("POST", FakeKioskServer::ticketsPath(kioskId), FakeKioskServer::success(ticketBody()));
        // The two fields differ in one point: this one names its own service, the other does not.
        // In the expected body the first keeps "own-service" and the second takes the request's
        // "s-1".
        KioskRequiredField own;
        own.serviceRequiredDataId = QStringLiteral("r-1");
        own.queueBranchServiceId = QStringLiteral("own-service");
        KioskRequiredField plain;
        plain.serviceRequiredDataId = QStringLiteral("r-2");
        KioskTicketRequest request;
        request.queueBranchServiceId = QStringLiteral("s-1");
        request.languageCode = QStringLiteral("ar");
        // Three values go in and two come out: the second has no value and is left out of the
        // body. The text "false" is a value and has to be sent.
        request.fieldValues = {KioskFieldValue::forField(own, request.queueBranchServiceId, QStringLiteral("false")),
                               KioskFieldValue::forField(plain, request.queueBranchServiceId, QString()),
                               KioskFieldValue::forField(plain, request.queueBranchServiceId,
                                                         QStringLiteral("data:text/plain;base64,aGk="),
                                                         QStringLiteral("note.txt"))};
        KioskApi api(QStringLiteral("http"), QStringLiteral("127.0.0.1"), w.sources());
        const auto result = w.drive(api.createTicket(kioskId, request));
        QVERIFY(result && result->ok());

        const auto requests = w.server->requests("POST", QStringLiteral("/kiosks/kiosk%2F7/tickets"));
        QCOMPARE(requests.size(), 1);
        // Compared byte for byte, so the order of keys matters, and so does writing unknown
        // customer ids and a missing file name as null instead of leaving them out.
        QCOMPARE(requests.front().body,
                 QByteArray("{\"queueBranchServiceId\":\"s-1\",\"customerId\":null,\"customerTypeId\":null,"
                            "\"languageCode\":\"ar\",\"fieldValues\":["
                            "{\"queueBranchServiceId\":\"own-service\",\"serviceRequiredDataId\":\"r-1\","
                            "\"value\":\"false\",\"fileName\":null},"
                            "{\"queueBranchServiceId\":\"s-1\",\"serviceRequiredDataId\":\"r-2\","
                            "\"value\":\"data:text/plain;base64,aGk=\",\"fileName\":\"note.txt\"}]}"));
        // The same four headers as for the services request, in the same order, with Content-Type
        // added at the end because this request has a body.
        QCOMPARE(headersNamed(requests.front(), kKioskHeaders),
                 (QStringList{"accept=*/*", "CompanyId=company-1", "X-Realm=realm-1", "X-Device-Key=key-1",
                              "Content-Type=application/json"}));

        const KioskIssuedTicket &ticket = *result->value;
        QCOMPARE(ticket.displayNumber(), QStringLiteral("A-12"));
        QCOMPARE(ticket.ticketReference, std::optional<QString>(QStringLiteral("REF-9")));
        // The reply's own count wins over the ticket's; the minutes come from the ticket, rounded.
        QCOMPARE(ticket.waitingTicketsAhead, 4);
        // 6.5 is rounded up to whole minutes.
        QCOMPARE(ticket.estimatedWaitingMinutes, 7);
        QCOMPARE(ticket.serviceText.value(QStringLiteral("en")), QStringLiteral("Loans"));
    }

    void checkInSendsTheReferenceAsOneSegment()
    {
        // Holds characters with a meaning in an address. Unescaped, the slash would make two
        // segments and the question mark would cut "/check-in" off the path.
        const QString reference = QStringLiteral("AB/12 ?x");
        // The arguments are the status, message, code and code text, so this refusal carries
        // nothing but the code 6113.
        w.server->setRoute("POST", FakeKioskServer::checkInPath(reference),
                           FakeKioskServer::refusal(500, nullptr, 6113, nullptr));
        KioskApi api(QStringLiteral("http"), QStringLiteral("127.0.0.1"), w.sources());
        const auto result = w.drive(api.checkInBooking(reference, QStringLiteral("branch-1"), QStringLiteral("fr")));
        QVERIFY(result && !result->ok());
        // Every status is a reply here: a 500 still carries the server's code.
        QVERIFY(result->error.api);
        QCOMPARE(result->error.api->status, std::optional<int>(500));
        QCOMPARE(result->error.api->code, std::optional<qint64>(6113));
        const auto requests = w.server->requests("POST", QStringLiteral("/online-bookings/AB%2F12%20%3Fx/check-in"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.front().body, QByteArray("{\"branchId\":\"branch-1\",\"languageCode\":\"fr\"}"));
    }

    void unreachableServerIsTheClientsError()
    {
        KioskApiSources sources = w.sources();
        // Closed before the request is made, so nobody is listening and no reply can arrive. With
        // neither status nor code to report, the error must have no api part, unlike the 500
        // above.
        w.server->close();
        KioskApi api(QStringLiteral("http"), QStringLiteral("127.0.0.1"), sources);
        const auto result = w.drive(api.checkInBooking(QStringLiteral("R"), QString(), QStringLiteral("en")));
        QVERIFY(result && !result->ok());
        QVERIFY(!result->error.api);
    }

    // The dash belongs between two parts only: with just a prefix or just a number, that part
    // stands alone.
    void issuedTickets_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("number");
        QTest::newRow("prefix and number") << "{\"ticketPrefix\": \"A\", \"ticketNumber\": 12}"
                                           << "A-12";
        QTest::newRow("prefix alone") << "{\"ticketPrefix\": \"A\"}"
                                      << "A";
        QTest::newRow("number alone") << "{\"ticketNumber\": 7}"
                                      << "7";
        QTest::newRow("neither") << "{}"
                                 << "";
        // The ticket may be nested under "ticket" or lie directly in the body, as in the rows
        // above, and its number may be a text.
        QTest::newRow("number as text") << "{\"ticket\": {\"ticketNumber\": \"15\"}}"
                                        << "15";
        // "abc" is no number and is dropped, and the dash goes with it.
        QTest::newRow("number that is not numeric") << "{\"ticketPrefix\": \"B\", \"ticketNumber\": \"abc\"}"
                                                    << "B";
    }
    void issuedTickets()
    {
        QFETCH(QString, body);
        QFETCH(QString, number);
        QCOMPARE(KioskIssuedTicket::fromJson(parse(body.toUtf8().constData())).displayNumber(), number);
    }

    void receiptConfigurationFromMapOrText()
    {
        const auto fromMap = KioskIssuedTicket::fromJson(parse("{\"receiptDesign\": {\"configuration\": {\"a\": 1}}}"));
        QCOMPARE(fromMap.receiptConfiguration(), std::optional<Json>(parse("{\"a\": 1}")));
        // Here the configuration is a JSON text inside the JSON, which has to be parsed once more
        // to give the same kind of object as above.
        const auto fromText =
            KioskIssuedTicket::fromJson(parse("{\"receiptDesign\": {\"configuration\": \"{\\\"b\\\": 2}\"}}"));
        QCOMPARE(fromText.receiptConfiguration(), std::optional<Json>(parse("{\"b\": 2}")));
        // A configuration that does not parse leaves the optional unset. The ticket itself is
        // still read, so a broken design does not cost the visitor the ticket.
        QVERIFY(!KioskIssuedTicket::fromJson(parse("{\"receiptDesign\": {\"configuration\": \"{nope\"}}"))
                     .receiptConfiguration());
    }

    // The code and code text are stored as JSON source, so that one column can hold a number, a
    // text or null. The posts column is the number of requests the server must see: 2 with a
    // retry, 1 without.
    void retryOnceAfterAShortConflict_data()
    {
        QTest::addColumn<QByteArray>("firstCodeJson");
        QTest::addColumn<QByteArray>("firstCodeTextJson");
        QTest::addColumn<bool>("secondSucceeds");
        QTest::addColumn<int>("posts");
        QTest::addColumn<bool>("ok");
        QTest::newRow("7017 then success") << QByteArray("7017") << QByteArray("null") << true << 2 << true;
        // The second attempt is refused with a code that would itself allow a retry, which shows
        // that there is no third request.
        QTest::newRow("6903 twice: the second decides")
            << QByteArray("6903") << QByteArray("null") << false << 2 << false;
        QTest::newRow("conflict by code text")
            << QByteArray("null") << QByteArray("\"OnlineBookingConflict\"") << true << 2 << true;
        QTest::newRow("reference unavailable")
            << QByteArray("null") << QByteArray("\"AdminReferenceUnavailable\"") << true << 2 << true;
        // The queued success is never fetched: this refusal is passed on after one request, so the
        // result is a failure.
        QTest::newRow("any other refusal is final")
            << QByteArray("6113") << QByteArray("\"TicketQueueFull\"") << true << 1 << false;
    }
    void retryOnceAfterAShortConflict()
    {
        QFETCH(QByteArray, firstCodeJson);
        QFETCH(QByteArray, firstCodeTextJson);
        const Json firstCode = parse(firstCodeJson.constData());
        const Json firstCodeText = parse(firstCodeTextJson.constData());
        QFETCH(bool, secondSucceeds);
        QFETCH(int, posts);
        QFETCH(bool, ok);
        const QString path = FakeKioskServer::ticketsPath(QStringLiteral("k"));
        // Queued replies are handed out in order, so the first request meets this refusal and a
        // retry gets the one queued next.
        w.server->enqueue("POST", path, FakeKioskServer::refusal(409, "busy", firstCode, firstCodeText));
        w.server->enqueue("POST", path,
                          secondSucceeds ? FakeKioskServer::success(ticketBody())
                                         : FakeKioskServer::refusal(409, "still busy", 6903, nullptr));
        KioskApi api(QStringLiteral("http"), QStringLiteral("127.0.0.1"), w.sources());
        KioskTicketRequest request;
        request.queueBranchServiceId = QStringLiteral("s-1");
        // A function that makes the task and not the task itself, since each attempt needs a new
        // request. The request is copied into it, while the api is held by reference and must
        // outlive the call to drive().
        std::function<QCoro::Task<KioskResult<KioskIssuedTicket>>()> action = [&api, request] {
            return api.createTicket(QStringLiteral("k"), request);
        };
        // The QPointer becomes null by itself if the api object is destroyed, so the wait between
        // the attempts does not depend on a dangling pointer.
        const auto result = w.drive(retryOnce(action, QPointer<QObject>(&api), w.sink(), w.clock.get()));
        QVERIFY(result);
        QCOMPARE(result->ok(), ok);
        QCOMPARE(w.server->requests("POST", path).size(), posts);
        // One log line for each retry: 1 when there are two posts, 0 when there is one.
        QCOMPARE(w.logged(QStringLiteral("QMS kiosk: retrying once after ")), posts - 1);
        if (posts == 2) {
            // The line must describe the first refusal, not the second. For the row with 7017 it
            // ends in "(http 409, code 7017 null): busy".
            QCOMPARE(w.lines.front(), QStringLiteral("[2] QMS kiosk: retrying once after KioskApiException(http 409, "
                                                     "code ") +
                                          (firstCode.is_null() ? QStringLiteral("null") : textForm(firstCode)) +
                                          QLatin1Char(' ') +
                                          (firstCodeText.is_null() ? QStringLiteral("null") : textForm(firstCodeText)) +
                                          QStringLiteral("): busy"));
            QCOMPARE(w.requestTimes.size(), 2);
            // The distance between the two requests as the world recorded them. The lower bound
            // proves that the client waits before trying again, and the upper one that it does not
            // wait much longer than needed.
            const qint64 gap = w.requestTimes[1] - w.requestTimes[0];
            QVERIFY2(gap >= 600 && gap < 800, qPrintable(QString::number(gap)));
        }
        // After a second refusal the caller must get that one's message, "still busy", and not the
        // first one's "busy".
        if (!ok && posts == 2)
            QCOMPARE(result->error.api->message, std::optional<QString>(QStringLiteral("still busy")));
    }
};

// Unlike the other tests here, this one needs an application object for the event loop that drives
// the network, but no windows.
QTEST_GUILESS_MAIN(TestKioskApi)
#include "tst_kioskapi.moc"
