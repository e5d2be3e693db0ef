/*
 * Drives a SignalRHubConnection against a scripted hub that listens on a local port, while the
 * connection's timers get a test clock that is advanced by hand. Network steps are therefore
 * awaited with QTRY_ macros or QCoro::waitFor, which run the event loop, and time limits are
 * reached by exact advance() calls. Clock, hub and HTTP client are built anew for each test and
 * lent to its connections; one log list collects the lines of both client and connection. A
 * typical test scripts the hub, starts, causes an event, then compares results, signals and the
 * requests the hub recorded.
 */
#include <QtTest>

#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "fakes/fakesignalrhub.h"
#include "fakes/testsupport.h"
#include "net/httpclient.h"
#include "net/signalrclient.h"

using nlohmann::ordered_json;
using State = SignalRHubConnection::State;

// Lets these types travel through QVariant as table columns. The macro has to stand at global
// scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(SignalRErrorKind)
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// Both parameters are taken by value so that they live in the coroutine frame. The shared box thus
// stays valid even if the test has returned before the task finishes.
template <typename T> QCoro::Task<> storeInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> box)
{
    *box = co_await task;
}

// Starts a task and hands back where its value will land, so that a test can move the clock
// while the task waits.
template <typename T> std::shared_ptr<std::optional<T>> later(QCoro::Task<T> task)
{
    // An empty optional means still waiting. The task returned by storeInto() is dropped on
    // purpose: a QCoro task starts at once and runs on without its handle, filling the box when
    // the awaited value arrives.
    auto box = std::make_shared<std::optional<T>>();
    storeInto(std::move(task), box);
    return box;
}

// Blocks the test but keeps the event loop running. Nothing can advance the clock meanwhile, so a
// call that ends only by a time limit needs later() instead.
SignalRResult run(QCoro::Task<SignalRResult> task)
{
    return QCoro::waitFor(std::move(task));
}

// The text is passed by value because a coroutine outlives the caller's temporaries; a reference
// parameter could dangle.
QCoro::Task<QString> token(QString value)
{
    co_return value;
}

// An answer that is complete and well formed apart from the token, which the caller chooses. A
// token the hub never issued lets negotiation succeed and the socket upgrade fail.
ordered_json negotiateAnswer(const QString &connectionToken)
{
    return {{"negotiateVersion", 1},
            {"connectionId", "scripted-id"},
            {"connectionToken", connectionToken.toStdString()},
            {"availableTransports", {{{"transport", "WebSockets"}, {"transferFormats", {"Text"}}}}}};
}

} // namespace

// Connections are locals of the test methods, so they are gone before cleanup() destroys the clock
// and HTTP client they point to. Keep it that way: a connection held as a member would need to be
// reset first.
class TestSignalRClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void startNegotiatesAndInvokes_data();
    void startNegotiatesAndInvokes();
    void invokeFailures_data();
    void invokeFailures();
    void hubCallsClientMethods();
    void headersAndTokenReachNegotiateAndUpgrade();
    void negotiateRedirect_data();
    void negotiateRedirect();
    void startFailures_data();
    void startFailures();
    void pingKeepsAliveAndSilentHubTimesOut();
    void closeMessage_data();
    void closeMessage();
    void dropWithoutReconnectCloses();
    void automaticReconnectComesBackThenGivesUp();
    void stopDuringReconnectCancelsIt();
    void malformedFramesAreDropped_data();
    void malformedFramesAreDropped();
    void secretsStayOutOfLogs();

private:
    std::unique_ptr<SignalRHubConnection> makeConnection(SignalROptions options = {});
    static bool started(SignalRHubConnection &connection);

    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<FakeSignalRHub> m_hub;
    std::unique_ptr<HttpClient> m_http;
    // Filled through lambdas that capture this. It is a plain member and outlives the HTTP client
    // and the connections that write to it.
    QStringList m_log;
};

// The hub must be listening before makeConnection() asks for its URL. The log is cleared because
// the same test object serves every test and every table row.
void TestSignalRClient::init()
{
    QStandardPaths::setTestModeEnabled(true);
    m_log.clear();
    m_clock = std::make_unique<TestClock>();
    m_hub = std::make_unique<FakeSignalRHub>();
    QVERIFY(m_hub->listen());
    m_http = std::make_unique<HttpClient>();
    m_http->setRequestLogger(RequestLogger([this](const QString &line, int) { m_log << line; }));
}

void TestSignalRClient::cleanup()
{
    // The hub goes first, so its sockets close while the HTTP client still exists; the clock goes
    // last.
    m_hub.reset();
    m_http.reset();
    m_clock.reset();
}

// Takes the options by value and overwrites clock, HTTP client and log sink, so a test sets only
// what it cares about and can use the same options for a second connection.
std::unique_ptr<SignalRHubConnection> TestSignalRClient::makeConnection(SignalROptions options)
{
    options.clock = m_clock.get();
    options.httpClient = m_http.get();
    options.logSink = [this](const QString &line, int) { m_log << line; };
    return std::make_unique<SignalRHubConnection>(m_hub->hubUrl(), std::move(options));
}

// Returns a bool instead of using QVERIFY itself, because that macro leaves the function with a
// bare return. Callers wrap the call in QVERIFY, and the warning keeps the reason for the failure.
bool TestSignalRClient::started(SignalRHubConnection &connection)
{
    const SignalRResult result = run(connection.start());
    if (!result.ok || connection.state() != State::Connected) {
        qWarning().noquote() << "start failed:" << result.error;
        return false;
    }
    return true;
}

