/*
 * Runs the survey submission queue end to end against a fake HTTP server on the local machine,
 * with records kept in a test folder and a clock moved by hand. Submissions are stored, sent, and
 * then removed, retried or given up depending on the reply; the tests look at the requests that
 * arrived, the rows left over and the log. The fixture is rebuilt around each test, and a restart
 * is played by a new store and queue over the same folder. The executable also starts itself as a
 * child process, which stores one submission and is killed.
 */
#include <QtTest>

#include <QEventLoop>
#include <QProcess>
#include <QTimeZone>
#include <QUuid>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "core/appconfig.h"
#include "core/appstate.h"
#include "base/clock.h"
#include "core/identitymanager.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "storage/preferencestore.h"
#include "storage/recordstore.h"
#include "survey/pendingsurveysubmission.h"
#include "survey/submissionpayload.h"
#include "survey/surveysubmissionqueue.h"

using Json = nlohmann::ordered_json;

namespace {

// Used both for the route the fake server answers and for the filter in sent(), so the two cannot
// drift apart.
const QString kPath = QStringLiteral("/plesko/api/FeedbackSubmissions/aggregate");
// cleanup() searches the whole log for this text, so it must be one that cannot turn up there by
// chance.
const QString kDeviceKey = QStringLiteral("dk-SECRET-4711");
// Set in the child run of this executable: it stores one submission in that record folder, says
// so on its standard output and waits to be killed.
const char *const kChildStoreEnv = "SURVEY_QUEUE_TEST_CHILD_STORE";
// Path of the configuration file written by the parent; read only in a run that has kChildStoreEnv
// set.
const char *const kChildConfigEnv = "SURVEY_QUEUE_TEST_CHILD_CONFIG";

Json dq(const char *text)
{
    // A text must not contain an apostrophe, as each one becomes a double quote; malformed JSON
    // throws.
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Strings come back without their quotes, other values as JSON text: true reads "true" and null
// reads "null". A JSON null and the string "null" therefore look the same in a comparison.
QString text(const Json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// One text question with one answer, paired by the number 1. Tests that use several submissions
// give each its own survey id, which is how rowOf() and the request checks tell them apart.
Json simplePayload(const QString &surveyId)
{
    FeedbackSubmissionPayload payload;
    payload.surveyId = surveyId;
    payload.language = QStringLiteral("en");
    payload.status = QStringLiteral("Complete");
    payload.questions = {{QStringLiteral("Q-1"), 1, SubmissionQuestionKind::text, {}}};
    payload.answers = {{1, "ok"}};
    return payload.toJson();
}

// Points the configuration at the fake server. init() calls it after listen(), as the port is
// taken from the running server.
bool writeConfig(const QString &path, quint16 port)
{
    const Json config = {{"connectionType", "http"}, {"ipAddress", "127.0.0.1"}, {"portService", port}};
    return writeFile(path, QByteArray::fromStdString(config.dump()));
}

// Headers the network stack adds on its own; everything else on the wire is the sender's.
bool isTransportHeader(const QByteArray &name)
{
    // Entries must be lower case, because the name is lowered before the lookup.
    static const QList<QByteArray> transport{
        "host", "content-length", "connection", "accept-encoding", "accept-language", "user-agent"};
    return transport.contains(name.toLower());
}

// The child's whole life: store, report, wait.
[[noreturn]] void runChildAndWait()
{
    // initTestCase() branches here before the first init(), so this process has no test world, no
    // fake server and no test clock; it shares only the record folder and the configuration file
    // with its parent.
    RecordStore store(qEnvironmentVariable(kChildStoreEnv));
    AppConfig::load(qEnvironmentVariable(kChildConfigEnv));
    SurveySubmissionQueue queue(&store);
    // submit() can also report true without a stored row, after a direct delivery, so the row
    // count is checked as well. If either check fails, the word FAILED takes the place of the id
    // and the parent's UUID check rejects it.
    const bool saved = QCoro::waitFor(queue.submit(simplePayload(QStringLiteral("S-CHILD"))));
    const auto rows = queue.rows();
    const QByteArray line =
        "STORED " + (saved && rows.size() == 1 ? rows.front().id.toUtf8() : QByteArray("FAILED")) + "\n";
    // The parent reads this through a pipe, where stdout is usually buffered in blocks. Without
    // the flush the line could stay in the buffer while the process waits, and the parent would
    // time out.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    QEventLoop loop;
    loop.exec();
    // The parent kills the process while it is inside exec(); should the loop ever end, this keeps
    // the [[noreturn]] promise.
    std::_Exit(1);
}

} // namespace

class TestSurveySubmissionQueue : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // The queue is given a raw pointer to the record store. It is declared after the store, so it
    // is also destroyed before it.
    std::unique_ptr<FakeManagementServer> m_server;
    std::unique_ptr<RecordStore> m_records;
    std::unique_ptr<SurveySubmissionQueue> m_queue;

    QString recordFolder() const { return m_world.path(QStringLiteral("records")); }
    QString configPath() const { return m_world.path(QStringLiteral("Ombrel-config.json")); }

    // A new record store and queue over the same folder: a restart of the player.
    void startQueue()
    {
        // The queue goes first, since assigning m_records destroys the store it was built on.
        // initialize() is not called here; the tests call it themselves when they need the
        // start-up steps.
        m_queue.reset();
        m_records = std::make_unique<RecordStore>(recordFolder());
        m_queue = std::make_unique<SurveySubmissionQueue>(m_records.get());
    }

    // A snapshot by value. The QTRY macros call it anew on every poll, so they see requests that
    // arrive while they wait.
    QList<FakeRequest> sent() const { return m_server->requests("POST", kPath); }

    static Json submissionOf(const FakeRequest &request) { return request.json()["submission"]; }

    // Gives a copy of the first matching row, or nullopt once the row is gone. The copy does not
    // follow later changes, so it has to be fetched again after a sync run, but it still holds the
    // id after the row was delivered.
    std::optional<PendingSurveySubmission> rowOf(const QString &surveyId) const
    {
        for (const auto &row : m_queue->rows()) {
            if (row.surveyId == surveyId)
                return row;
        }
        return std::nullopt;
    }

    // One sync run, from its start to its end.
    void waitForIdle() { QTRY_VERIFY(!m_queue->isSyncing()); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The child must turn off here, before any test runs in it; runChildAndWait() does not
        // return.
        if (qEnvironmentVariableIsSet(kChildStoreEnv))
            runChildAndWait();
    }

    void init()
    {
        // All times expected in the tests count from this moment, 09:00:00 UTC.
        QVERIFY(m_world.setUp(QDateTime(QDate(2026, 1, 15), QTime(9, 0), QTimeZone::utc())));
        m_world.startDayFile();

        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        // The reply unless a test says otherwise; a later setRoute() for the same path replaces
        // it.
        m_server->setRoute("POST", kPath, FakeResponse::json(dq("{'id':'srv-1'}"), 201));
        QVERIFY(writeConfig(configPath(), m_server->port()));
        QVERIFY(!AppConfig::load(configPath()));

        // The saved server settings point elsewhere: the survey goes to the configuration asset's server.
        m_world.openStores();
        IdentityManager::setInstance(m_world.ids.get());
        m_world.saveServer(1);
        // AppState is shared by the whole process, so it is cleared and given the key anew for
        // each test. exactHeadersAndBody() then sets a key of its own.
        AppState::resetForTests();
        QVERIFY(AppState::updateDeviceApiKey(kDeviceKey));
        startQueue();
    }

    void cleanup()
    {
        // Whatever a test is about, it ends with this check that the device key did not reach the
        // log. The text has to be read before tearDown().
        const QString log = m_world.logText();
        QVERIFY2(!log.contains(kDeviceKey), qPrintable(log));
        // Taken down against the order of building: the queue before the store it points to, and
        // both before the server.
        m_queue.reset();
        m_records.reset();
        m_server.reset();
        AppState::resetForTests();
        AppConfig::resetForTests();
        m_world.tearDown();
    }

    void storedWhileServerDownAreDeliveredAfterItReturns()
    {
        // Remembered because the loaded configuration names this port; the server must come back
        // on the same one to be found.
        const quint16 port = m_server->port();
        m_server->close();
        QCoro::waitFor(m_queue->initialize());
        QCOMPARE(m_queue->pendingCount(), 0);

        QVERIFY(QCoro::waitFor(m_queue->submit(simplePayload(QStringLiteral("S-1")))));
        // Gives S-2 a later creation time than S-1, which makes the oldest-first order checkable.
        m_world.clock->advance(1000);
        QVERIFY(QCoro::waitFor(m_queue->submit(simplePayload(QStringLiteral("S-2")))));
        waitForIdle();

        // Each drain tried only the oldest row and stopped; nothing was given up.
        const auto first = rowOf(QStringLiteral("S-1"));
        const auto second = rowOf(QStringLiteral("S-2"));
        QVERIFY(first && second);
        // A lower bound only, as the test does not fix how many sync runs the two submissions set
        // off.
        QVERIFY(first->attempts >= 1);
        QVERIFY(first->lastError && first->lastError->startsWith(QStringLiteral("network: ")));
        // A network error ends the run at the oldest row, so S-2 was not tried at all. That is
        // also why it later goes out with isOfflineSubmission false, although it waited as well.
        QCOMPARE(second->attempts, 0);
        QVERIFY(!first->failed && !second->failed);
        QCOMPARE(m_queue->pendingCount(), 2);
        QVERIFY(m_world.logText().contains(QStringLiteral("📴 Survey sync paused — 2 still queued")));

        QVERIFY(m_server->listen(port));
        // Moving the test clock on by one interval sets off the next sync run without real
        // waiting.
        m_world.clock->advance(SurveySubmissionQueue::kSyncIntervalMs);
        QTRY_COMPARE(sent().size(), 2);
        waitForIdle();

        // Oldest first; a row tried before goes out as offline; each under its own row id.
        const Json a = submissionOf(sent().at(0));
        const Json b = submissionOf(sent().at(1));
        QCOMPARE(text(a["surveyId"]), QStringLiteral("S-1"));
        // first was copied while the row was still in the box, so this shows that the id sent is
        // the id stored.
        QCOMPARE(text(a["localSubmissionId"]), first->id);
        QCOMPARE(text(a["isOfflineSubmission"]), QStringLiteral("true"));
        // The time of this delivery, not 09:00:00, when the submission was stored.
        QCOMPARE(text(a["syncedAt"]), QStringLiteral("2026-01-15T09:01:00.000Z"));
        QCOMPARE(text(b["surveyId"]), QStringLiteral("S-2"));
        QCOMPARE(text(b["localSubmissionId"]), second->id);
        QCOMPARE(text(b["isOfflineSubmission"]), QStringLiteral("false"));
        // What the server has is gone from the box.
        QCOMPARE(m_queue->pendingCount(), 0);
        QVERIFY(m_queue->rows().empty());
        // Looks into the box itself, past the queue, to see that the removal reached the record
        // store.
        QCOMPARE(m_records->box(QString::fromLatin1(SurveySubmissionQueue::kBoxName))->count(), 0);
        QVERIFY(m_world.logText().contains(QStringLiteral("✅ Survey submission ") + second->id.left(8) +
                                           QStringLiteral(" synced (attempt 1)")));
    }

    void aRestartDeliversWhatAKilledPlayerHadStored()
    {
        const quint16 port = m_server->port();
        // With the server down the child cannot deliver its submission, so the row stays for the
        // restart to find.
        m_server->close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These two variables are what turns the started copy of this executable into the storing
        // child.
        env.insert(QString::fromLatin1(kChildStoreEnv), recordFolder());
        env.insert(QString::fromLatin1(kChildConfigEnv), configPath());
        child.setProcessEnvironment(env);
        child.setProgram(QCoreApplication::applicationFilePath());
        // Keeps error output apart, so that it cannot land in the middle of the STORED line.
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QByteArray output;
        connect(&child, &QProcess::readyReadStandardOutput, this, [&] { output += child.readAllStandardOutput(); });
        child.start();
        QVERIFY(child.waitForStarted());
        // The test framework prints its own start lines to the same stream, so the marker is
        // searched for anywhere in the output.
        QTRY_VERIFY_WITH_TIMEOUT(output.contains("STORED "), 15000);
        // The child gets no chance to run destructors or save anything more; what the new queue
        // finds was on record before submit() returned.
        child.kill();
        QVERIFY(child.waitForFinished());
        // 7 is the length of "STORED " with its space. With the marker at 100 and the line end at
        // 143, at is 107 and mid() takes 36 characters, the length of a UUID.
        const qsizetype at = output.indexOf("STORED ") + 7;
        const QString id = QString::fromUtf8(output.mid(at, output.indexOf('\n', at) - at)).trimmed();
        // Random is UUID version 4; the word FAILED parses to a null id and does not pass.
        QCOMPARE(QUuid::fromString(id).version(), QUuid::Random);

        // A row delivered just before a stop is still in the box; the next start clears it unsent.
        PendingSurveySubmission leftover;
        leftover.id = QStringLiteral("00000000-0000-4000-8000-000000000001");
        leftover.payload = QString::fromStdString(simplePayload(QStringLiteral("S-OLD")).dump());
        leftover.createdAt = m_world.clock->nowUtc();
        leftover.markAsSynced();
        {
            // The block closes this store before startQueue() opens the folder again.
            RecordStore store(recordFolder());
            QVERIFY(
                store.box(QString::fromLatin1(SurveySubmissionQueue::kBoxName))->put(leftover.id, leftover.toStored()));
        }

        QVERIFY(m_server->listen(port));
        // The queue from init() was built before the child wrote its row; the new one starts from
        // what the folder holds now.
        startQueue();
        QCoro::waitFor(m_queue->initialize());
        // Two rows are in the box but one request is expected: the row marked as synced must not
        // be sent a second time.
        QTRY_COMPARE(sent().size(), 1);
        waitForIdle();
        const Json submission = submissionOf(sent().first());
        QCOMPARE(text(submission["localSubmissionId"]), id);
        QCOMPARE(text(submission["surveyId"]), QStringLiteral("S-CHILD"));
        QVERIFY(m_queue->rows().empty());
        const QString log = m_world.logText();
        QVERIFY(log.contains(QStringLiteral("🧹 Removed 1 already-synced survey submissions")));
        QVERIFY(log.contains(QStringLiteral("📦 SurveySubmissionQueue ready — 1 pending, 0 failed")));
    }

    void aStoreFailureStillSends_data()
    {
        QTest::addColumn<bool>("serverUp");
        QTest::newRow("server up: delivered directly") << true;
        QTest::newRow("server down: kept in memory, delivered when it returns") << false;
    }

    void aStoreFailureStillSends()
    {
        QFETCH(bool, serverUp);
        // A regular file where the record folder should be: the store cannot open.
        const QString blocked = m_world.path(QStringLiteral("blocked"));
        // Where a file already has the name, no folder can be made, so opening fails without any
        // change to access rights.
        QVERIFY(writeFile(blocked, "not a folder"));
        m_queue.reset();
        m_records = std::make_unique<RecordStore>(blocked);
        m_queue = std::make_unique<SurveySubmissionQueue>(m_records.get());
        // The start-up's road: a failed set-up reaches the awaiting caller as an exception.
        const bool threw = QCoro::waitFor([](SurveySubmissionQueue &queue) -> QCoro::Task<bool> {
            try {
                co_await queue.initialize();
            } catch (const std::exception &) {
                co_return true;
            }
            co_return false;
        }(*m_queue));
        QVERIFY(threw);
        QCOMPARE(m_queue->pendingCount(), 0);

        const quint16 port = m_server->port();
        if (!serverUp)
            m_server->close();
        // true means stored or delivered, false means neither so far. With the server up it is
        // true although no row exists; with the server down it is false although the submission is
        // still held for a later try.
        const bool saved = QCoro::waitFor(m_queue->submit(simplePayload(QStringLiteral("S-DIRECT"))));
        QVERIFY(m_world.logText().contains(QStringLiteral("❌ Could not queue survey submission locally: ")));
        QVERIFY(m_world.logText().contains(QStringLiteral(" — sending directly")));

        if (!serverUp) {
            QVERIFY(!saved);
            // Held submissions exist only in memory, so unlike rows they would not survive a
            // restart.
            QCOMPARE(m_queue->heldCount(), 1);
            QVERIFY(m_world.logText().contains(QStringLiteral("kept in memory")));
            QVERIFY(m_server->listen(port));
            // The held submission goes out with the next interval, even though initialize()
            // failed.
            m_world.clock->advance(SurveySubmissionQueue::kSyncIntervalMs);
        } else {
            QVERIFY(saved);
        }
        QTRY_COMPARE(sent().size(), 1);
        waitForIdle();
        const Json submission = submissionOf(sent().first());
        QCOMPARE(text(submission["surveyId"]), QStringLiteral("S-DIRECT"));
        // The direct try that failed makes the later one count as offline, as with a stored row
        // that was tried before.
        QCOMPARE(text(submission["isOfflineSubmission"]), serverUp ? QStringLiteral("false") : QStringLiteral("true"));
        // The id is made even when there is no row to carry it.
        QCOMPARE(QUuid::fromString(text(submission["localSubmissionId"])).version(), QUuid::Random);
        QCOMPARE(m_queue->heldCount(), 0);
    }

    void exactHeadersAndBody_data()
    {
        QTest::addColumn<QString>("deviceKey");
        QTest::addColumn<QString>("companyId"); // null: none stored
        QTest::newRow("key and company id") << kDeviceKey << QStringLiteral("C-42");
        QTest::newRow("no company id stored: no CompanyId header") << kDeviceKey << QString();
        QTest::newRow("no device key yet: empty X-Device-Key still sent") << QString() << QStringLiteral("C-42");
    }

    void exactHeadersAndBody()
    {
        QFETCH(QString, deviceKey);
        QFETCH(QString, companyId);
        QVERIFY(AppState::updateDeviceApiKey(deviceKey));
        // The test is for null, not for empty: only a null company id skips the saving here and
        // the header below.
        if (!companyId.isNull())
            QVERIFY(m_world.ids->save_CompanyId(companyId));

        FeedbackSubmissionPayload payload;
        payload.surveyId = QStringLiteral("SV-1");
        payload.language = QStringLiteral("en");
        payload.status = QStringLiteral("Complete");
        payload.departmentId = QStringLiteral("D-1");
        payload.startedAt = QDateTime(QDate(2026, 1, 15), QTime(8, 58, 30), QTimeZone::utc());
        payload.lastQuestionId = QStringLiteral("Q-2");
        payload.questions = {
            {QStringLiteral("Q-1"), 1, SubmissionQuestionKind::star, {{{QStringLiteral("O-4"), QStringLiteral("4")}}}},
            {QStringLiteral("Q-2"), 2, SubmissionQuestionKind::text, {}},
        };
        payload.answers = {{1, 4}, {2, "great"}};
        // Time spent and answer time are given for question 1 only, so question 2 shows the
        // defaults in the body: 0 and the clock's current time.
        payload.timeSpentMs = {{1, 1200}};
        payload.answeredAt = {{1, QDateTime(QDate(2026, 1, 15), QTime(10, 0, 5, 250))}};
        QVERIFY(QCoro::waitFor(m_queue->submit(payload.toJson())));
        QTRY_COMPARE(sent().size(), 1);
        const FakeRequest request = sent().first();

        FakeHeaders ours;
        // The order of arrival is kept, because the list is compared with the expected one
        // position by position.
        for (const auto &header : request.headers) {
            if (!isTransportHeader(header.first))
                ours.append(header);
        }
        FakeHeaders expected{
            {"Accept", "*/*"}, {"Content-Type", "application/json"}, {"X-Device-Key", deviceKey.toUtf8()}};
        if (!companyId.isNull())
            expected.append({"CompanyId", companyId.toUtf8()});
        // Catches an extra header and also keeps at(i) below within the list.
        QCOMPARE(ours.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // HTTP header names do not depend on case, so only the values are compared exactly.
            QCOMPARE(ours.at(i).first.toLower(), expected.at(i).first.toLower());
            QCOMPARE(ours.at(i).second, expected.at(i).second);
        }

        const QString id = text(submissionOf(request)["localSubmissionId"]);
        // 32 hex digits and 4 hyphens, which is a UUID written without braces.
        QCOMPARE(id.size(), 36);
        // The id is new in each run, so the expected text is dumped with the marker ID, which is
        // then replaced by the id taken from the request. Quotes are part of the search, so only a
        // whole value can match.
        const QByteArray body =
            QByteArray::fromStdString(
                dq("{'submission':{'surveyId':'SV-1','branchId':'01a052a6-df7a-7687-a9a6-af7eafc6b595',"
                   "'departmentId':'D-1','serviceId':null,'employeeId':null,'deviceId':null,'vtScreenId':'',"
                   "'language':'en','submittedAt':'2026-01-15T09:00:00.000Z','startedAt':'2026-01-15T08:58:30.000Z',"
                   "'status':'Complete','lastQuestionId':'Q-2','isOfflineSubmission':false,'localSubmissionId':'ID',"
                   "'syncedAt':'2026-01-15T09:00:00.000Z'},"
                   "'answers':[{'surveyQuestionId':'Q-1','value':'4','answerType':'Star',"
                   "'selectedOptions':[{'questionOptionId':'O-4'}],'timeSpentMilliseconds':1200,"
                   "'answeredAt':'2026-01-15T10:00:05.250'},"
                   "{'surveyQuestionId':'Q-2','value':'great','answerType':'Text','selectedOptions':[],"
                   "'timeSpentMilliseconds':0,'answeredAt':'2026-01-15T09:00:00.000Z'}]}")
                    .dump())
                .replace("\"ID\"", "\"" + id.toUtf8() + "\"");
        // Compared byte for byte, so key order, spacing and number format count too.
        QCOMPARE(request.body, body);
        // The stored document stays as built: the send-time keys are only on the copy sent.
        waitForIdle();
        QVERIFY(m_world.logText().contains(
            QStringLiteral("📤 [Survey ") + id.left(8) + QStringLiteral("] POST http://127.0.0.1:") +
            QString::number(m_server->port()) + kPath +
            QStringLiteral(" — survey=SV-1, answers=2, status=Complete, offline=false")));
    }

    void theStatusDecides_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("200 delivered") << 200 << true << QString();
        QTest::newRow("204 delivered") << 204 << true << QString();
        QTest::newRow("500 stays queued") << 500 << false << QStringLiteral("http-status: ");
        QTest::newRow("503 stays queued") << 503 << false << QStringLiteral("http-status: ");
        QTest::newRow("401 is worth another try") << 401 << false << QStringLiteral("http-status: ");
        QTest::newRow("429 is worth another try") << 429 << false << QStringLiteral("http-status: ");
        // Only the refusals, 400 and 422, put "HTTP <status>: " before the error text; the other
        // failures start with "http-status: ". The row is still pending after its first try in
        // both cases.
        QTest::newRow("400 refused, kept for the next tries")
            << 400 << false << QStringLiteral("HTTP 400: http-status: ");
        QTest::newRow("422 refused, kept for the next tries")
            << 422 << false << QStringLiteral("HTTP 422: http-status: ");
    }