void TestSignalRClient::startNegotiatesAndInvokes_data()
{
    QTest::addColumn<int>("negotiateVersion");
    QTest::newRow("version 1: the socket carries the connection token, not the id") << 1;
    QTest::newRow("version 0: the socket carries the connection id") << 0;
}

void TestSignalRClient::startNegotiatesAndInvokes()
{
    // The column sets what the hub answers with. The client's request asks for version 1 in both
    // rows, as checked below, so an older hub has to be recognised by its answer.
    QFETCH(int, negotiateVersion);
    m_hub->setNegotiateVersion(negotiateVersion);
    m_hub->setCompletion(QStringLiteral("JoinAsScreen"), true);
    m_hub->setCompletion(QStringLiteral("GetLimits"), {{"fps", 4}, {"maxWidth", 1280}});
    // Echoes the first argument, which makes each answer traceable to its call.
    m_hub->setHandler(QStringLiteral("Echo"), [](const FakeSignalRHub::Invocation &invocation) {
        return FakeSignalRHub::Completion::value(invocation.arguments.at(0));
    });

    auto connection = makeConnection();
    QSignalSpy connected(connection.get(), &SignalRHubConnection::connected);
    QSignalSpy closed(connection.get(), &SignalRHubConnection::closed);
    QVERIFY(started(*connection));
    QCOMPARE(connected.count(), 1);
    // value(0) gives an empty string if the hub issued nothing, so the comparison can report it
    // where first() would assert.
    QCOMPARE(connection->connectionId(), m_hub->issuedConnectionIds().value(0));

    QCOMPARE(m_hub->negotiateRequests().size(), 1);
    const FakeRequest negotiate = m_hub->negotiateRequests().first();
    QCOMPARE(negotiate.method, QByteArray("POST"));
    QCOMPARE(negotiate.path, QStringLiteral("/hubs/test/negotiate"));
    QCOMPARE(negotiate.query.queryItemValue(QStringLiteral("negotiateVersion")), QStringLiteral("1"));
    QCOMPARE(m_hub->upgradeRequests().size(), 1);
    // The fake's tokens hold "+", "/" and "=": they must survive the query intact.
    QCOMPARE(m_hub->upgradeRequests().first().query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded),
             m_hub->issuedConnectionTokens().value(0));
    // Comparing the whole list also proves that the handshake was sent once only.
    QCOMPARE(m_hub->handshakes(), QList<ordered_json>{ordered_json({{"protocol", "json"}, {"version", 1}})});

    // A braced list of plain strings becomes a JSON array, here two positional arguments. A list
    // made of name and value pairs, like the GetLimits answer above, becomes an object.
    const SignalRResult joined = run(connection->invoke(QStringLiteral("JoinAsScreen"), {"session-1", "screen-tok"}));
    QVERIFY2(joined.ok, qPrintable(joined.error));
    QCOMPARE(joined.value, ordered_json(true));
    const auto joins = m_hub->invocations(QStringLiteral("JoinAsScreen"));
    QCOMPARE(joins.size(), 1);
    QCOMPARE(joins.first().arguments, ordered_json::array({"session-1", "screen-tok"}));
    QVERIFY(!joins.first().invocationId.isEmpty());

    QCOMPARE(run(connection->invoke(QStringLiteral("GetLimits"))).value,
             ordered_json({{"fps", 4}, {"maxWidth", 1280}}));
    // A completion without a result is still a success; the value is then JSON null, so callers
    // have to look at ok and not at the value.
    const SignalRResult nothing = run(connection->invoke(QStringLiteral("Unscripted"), {1}));
    QVERIFY(nothing.ok);
    QVERIFY(nothing.value.is_null());

    // Answers find their own callers when several calls are in flight.
    auto first = later(connection->invoke(QStringLiteral("Echo"), {"first"}));
    // Both calls name the same method, so only the invocation id can tell the two answers apart.
    auto second = later(connection->invoke(QStringLiteral("Echo"), {"second"}));
    QTRY_VERIFY(first->has_value() && second->has_value());
    QCOMPARE((*first)->value, ordered_json("first"));
    QCOMPARE((*second)->value, ordered_json("second"));

    // send() expects no answer: the message goes out without an invocation id, and the returned
    // bool says only whether it could be sent.
    QVERIFY(connection->send(QStringLiteral("SendFrame"), {"session-1", "QUJD"}));
    QTRY_COMPARE(m_hub->invocations(QStringLiteral("SendFrame")).size(), 1);
    QCOMPARE(m_hub->invocations(QStringLiteral("SendFrame")).first().arguments,
             ordered_json::array({"session-1", "QUJD"}));
    QVERIFY(m_hub->invocations(QStringLiteral("SendFrame")).first().invocationId.isEmpty());

    // A requested stop reports closed with an empty text, unlike a lost connection. Stopping again
    // is harmless and must not emit a second closed, hence the count of 1 both times.
    QCoro::waitFor(connection->stop());
    QCOMPARE(connection->state(), State::Disconnected);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.first().first().toString(), QString());
    QTRY_VERIFY(m_hub->connectionIds().isEmpty());
    QCoro::waitFor(connection->stop());
    QCOMPARE(closed.count(), 1);
    // A stopped connection refuses calls at once rather than queueing them for a later start.
    QCOMPARE(run(connection->invoke(QStringLiteral("JoinAsScreen"))).errorKind, SignalRErrorKind::NotConnected);
    QVERIFY(!connection->send(QStringLiteral("SendFrame")));
}

// Names the way a row provokes its failure. The table carries it as an int, which saves
// registering another metatype.
enum class FailureMode { NotStarted, BadArguments, HubError, TimeLimit, ConnectionDropped, Stopped };

void TestSignalRClient::invokeFailures_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<SignalRErrorKind>("kind");
    QTest::addColumn<QString>("fragment");
    QTest::newRow("not connected: nothing is sent")
        << int(FailureMode::NotStarted) << SignalRErrorKind::NotConnected << QStringLiteral("not connected");
    QTest::newRow("arguments that are no array are refused")
        << int(FailureMode::BadArguments) << SignalRErrorKind::InvalidArgument << QStringLiteral("array");
    QTest::newRow("an error completion carries the hub's text")
        << int(FailureMode::HubError) << SignalRErrorKind::Hub << QStringLiteral("boom: session gone");
    QTest::newRow("a silent hub runs into the caller's time limit")
        << int(FailureMode::TimeLimit) << SignalRErrorKind::Timeout << QStringLiteral("5000 ms");
    // The fragment is empty because the wording of a broken socket's error is not fixed here; an
    // empty fragment matches any text, so this row checks the kind alone.
    QTest::newRow("a dropped connection fails the waiting call")
        << int(FailureMode::ConnectionDropped) << SignalRErrorKind::ConnectionLost << QString();
    QTest::newRow("stop() fails the waiting call")
        << int(FailureMode::Stopped) << SignalRErrorKind::Stopped << QStringLiteral("stopped");
}

// The hub knows three methods: one that fails, one that never answers and one that returns 7. The
// rows for a missing start and for bad arguments call the last one, so only the client itself can
// be the cause of their failure.
void TestSignalRClient::invokeFailures()
{
    QFETCH(int, mode);
    QFETCH(SignalRErrorKind, kind);
    QFETCH(QString, fragment);
    m_hub->setCompletionError(QStringLiteral("Fails"), QStringLiteral("boom: session gone"));
    m_hub->setNoCompletion(QStringLiteral("Slow"));
    m_hub->setCompletion(QStringLiteral("Fast"), 7);

    auto connection = makeConnection();
    if (FailureMode(mode) != FailureMode::NotStarted)
        QVERIFY(started(*connection));

    std::shared_ptr<std::optional<SignalRResult>> result;
    switch (FailureMode(mode)) {
    case FailureMode::NotStarted:
        // later() serves even the calls that fail at once, so that all rows share the checks after
        // the switch.
        result = later(connection->invoke(QStringLiteral("Fast")));
        break;
    case FailureMode::BadArguments:
        result = later(connection->invoke(QStringLiteral("Fast"), "not an array"));
        break;
    case FailureMode::HubError:
        result = later(connection->invoke(QStringLiteral("Fails"), {1}));
        break;
    case FailureMode::TimeLimit:
        result = later(connection->invoke(QStringLiteral("Slow"), ordered_json::array(), 5000));
        // Waits until the hub has the call, so that the time limit, the drop or the stop meets a
        // call that is really under way.
        QTRY_COMPARE(m_hub->invocations(QStringLiteral("Slow")).size(), 1);
        // Tests both sides of the limit: at 4999 ms the call must still wait, and the next
        // millisecond brings it to 5000. Running pending events in between gives a timer that is
        // due too early the chance to show itself.
        m_clock->advance(4999);
        QCoreApplication::processEvents();
        QVERIFY(!result->has_value());
        m_clock->advance(1);
        break;
    case FailureMode::ConnectionDropped:
        result = later(connection->invoke(QStringLiteral("Slow")));
        QTRY_COMPARE(m_hub->invocations(QStringLiteral("Slow")).size(), 1);
        m_hub->dropConnections();
        break;
    case FailureMode::Stopped:
        result = later(connection->invoke(QStringLiteral("Slow")));
        QTRY_COMPARE(m_hub->invocations(QStringLiteral("Slow")).size(), 1);
        QCoro::waitFor(connection->stop());
        break;
    }
    QTRY_VERIFY(result->has_value());
    // The reference points into the shared box, which the local result keeps alive to the end of
    // the test.
    const SignalRResult &failure = **result;
    QVERIFY(!failure.ok);
    QCOMPARE(failure.errorKind, kind);
    QVERIFY2(failure.error.contains(fragment), qPrintable(failure.error));

    // A failed call leaves a live connection usable.
    if (connection->state() == State::Connected)
        QCOMPARE(run(connection->invoke(QStringLiteral("Fast"))).value, ordered_json(7));
}