    void theStatusDecides()
    {
        QFETCH(int, status);
        QFETCH(bool, removed);
        QFETCH(QString, errorStart);
        m_server->setRoute("POST", kPath, FakeResponse::json(dq("{'message':'no'}"), status));
        QVERIFY(QCoro::waitFor(m_queue->submit(simplePayload(QStringLiteral("S-1")))));
        QTRY_COMPARE(sent().size(), 1);
        // The server records a request before the queue has dealt with the reply, so the rows may
        // be read only after the run has ended.
        waitForIdle();
        if (removed) {
            QVERIFY(m_queue->rows().empty());
            return;
        }
        const auto row = rowOf(QStringLiteral("S-1"));
        QVERIFY(row);
        QVERIFY(row->isPending());
        QCOMPARE(row->attempts, 1);
        // The first condition guards the optional; the row's real error text is printed when the
        // check fails.
        QVERIFY2(row->lastError && row->lastError->startsWith(errorStart), qPrintable(row->lastError.value_or("-")));
        QVERIFY(row->lastError->contains(QStringLiteral("no")));
    }

    void givenUpRowsDoNotHoldBackTheOthers()
    {
        // A row whose document no longer reads, stored before the others.
        PendingSurveySubmission corrupt;
        corrupt.id = QStringLiteral("00000000-0000-4000-8000-0000000000c0");
        corrupt.payload = QStringLiteral("{not json");
        // Ten seconds older than the others, so it comes first in the oldest-first order, where a
        // row that blocks would hold back everything behind it.
        corrupt.createdAt = m_world.clock->nowUtc().addSecs(-10);
        // Written straight to the box, since submit() takes a parsed document and could not carry
        // this text.
        QVERIFY(
            m_records->box(QString::fromLatin1(SurveySubmissionQueue::kBoxName))->put(corrupt.id, corrupt.toStored()));
        // The reply depends on the survey id, so a refused and an accepted row can meet in the
        // same run.
        m_server->setRoute("POST", kPath, [](const FakeRequest &request) {
            return text(request.json()["submission"]["surveyId"]) == QLatin1String("S-BAD")
                       ? FakeResponse::json(dq("{'message':'bad'}"), 400)
                       : FakeResponse::json(dq("{}"), 201);
        });
        QCoro::waitFor(m_queue->initialize());
        QVERIFY(QCoro::waitFor(m_queue->submit(simplePayload(QStringLiteral("S-BAD")))));
        m_world.clock->advance(1);
        QVERIFY(QCoro::waitFor(m_queue->submit(simplePayload(QStringLiteral("S-GOOD")))));
        // At least 2, because S-BAD may be tried again before S-GOOD gets its turn.
        QTRY_VERIFY(sent().size() >= 2);
        waitForIdle();
        // A missing row means delivered: the refused S-BAD ahead of it did not stop the run,
        // unlike a network error.
        QVERIFY(!rowOf(QStringLiteral("S-GOOD")));

        // Each interval brings S-BAD another try; from 1 attempt it takes four rounds to reach 5.
        // The limit of 10 rounds ends the loop if the count stops growing.
        for (int drain = 0; rowOf(QStringLiteral("S-BAD"))->attempts < 5 && drain < 10; ++drain) {
            m_world.clock->advance(SurveySubmissionQueue::kSyncIntervalMs);
            waitForIdle();
        }
        const auto bad = rowOf(QStringLiteral("S-BAD"));
        QVERIFY(bad);
        QCOMPARE(bad->attempts, 5);
        QVERIFY(bad->failed);
        QVERIFY(bad->lastError->startsWith(QStringLiteral("HTTP 400: ")));
        // S-BAD and the unreadable row; neither counts as pending any longer.
        QCOMPARE(m_queue->failedCount(), 2);
        QCOMPARE(m_queue->pendingCount(), 0);
        const auto all = m_queue->rows();
        // Looked up by id, because rowOf() goes by survey id and this row was stored without one.
        const auto gone = std::find_if(all.begin(), all.end(), [&](const auto &row) { return row.id == corrupt.id; });
        QVERIFY(gone != all.end() && gone->failed && gone->lastError->startsWith(QStringLiteral("Corrupt payload: ")));
        QVERIFY(m_world.logText().contains(QStringLiteral("⛔ Survey submission ") + bad->id.left(8) +
                                           QStringLiteral(" rejected 5x — giving up: HTTP 400: ")));

        // Given up is for good.
        const qsizetype before = sent().size();
        // A further interval must add no request, which shows that failed rows are passed over.
        m_world.clock->advance(SurveySubmissionQueue::kSyncIntervalMs);
        waitForIdle();
        QCOMPARE(sent().size(), before);
    }
};

// The child run enters through this same main and leaves the normal path in initTestCase().
QTEST_GUILESS_MAIN(TestSurveySubmissionQueue)
#include "tst_surveysubmissionqueue.moc"