// Handlers are registered before start(), so no early call from the hub can be missed. The calls
// list records who ran and in which order.
void TestSignalRClient::hubCallsClientMethods()
{
    auto connection = makeConnection();
    QObject context;
    QStringList calls;
    QList<ordered_json> payloads;
    connection->on(QStringLiteral("qmsEvent"), &context, [&](const ordered_json &arguments) {
        calls << QStringLiteral("first");
        payloads << arguments;
    });
    // Method names match without regard to case: qmsEvent and QMSEVENT are both called for the
    // hub's QmsEvent, in the order they were registered.
    connection->on(QStringLiteral("QMSEVENT"), &context,
                   [&](const ordered_json &) { calls << QStringLiteral("second"); });
    connection->on(QStringLiteral("throws"), &context, [&](const ordered_json &) {
        calls << QStringLiteral("throws");
        throw std::runtime_error("handler failed");
    });
    auto gone = std::make_unique<QObject>();
    // The context object ties the handler's life to its own. It is destroyed before the start, so
    // "orphan" must never appear in the list.
    connection->on(QStringLiteral("orphan"), gone.get(),
                   [&](const ordered_json &) { calls << QStringLiteral("orphan"); });
    gone.reset();
    QVERIFY(started(*connection));

    const ordered_json event = {{"entityType", "hall_display"}, {"eventType", "updated"}};
    QCOMPARE(m_hub->invokeClient(QStringLiteral("QmsEvent"), ordered_json::array({event})), 1);
    QTRY_COMPARE(calls, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    // A handler receives the whole argument array, not the first argument, so even a single event
    // arrives wrapped in [ ].
    QCOMPARE(payloads.first(), ordered_json::array({event}));

    // A throwing handler and a handler whose context is gone do not stop what follows.
    m_hub->invokeClient(QStringLiteral("throws"), ordered_json::array());
    m_hub->invokeClient(QStringLiteral("orphan"), ordered_json::array());
    m_hub->invokeClient(QStringLiteral("qmsEvent"), ordered_json::array({2}));
    // Two entries from the first event, one from the throwing handler, none from the orphan and
    // two from the last event make five.
    QTRY_COMPARE(calls.size(), 5);
    QCOMPARE(calls.mid(2), QStringList({QStringLiteral("throws"), QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(connection->state(), State::Connected);

    // A hub call that asks for a result gets an error completion rather than silence.
    m_hub->invokeClientWithId(QStringLiteral("qmsEvent"), ordered_json::array({3}), QStringLiteral("hub-1"));
    QTRY_COMPARE(m_hub->clientCompletions().size(), 1);
    const ordered_json completion = m_hub->clientCompletions().first();
    QCOMPARE(completion.value("invocationId", std::string()), std::string("hub-1"));
    QVERIFY(completion.contains("error"));

    // The name differs in case from both registrations, yet off() removes the two handlers
    // together.
    connection->off(QStringLiteral("QmsEvent"));
    const qsizetype before = calls.size();
    m_hub->invokeClient(QStringLiteral("qmsEvent"), ordered_json::array({4}));
    // Also serves as a marker: messages arrive in order, so once the completion for hub-2 is back,
    // the call before it has been handled too and the unchanged count means something. A call that
    // wants a result is answered even when no handler is left.
    m_hub->invokeClientWithId(QStringLiteral("qmsEvent"), ordered_json::array({5}), QStringLiteral("hub-2"));
    QTRY_COMPARE(m_hub->clientCompletions().size(), 2);
    QCOMPARE(calls.size(), before);
}

void TestSignalRClient::headersAndTokenReachNegotiateAndUpgrade()
{
    SignalROptions options;
    // The third value holds a line break that would start a header of its own, and the last name
    // holds a space, which HTTP forbids. Such entries must not stop the connection from starting.
    options.headers = {{"X-Device-Key", "device-key-1"},
                       {"X-Extra", "extra value"},
                       {"X-Evil", "a\r\nInjected: yes"},
                       {"Bad Name", "x"}};
    options.accessTokenProvider = [] { return token(QStringLiteral("bearer-value-1")); };
    auto connection = makeConnection(options);
    QVERIFY(started(*connection));

    QCOMPARE(m_hub->negotiateRequests().size(), 1);
    QCOMPARE(m_hub->upgradeRequests().size(), 1);
    // Both requests are checked alike, because negotiation goes through the HTTP client and the
    // upgrade through the socket: headers have to be handed to each of them.
    const QList<std::pair<QString, FakeRequest>> requests = {
        {QStringLiteral("negotiate"), m_hub->negotiateRequests().first()},
        {QStringLiteral("upgrade"), m_hub->upgradeRequests().first()}};
    for (const auto &[what, request] : requests) {
        QVERIFY2(request.header("X-Device-Key") == "device-key-1", qPrintable(what));
        QVERIFY2(request.header("X-Extra") == "extra value", qPrintable(what));
        QVERIFY2(request.header("Authorization") == "Bearer bearer-value-1", qPrintable(what));
        QVERIFY2(!request.hasHeader("Injected") && !request.hasHeader("X-Evil"), qPrintable(what));
    }
    // The token travels in the header only, never in the address.
    QVERIFY(!m_hub->upgradeRequests().first().rawQuery.contains("bearer-value-1"));
}

// Both hosts lead to the same fake hub, but an origin is compared by its text, so localhost counts
// as another one than 127.0.0.1.
void TestSignalRClient::negotiateRedirect_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("keepsDeviceKey");
    QTest::newRow("same origin: our headers follow the redirect") << QStringLiteral("127.0.0.1") << true;
    QTest::newRow("another origin: our credentials stay behind") << QStringLiteral("localhost") << false;
}

void TestSignalRClient::negotiateRedirect()
{
    QFETCH(QString, host);
    QFETCH(bool, keepsDeviceKey);
    // The extra query item shows whether the redirect address is kept whole when negotiateVersion
    // and the connection id are added to it.
    const QString target = QStringLiteral("http://%1:%2/hubs/test?via=redirect").arg(host).arg(m_hub->port());
    // Only the first negotiation gets this answer. The second one, at the new address, receives
    // the hub's normal reply.
    m_hub->enqueueNegotiateResponse(
        FakeResponse::json({{"url", target.toStdString()}, {"accessToken", "redirect-token"}}));

    SignalROptions options;
    options.headers = {{"X-Device-Key", "device-key-1"}, {"X-Extra", "extra"}};
    options.accessTokenProvider = [] { return token(QStringLiteral("first-token")); };
    auto connection = makeConnection(options);
    QVERIFY(started(*connection));

    QCOMPARE(m_hub->negotiateRequests().size(), 2);
    QCOMPARE(m_hub->negotiateRequests().at(0).header("Authorization"), QByteArray("Bearer first-token"));
    const FakeRequest second = m_hub->negotiateRequests().at(1);
    QCOMPARE(second.query.queryItemValue(QStringLiteral("via")), QStringLiteral("redirect"));
    QCOMPARE(second.query.queryItemValue(QStringLiteral("negotiateVersion")), QStringLiteral("1"));
    const FakeRequest upgrade = m_hub->upgradeRequests().first();
    QCOMPARE(upgrade.query.queryItemValue(QStringLiteral("via")), QStringLiteral("redirect"));
    // The token from the redirect replaces the provider's own on both later requests. On a foreign
    // origin the device key is held back, but X-Extra still goes along, so headers are sorted out
    // one by one and not dropped as a whole.
    for (const FakeRequest &request : {second, upgrade}) {
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer redirect-token"));
        QCOMPARE(request.header("X-Extra"), QByteArray("extra"));
        QCOMPARE(request.hasHeader("X-Device-Key"), keepsDeviceKey);
    }
}

// A row breaks either the negotiation or the handshake. If handshakeError is set, its negotiate
// column is only a filler that the test does not queue.
void TestSignalRClient::startFailures_data()
{
    QTest::addColumn<FakeResponse>("negotiate");
    QTest::addColumn<QString>("handshakeError");
    QTest::addColumn<SignalRErrorKind>("kind");
    QTest::addColumn<QString>("fragment");

    // A proper answer in all but the transport on offer, so the missing WebSockets entry is the
    // only possible reason for the refusal.
    const ordered_json longPollingOnly = {
        {"negotiateVersion", 1},
        {"connectionId", "a"},
        {"connectionToken", "b"},
        {"availableTransports", {{{"transport", "LongPolling"}, {"transferFormats", {"Text"}}}}}};
    FakeResponse html;
    html.body = "<html>maintenance</html>";
    html.headers = {{"Content-Type", "text/html"}};

    QTest::newRow("negotiate answers 500")
        << FakeResponse::failure(500) << QString() << SignalRErrorKind::Negotiate << QStringLiteral("500");
    QTest::newRow("negotiate answers with an error field")
        << FakeResponse::json({{"error", "key not accepted"}}) << QString() << SignalRErrorKind::Negotiate
        << QStringLiteral("key not accepted");
    QTest::newRow("no WebSockets transport on offer") << FakeResponse::json(longPollingOnly) << QString()
                                                      << SignalRErrorKind::Negotiate << QStringLiteral("WebSockets");
    QTest::newRow("negotiate answer is not JSON")
        << html << QString() << SignalRErrorKind::Negotiate << QStringLiteral("JSON");
    // Deep nesting can exhaust the stack of a parser or destructor that recurses per level. It has
    // to end as an ordinary error that mentions JSON, not as a crash.
    FakeResponse deep;
    deep.body = nestedJson(50000);
    deep.headers = {{"Content-Type", "application/json"}};
    QTest::newRow("negotiate answer nested 50 000 deep")
        << deep << QString() << SignalRErrorKind::Negotiate << QStringLiteral("JSON");
    QTest::newRow("redirect to something that is not http")
        << FakeResponse::json({{"url", "ftp://127.0.0.1/hub"}}) << QString() << SignalRErrorKind::Negotiate
        << QStringLiteral("http");
    // Negotiation succeeds here, so the error belongs to the next stage: the hub turns the socket
    // away and the kind is Transport.
    QTest::newRow("the hub does not know the connection token")
        << FakeResponse::json(negotiateAnswer(QStringLiteral("unknown-token"))) << QString()
        << SignalRErrorKind::Transport << QString();
    QTest::newRow("the hub refuses the handshake")
        << FakeResponse() << QStringLiteral("protocol not allowed here") << SignalRErrorKind::Handshake
        << QStringLiteral("protocol not allowed here");
}

void TestSignalRClient::startFailures()
{
    QFETCH(FakeResponse, negotiate);
    QFETCH(QString, handshakeError);
    QFETCH(SignalRErrorKind, kind);
    QFETCH(QString, fragment);
    if (handshakeError.isEmpty())
        m_hub->enqueueNegotiateResponse(negotiate);
    // Set in every row. An empty text stands for a handshake that is accepted, so the negotiation
    // rows are not disturbed by it.
    m_hub->setHandshakeError(handshakeError);

    auto connection = makeConnection();
    QSignalSpy connected(connection.get(), &SignalRHubConnection::connected);
    QSignalSpy closed(connection.get(), &SignalRHubConnection::closed);
    const SignalRResult failure = run(connection->start());
    QVERIFY(!failure.ok);
    QCOMPARE(failure.errorKind, kind);
    QVERIFY2(failure.error.contains(fragment), qPrintable(failure.error));
    QCOMPARE(connection->state(), State::Disconnected);
    // A failed start is reported by the result alone. Neither signal may fire, since closed
    // belongs to a connection that was once up.
    QCOMPARE(connected.count(), 0);
    QCOMPARE(closed.count(), 0);

    // The same connection starts once the hub behaves.
    m_hub->setHandshakeError(QString());
    QVERIFY(started(*connection));
}

// The server time-out counts from the last message received and the ping interval is half of it,
// so one answered ping per interval is enough to stay connected.
void TestSignalRClient::pingKeepsAliveAndSilentHubTimesOut()
{
    auto connection = makeConnection();
    QSignalSpy closed(connection.get(), &SignalRHubConnection::closed);
    QVERIFY(started(*connection));
    QCOMPARE(m_hub->pingsReceived(), 0);

    // Every 15 s without traffic a ping goes out; the hub's answers keep the connection alive
    // well past the 30 s server time-out.
    for (int i = 1; i <= 4; ++i) {
        m_clock->advance(15000);
        QTRY_COMPARE(m_hub->pingsReceived(), i);
        // Waits for the answer before time moves on. If the clock jumped again too early, two
        // steps of 15 s would add up to 30 s of silence and close a healthy connection.
        QTRY_COMPARE(connection->lastReceivedAtMs(), m_clock->monotonicMs());
        QCOMPARE(connection->state(), State::Connected);
    }

    // A hub that falls silent is given up 30 s after it last said anything.
    m_hub->setAnswerPings(false);
    m_clock->advance(15000);
    QTRY_COMPARE(m_hub->pingsReceived(), 5);
    // The last answer came before the previous step, so 15000 + 14999 = 29999 ms of silence have
    // passed and the connection must still be up. One more millisecond reaches 30000.
    m_clock->advance(14999);
    QCoreApplication::processEvents();
    QCOMPARE(connection->state(), State::Connected);
    QCOMPARE(closed.count(), 0);
    m_clock->advance(1);
    QTRY_COMPARE(closed.count(), 1);
    QVERIFY2(closed.first().first().toString().contains(QLatin1String("time-out")),
             qPrintable(closed.first().first().toString()));
    QCOMPARE(connection->state(), State::Disconnected);
    QTRY_VERIFY(m_hub->connectionIds().isEmpty());
}

// Reconnecting needs two consents: the hub's allowReconnect and a list of delays in the options.
// Each row without one of them expects closed.
void TestSignalRClient::closeMessage_data()
{
    QTest::addColumn<bool>("hasError");
    QTest::addColumn<bool>("allowReconnect");
    QTest::addColumn<bool>("reconnectEnabled");
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("close with an error ends the connection, even with reconnect on") << true << false << true << false;
    QTest::newRow("clean close ends the connection without an error") << false << false << true << false;
    QTest::newRow("close that allows reconnecting reconnects") << true << true << true << true;
    QTest::newRow("allowReconnect without automatic reconnect closes") << true << true << false << false;
}

void TestSignalRClient::closeMessage()
{
    QFETCH(bool, hasError);
    QFETCH(bool, allowReconnect);
    QFETCH(bool, reconnectEnabled);
    QFETCH(bool, reconnects);
    SignalROptions options;
    // Left alone, the options keep their default, which does not reconnect.
    if (reconnectEnabled)
        options.reconnectDelaysMs = {0, 2000};
    auto connection = makeConnection(options);
    QSignalSpy closed(connection.get(), &SignalRHubConnection::closed);
    QSignalSpy reconnecting(connection.get(), &SignalRHubConnection::reconnecting);
    QSignalSpy reconnected(connection.get(), &SignalRHubConnection::reconnected);
    QVERIFY(started(*connection));

    // nullopt leaves the error out of the close message, which is not the same as sending an empty
    // one.
    m_hub->sendClose(hasError ? std::optional<QString>(QStringLiteral("hub shutting down")) : std::nullopt,
                     allowReconnect);
    if (reconnects) {
        // The first delay is 0, so the attempt runs without moving the clock.
        QTRY_COMPARE(reconnected.count(), 1);
        QCOMPARE(reconnecting.count(), 1);
        QVERIFY(reconnecting.first().first().toString().contains(QLatin1String("hub shutting down")));
        QCOMPARE(connection->state(), State::Connected);
        QCOMPARE(closed.count(), 0);
        // One negotiation for the start and one for the reconnect: a new connection needs a new
        // token and cannot go on with the old one.
        QCOMPARE(m_hub->negotiateRequests().size(), 2);
        return;
    }
    QTRY_COMPARE(closed.count(), 1);
    const QString error = closed.first().first().toString();
    // Works in both directions: the hub's text must show up if it was sent and must be absent if
    // it was not.
    QCOMPARE(error.contains(QLatin1String("hub shutting down")), hasError);
    if (!hasError)
        QCOMPARE(error, QString());
    QCOMPARE(reconnecting.count(), 0);
    QCOMPARE(connection->state(), State::Disconnected);
}

void TestSignalRClient::dropWithoutReconnectCloses()
{
    m_hub->setNoCompletion(QStringLiteral("Slow"));
    auto connection = makeConnection();
    QSignalSpy closed(connection.get(), &SignalRHubConnection::closed);
    QSignalSpy reconnecting(connection.get(), &SignalRHubConnection::reconnecting);
    QVERIFY(started(*connection));
    // Left waiting on purpose, to see that a lost connection ends open calls as well as announcing
    // itself.
    auto waiting = later(connection->invoke(QStringLiteral("Slow")));
    QTRY_COMPARE(m_hub->invocations(QStringLiteral("Slow")).size(), 1);

    m_hub->dropConnections();
    QTRY_COMPARE(closed.count(), 1);
    // Unlike stop(), an unexpected drop always gives a reason, so listeners can tell the two apart
    // by whether the text is empty.
    QVERIFY(!closed.first().first().toString().isEmpty());
    QCOMPARE(connection->state(), State::Disconnected);
    QTRY_VERIFY(waiting->has_value());
    QCOMPARE((*waiting)->errorKind, SignalRErrorKind::ConnectionLost);

    // Two minutes on the test clock would bring out a hidden retry; the single negotiation shows
    // that there was none.
    m_clock->advance(120000);
    QCoreApplication::processEvents();
    QCOMPARE(reconnecting.count(), 0);
    QCOMPARE(m_hub->negotiateRequests().size(), 1);
}

// Covers two outages in a row with delays of 0, 2 and 10 s. The signal counters run on through
// both, so the expected numbers add up over the whole test.
void TestSignalRClient::automaticReconnectComesBackThenGivesUp()
{
    m_hub->setCompletion(QStringLiteral("JoinAsScreen"), true);
    SignalROptions options;
    options.reconnectDelaysMs = {0, 2000, 10000};
    auto connection = makeConnection(options);
    QSignalSpy reconnecting(connection.get(), &SignalRHubConnection::reconnecting);
    QSignalSpy reconnected(connection.get(), &SignalRHubConnection::reconnected);
    QSignalSpy failed(connection.get(), &SignalRHubConnection::reconnectAttemptFailed);
    QSignalSpy closed(connection.get(), &SignalRHubConnection::closed);
    QVERIFY(started(*connection));
    const QString firstId = connection->connectionId();

    // The hub goes away: the immediate attempt fails, the one after 2 s finds it back.
    const quint16 port = m_hub->port();
    m_hub->close();
    QTRY_COMPARE(reconnecting.count(), 1);
    QCOMPARE(connection->state(), State::Reconnecting);
    QTRY_COMPARE(failed.count(), 1);
    // Calls made during an outage fail at once; they are not stored and sent after the reconnect.
    QCOMPARE(run(connection->invoke(QStringLiteral("JoinAsScreen"))).errorKind, SignalRErrorKind::NotConnected);
    QVERIFY(m_hub->listen(port));
    // The clock has not moved since the failed attempt, so 1999 ms is one short of the second
    // delay and nothing may happen yet.
    m_clock->advance(1999);
    QCoreApplication::processEvents();
    QCOMPARE(reconnected.count(), 0);
    m_clock->advance(1);
    QTRY_COMPARE(reconnected.count(), 1);
    QCOMPARE(connection->state(), State::Connected);
    // A reconnect is a new connection for the hub. Whatever was tied to the old id has to be set
    // up again, and the signal hands over the new id for that.
    QVERIFY(connection->connectionId() != firstId);
    QCOMPARE(reconnected.first().first().toString(), connection->connectionId());
    QCOMPARE(run(connection->invoke(QStringLiteral("JoinAsScreen"))).value, ordered_json(true));
    QCOMPARE(closed.count(), 0);

    // Gone for good: every delay of the list is tried once, then the connection closes.
    m_hub->close();
    QTRY_COMPARE(reconnecting.count(), 2);
    // One failure is left over from the first outage. The second outage adds three, at 0, 2000 and
    // 10000 ms, which makes the count 2, then 3, then 4.
    QTRY_COMPARE(failed.count(), 2);
    m_clock->advance(2000);
    QTRY_COMPARE(failed.count(), 3);
    m_clock->advance(10000);
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(failed.count(), 4);
    // The signal carries the number of the attempt within the current outage: 3, not 4, because
    // the successful reconnect started the count afresh.
    QCOMPARE(failed.last().first().toInt(), 3);
    QVERIFY(closed.first().first().toString().contains(QLatin1String("3 attempts")));
    QCOMPARE(connection->state(), State::Disconnected);
    // Once the list is used up, there is no further attempt, however much time passes.
    m_clock->advance(60000);
    QCoreApplication::processEvents();
    QCOMPARE(failed.count(), 4);
}

void TestSignalRClient::stopDuringReconnectCancelsIt()
{
    SignalROptions options;
    // A long first delay holds the connection in Reconnecting with no attempt under way, so stop()
    // meets a pending timer.
    options.reconnectDelaysMs = {5000};
    auto connection = makeConnection(options);
    QSignalSpy closed(connection.get(), &SignalRHubConnection::closed);
    QVERIFY(started(*connection));
    m_hub->dropConnections();
    QTRY_COMPARE(connection->state(), State::Reconnecting);

    QCoro::waitFor(connection->stop());
    QCOMPARE(connection->state(), State::Disconnected);
    QCOMPARE(closed.count(), 1);
    // Stopping turns the outage into a requested end, so the text is empty although the connection
    // was lost before.
    QCOMPARE(closed.first().first().toString(), QString());
    // Well past the 5000 ms: a timer that survived stop() would show up as a second negotiation.
    m_clock->advance(10000);
    QCoreApplication::processEvents();
    QCOMPARE(m_hub->negotiateRequests().size(), 1);
    QCOMPARE(closed.count(), 1);
}

// A record ends with the byte 0x1E and not with the frame, so frames and records need not line up.
// Rows without a number expect no handler call from their frames.
void TestSignalRClient::malformedFramesAreDropped_data()
{
    QTest::addColumn<QByteArrayList>("frames");
    QTest::addColumn<int>("probes"); // valid "probe" calls inside the frames
    auto row = [](const char *name, QByteArrayList frames, int probes = 0) { QTest::newRow(name) << frames << probes; };
    row("not JSON", {"this is not json\x1e"});
    row("JSON array instead of an object", {"[1,2,3]\x1e"});
    row("no message type", {"{\"target\":\"probe\",\"arguments\":[0]}\x1e"});
    row("message type as text", {"{\"type\":\"1\",\"target\":\"probe\",\"arguments\":[0]}\x1e"});
    row("unknown message type", {"{\"type\":99}\x1e"});
    row("invocation without a target", {"{\"type\":1,\"arguments\":[1]}\x1e"});
    row("arguments that are no array", {"{\"type\":1,\"target\":\"probe\",\"arguments\":{\"a\":1}}\x1e"});
    row("completion without an id", {"{\"type\":3,\"result\":1}\x1e"});
    // Can happen in ordinary use, when the answer to a call arrives after its time limit; it has
    // to be ignored quietly.
    row("completion nobody waits for", {"{\"type\":3,\"invocationId\":\"999\",\"result\":1}\x1e"});
    row("stream item", {"{\"type\":2,\"invocationId\":\"1\",\"item\":5}\x1e"});
    row("empty records", {"\x1e\x1e\x1e"});
    row("deep nesting", {QByteArray(100000, '[') + QByteArray(100000, ']') + '\x1e'});
    row("call with arguments 50 000 deep",
        {"{\"type\":1,\"target\":\"probe\",\"arguments\":[" + nestedJson(50000) + "]}\x1e"});
    // The first half has no end mark, so it must be kept until the second frame completes the
    // record; then the handler runs once.
    row("record split over two frames", {"{\"type\":1,\"tar", "get\":\"probe\",\"arguments\":[0]}\x1e"}, 1);
    // The broken record in the middle costs only itself. The last one has no arguments at all and
    // still counts as a call, which makes two. When adding rows, note that \x1e swallows hex
    // digits that follow it: "\x1ebad" would be read as one escape.
    row("two records in one frame, one bad",
        {"{\"type\":1,\"target\":\"probe\",\"arguments\":[0]}\x1e{bad\x1e{\"type\":1,\"target\":\"probe\"}\x1e"}, 2);
}

void TestSignalRClient::malformedFramesAreDropped()
{
    QFETCH(QByteArrayList, frames);
    QFETCH(int, probes);
    auto connection = makeConnection();
    int calls = 0;
    connection->on(QStringLiteral("probe"), connection.get(), [&](const ordered_json &) { ++calls; });
    QVERIFY(started(*connection));

    for (const QByteArray &frame : frames)
        QCOMPARE(m_hub->sendRaw(frame), 1);
    // A normal call after the frames, which explains the + 1 below. It gets through only if the
    // reader found its way back to the start of a record.
    QCOMPARE(m_hub->invokeClient(QStringLiteral("probe"), ordered_json::array({1})), 1);
    QTRY_COMPARE(calls, probes + 1);
    QCOMPARE(connection->state(), State::Connected);
}

// Sends each secret through the places that log: negotiation, redirect, upgrade, an invoke, a
// failed reconnect and a failed start. Only then is the collected log searched.
void TestSignalRClient::secretsStayOutOfLogs()
{
    const QString target = QStringLiteral("http://127.0.0.1:%1/hubs/test").arg(m_hub->port());
    m_hub->enqueueNegotiateResponse(
        FakeResponse::json({{"url", target.toStdString()}, {"accessToken", "redirect-secret-789"}}));
    SignalROptions options;
    options.headers = {{"X-Device-Key", "device-secret-123"}};
    options.accessTokenProvider = [] { return token(QStringLiteral("token-secret-456")); };
    // A single immediate retry, so closing the hub leads to closed without advancing the clock.
    options.reconnectDelaysMs = {0};
    auto connection = makeConnection(options);
    QSignalSpy closed(connection.get(), &SignalRHubConnection::closed);
    QVERIFY(started(*connection));
    QVERIFY(run(connection->invoke(QStringLiteral("Anything"))).ok);
    m_hub->close();
    QTRY_COMPARE(closed.count(), 1);

    // A start that fails at the upgrade logs its error, with the socket address in it.
    QVERIFY(m_hub->listen(m_hub->port()));
    // The hub never issued this token, so the upgrade fails with the token in the socket's
    // address, where an error text could easily quote it.
    m_hub->enqueueNegotiateResponse(FakeResponse::json(negotiateAnswer(QStringLiteral("conn-secret-abc"))));
    auto failing = makeConnection(options);
    QVERIFY(!run(failing->start()).ok);

    const QString all = m_log.join(u'\n');
    QVERIFY(!m_log.isEmpty());
    // Proves that an address was logged with its id masked. Without this the searches below would
    // also pass on a log that never mentions the socket.
    QVERIFY2(all.contains(QLatin1String("id=***")), qPrintable(all));
    QStringList secrets = {QStringLiteral("device-secret-123"), QStringLiteral("token-secret-456"),
                           QStringLiteral("redirect-secret-789"), QStringLiteral("conn-secret-abc")};
    secrets << m_hub->issuedConnectionTokens();
    for (const QString &secret : secrets) {
        QVERIFY2(!all.contains(secret), qPrintable(secret + QStringLiteral(" in:\n") + all));
        // In an address a token appears percent-encoded: "a+b" would be logged as a%2Bb, which the
        // plain search before this one misses.
        QVERIFY2(!all.contains(QString::fromLatin1(QUrl::toPercentEncoding(secret))), qPrintable(secret));
    }
}

// Creates a QCoreApplication, whose event loop the sockets, the QTRY_ macros and QCoro::waitFor
// need; no display is required.
QTEST_GUILESS_MAIN(TestSignalRClient)
#include "tst_signalrclient.moc"
