// The kiosk view's state end to end against the fake kiosk server and its hub, on the test clock:
// the documents, a visit with every kind of answer, the retry after a short conflict, typed and
// scanned check-ins, the hub, updates of the assignment, and what breaks without taking it down.

#include <QtTest>

#include <QKeyEvent>
#include <QTemporaryDir>

#include <memory>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "core/kioskdialogflag.h"
#include "fakes/fakekioskserver.h"
#include "fakes/fakeplayerengine.h"
#include "fakes/fakesignalrhub.h"
#include "kiosk/kioskwidgetstate.h"
#include "kiosktestfields.h"
#include "kioskworld.h"

using namespace kiosk;

namespace {

const QString kScreen = QStringLiteral("screen 1");

// One service asking the given question (none when null), and a parent with a sub-service.
Json payload(const Json &field = Json())
{
    Json p = dq("{'kioskId': 'kiosk 7', 'branchId': 'b-1', 'companyId': 'company-1', 'printTicket': true,"
                " 'enableVoiceAnnouncement': true, 'companyName': 'Acme',"
                " 'customerTypes': [{'customerTypeId': 'ct-normal', 'isDefault': true}],"
                " 'services': [{'queueBranchServiceId': 's-1', 'displayOrder': 1, 'isBookableOnline': true,"
                "   'serviceText': [{'languageCode': 'en', 'text': 'Help'}]},"
                "  {'queueBranchServiceId': 's-2', 'displayOrder': 2,"
                "   'subServices': [{'queueBranchServiceId': 'sub-1', 'inQueueCount': 1}]}]}");
    // A service without required data leads from the choice straight to the review; one with a
    // field goes through the requiredData step first. s-2 is there for its child sub-1, whose
    // count starts at 1.
    if (!field.is_null())
        p["services"][0]["serviceRequiredData"] = Json::array({field});
    return p;
}

Json ticketBody()
{
    return dq("{'ticket': {'ticketId': 't-1', 'queueBranchServiceId': 's-1', 'ticketPrefix': 'A', 'ticketNumber': 12,"
              " 'ticketReference': 'REF-1'}, 'waitingTicketsAhead': 3, 'estimatedWaitingMinutes': 9}");
}

// Just the template name can differ between two calls, so "plain" against "other" stands for a
// changed configuration, and the same name twice gives equal objects.
Json content(const char *template_ = "plain")
{
    Json c = dq("{'publishedRefId': 'p-1', 'content': {'configuration': {'design': {}}}}");
    c["content"]["configuration"]["design"]["template"] = template_;
    return c;
}

ContentArgs argsFor(const Json &object, const QString &scheme = QStringLiteral("http"),
                    const QString &port = QStringLiteral("8080"))
{
    ContentArgs a;
    a.objectType = QStringLiteral("qms-kiosk-design");
    a.object = object;
    a.server = {scheme, QStringLiteral("127.0.0.1"), port};
    return a;
}

// Sends the bytes just as given and still labels them JSON, so it is the content and not the
// header that has to be rejected.
FakeResponse rawReply(const QByteArray &body)
{
    FakeResponse r;
    r.body = body;
    r.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    return r;
}

// A short write counts as failure, as a failed open does. Opening truncates, so writing a path
// again replaces the document, which the retry in brokenInputIsContained() relies on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeDocuments(const QString &assets, const QByteArray &config)
{
    QDir(assets).mkpath(QStringLiteral("kiosk"));
    const QDir kiosk(QDir(assets).filePath(QStringLiteral("kiosk")));
    return writeFile(kiosk.filePath(QStringLiteral("kiosk-templates.json")),
                     "{\"defaultTemplate\": \"plain\", \"templates\": {\"plain\": {\"design\": {}}}}") &&
           writeFile(kiosk.filePath(QStringLiteral("kiosk-default-config.json")), config) &&
           writeFile(kiosk.filePath(QStringLiteral("kiosk-ui-strings.json")), "{\"en\": {}}");
}

// Two idle seconds on the ticket step lead back to the welcome step, which the visit test waits
// for.
const QByteArray kConfig = "{\"defaultLanguage\": \"en\", \"languages\": [\"en\", \"ar\"],"
                           " \"steps\": {\"ticket\": {\"done\": {\"idleSeconds\": 2}}}}";

// What reaches the focused window past the process-wide key handler.
class KeyTarget : public QObject {
public:
    QStringList seen;
    // event() runs after the application's event filters have let a key through, so a swallowed
    // press leaves seen unchanged. Releases are not listed.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress)
            seen << static_cast<QKeyEvent *>(e)->text();
        return QObject::event(e);
    }
};

} // namespace

// Lets a FakeResponse be carried in a QVariant, which a test data column needs.
Q_DECLARE_METATYPE(FakeResponse)

class TestKioskWidgetState : public QObject {
    Q_OBJECT

    KioskWorld w;
    QTemporaryDir assets;
    std::unique_ptr<QTemporaryDir> uploads;
    std::unique_ptr<QTemporaryDir> recordings;
    std::unique_ptr<QmsKioskWidgetState> state;
    QStringList printed;
    KeyTarget target;

    // Builds the state on the fakes and starts it, so replies meant for the first fetch have to be
    // set before this call. Without a folder it uses the shared documents.
    void make(const Json &object = content(), const QString &assetsFolder = {})
    {
        QmsKioskWidgetState::Options o;
        o.screenId = kScreen;
        o.assetsFolder = assetsFolder.isEmpty() ? assets.path() : assetsFolder;
        o.uploadFolder = uploads->path();
        o.companyId = [] { return QStringLiteral("company-1"); };
        o.xRealm = [] { return QStringLiteral("realm-1"); };
        o.deviceKey = [] { return QStringLiteral("key-1"); };
        o.port = w.server->port();
        o.voice.engineFactory = [](QObject *parent) { return new FakePlayerEngine(parent); };
        o.voice.recordingFolder = recordings->path();
        o.voice.speechEngine = QStringLiteral("flite");
        // Takes the place of the printer and keeps the receipt's name. A width other than 576
        // pixels adds a mark to the name, so the check of the name catches it too.
        o.receipts.print = [this](const QImage &image, const QString &name, int) {
            printed << name + (image.width() == 576 ? QString() : QStringLiteral(" (wrong width)"));
            return ReceiptOutcome{QStringLiteral("test printer"), {}};
        };
        o.http = w.http.get();
        o.clock = w.clock.get();
        o.log = w.sink();
        state = std::make_unique<QmsKioskWidgetState>(argsFor(object), o);
        state->start();
    }

    KioskStepMachine *m() const { return state->machine(); }

    void serve(const Json &body)
    {
        w.server->setRoute("GET", FakeKioskServer::servicesPath(kScreen), FakeKioskServer::success(body));
    }

    // The step screen alone would not do: the fetch has to be finished too, so that the counts a
    // test takes next are settled. The hub may still be joining on return.
    bool startedWith(const Json &body)
    {
        serve(body);
        make();
        return w.pump([&] { return state->screenKind() == KioskScreenKind::step && !state->feed()->fetching(); });
    }

    int servicesFetches() const
    {
        return int(w.server->requests("GET", FakeKioskServer::servicesPath(kScreen)).size());
    }

    // Joins are counted on the server, so after a reconnect times = 2 asks for a second pair. The
    // client's own connected flag is checked as well, because either side can be ahead of the
    // other.
    bool hubJoined(int times = 1) const
    {
        FakeSignalRHub *hub = w.server->hub();
        return hub->invocations(QStringLiteral("JoinKiosk")).size() >= times &&
               hub->invocations(QStringLiteral("JoinBranch")).size() >= times && state->feed()->live() &&
               state->feed()->live()->connected();
    }

    // Sends a press and a release; true when the press got past the kiosk.
    bool key(int code, const QString &text = QString())
    {
        // sendEvent() delivers before it returns, so comparing the count before and after tells if
        // the press got through. The release that follows doesn't change the count.
        const qsizetype before = target.seen.size();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&target, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&target, &release);
        return target.seen.size() > before;
    }

    // Space-separated moves on the open field: type:<text>, next, clear, toggle:<value>, yes, no,
    // day:<yyyy-MM-dd>, when:<yyyy-MM-ddTHH:mm>, pick:<file>, submit, edit:<index>.
    void play(const QString &script)
    {
        for (const QString &move : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Takes all that follows the first colon, so when:2026-02-01T09:30 keeps the colon in
            // its time. Moves are split at spaces, so typed text can't hold one.
            const QString arg = move.section(QLatin1Char(':'), 1);
            if (move.startsWith(QLatin1String("type:"))) {
                for (const QChar c : arg)
                    m()->onKey(CharKey{QString(c)});
            } else if (move == QLatin1String("next")) {
                m()->onKey(NextKey{});
            } else if (move == QLatin1String("clear")) {
                m()->onKey(ClearKey{});
            } else if (move.startsWith(QLatin1String("toggle:"))) {
                m()->toggleOption(arg);
            } else if (move == QLatin1String("yes") || move == QLatin1String("no")) {
                m()->answerNow(move == QLatin1String("yes"));
            } else if (move.startsWith(QLatin1String("day:"))) {
                m()->setDateAnswer(QDate::fromString(arg, Qt::ISODate));
            } else if (move.startsWith(QLatin1String("when:"))) {
                const QDateTime t = QDateTime::fromString(arg, Qt::ISODate);
                m()->setDateAnswer(t.date(), t.time().hour(), t.time().minute());
            } else if (move.startsWith(QLatin1String("pick:"))) {
                // pickFile() has to raise the process-wide dialog flag before the choice comes in.
                // The file is named without a folder; the visit test has put scan.pdf in the
                // upload folder.
                state->pickFile();
                QVERIFY(kioskNativeDialogOpen());
                state->filePicked(arg);
            } else if (move == QLatin1String("submit")) {
                m()->submitField();
            } else if (move.startsWith(QLatin1String("edit:"))) {
                m()->editFromReview(arg.toInt());
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown move ") + move));
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(assets.isValid());
        QVERIFY(writeDocuments(assets.path(), kConfig));
        // Reset after the documents are in place and before a state exists, so the one reading
        // counted in the visit test is of this folder.
        KioskAssets::resetForTests();
    }

    void init()
    {
        QVERIFY(w.setUp());
        uploads = std::make_unique<QTemporaryDir>();
        recordings = std::make_unique<QTemporaryDir>();
        printed.clear();
        target.seen.clear();
    }

    void cleanup()
    {
        // The state was given plain pointers to the world's HTTP client and clock, so it goes
        // first. The dialog flag belongs to the process, and a test that stopped with it up would
        // spoil the next one.
        state.reset();
        w.tearDown();
        setKioskNativeDialogOpen(false);
    }

    void aVisitWithEachKindOfAnswer_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("moves");
        QTest::addColumn<QByteArray>("fieldValues");
        const QByteArray f = "{'queueBranchServiceId':'s-1','serviceRequiredDataId':'f-1',";
        // Ada is entered and accepted, edit:0 reopens the first field from the review, and clear
        // makes room for Bea, so just the second answer is sent.
        QTest::newRow("text, changed from the review")
            << QByteArray("{'serviceRequiredDataId': 'f-1', 'fieldType': 'TEXT', 'isRequired': true}")
            << "type:Ada next edit:0 clear type:Bea next"
            << "[" + f + "'value':'Bea','fileName':null}]";
        QTest::newRow("digits") << QByteArray("{'serviceRequiredDataId': 'f-1', 'fieldType': 'DIGITS'}")
                                << "type:0551 next"
                                << "[" + f + "'value':'0551','fileName':null}]";
        // The values go out in the order they were toggled, blue before red, though the options
        // list red first.
        QTest::newRow("several choices") << QByteArray("{'serviceRequiredDataId': 'f-1', 'fieldType': 'MULTI_SELECT',"
                                                       " 'options': [{'value': 'red'}, {'value': 'blue'}]}")
                                         << "toggle:blue toggle:red submit"
                                         << "[" + f + "'value':'blue,red','fileName':null}]";
        QTest::newRow("no is sent, not skipped")
            << QByteArray("{'serviceRequiredDataId': 'f-1', 'fieldType': 'BOOLEAN'}") << "no"
            << "[" + f + "'value':'false','fileName':null}]";
        QTest::newRow("date") << QByteArray("{'serviceRequiredDataId': 'f-1', 'fieldType': 'DATE'}")
                              << "day:2024-03-05 submit"
                              << "[" + f + "'value':'2024-03-05','fileName':null}]";
        // Picked to the minute, 09:30 is sent with seconds, as 09:30:00, and without a zone.
        QTest::newRow("date and time") << QByteArray("{'serviceRequiredDataId': 'f-1', 'fieldType': 'DATETIME'}")
                                       << "when:2026-02-01T09:30 submit"
                                       << "[" + f + "'value':'2026-02-01T09:30:00','fileName':null}]";
        // The test writes the bytes abc to the file, which are YWJj in base64; the type
        // application/pdf goes with the file's extension.
        QTest::newRow("a file from the kiosk's picker")
            << QByteArray("{'serviceRequiredDataId': 'f-1', 'fieldType': 'FILE'}") << "pick:scan.pdf submit"
            << "[" + f + "'value':'data:application/pdf;base64,YWJj','fileName':'scan.pdf'}]";
        // The field isn't required, so next with nothing typed reaches the review and the list
        // goes out empty.
        QTest::newRow("an empty optional answer is left out")
            << QByteArray("{'serviceRequiredDataId': 'f-1', 'fieldType': 'TEXT'}") << "next" << QByteArray("[]");
    }
    void aVisitWithEachKindOfAnswer()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, moves);
        QFETCH(QByteArray, fieldValues);
        QVERIFY(writeFile(QDir(uploads->path()).filePath(QStringLiteral("scan.pdf")), "abc"));
        const QString tickets = FakeKioskServer::ticketsPath(QStringLiteral("kiosk 7"));
        w.server->setRoute("POST", tickets, FakeKioskServer::success(ticketBody()));
        QVERIFY(startedWith(payload(dq(field.constData()))));
        // Every kiosk of the process shares the one reading of the documents.
        QCOMPARE(KioskAssets::readCount(), 1);
        // Counted as soon as the first fetch is done, before the hub's join brings on one of its
        // own.
        const QList<FakeRequest> gets = w.server->requests("GET", FakeKioskServer::servicesPath(kScreen));
        QCOMPARE(gets.size(), 1);
        // Headers are gathered in the order sent, so the comparison covers spelling, case, order
        // and a header sent twice; other headers are passed over.
        QStringList order;
        for (const auto &[name, value] : gets[0].headers) {
            if (QStringList({"accept", "CompanyId", "X-Realm", "X-Device-Key"}).contains(QString::fromLatin1(name)))
                order << QString::fromLatin1(name + '=' + value);
        }
        QCOMPARE(order, QStringList({"accept=*/*", "CompanyId=company-1", "X-Realm=realm-1", "X-Device-Key=key-1"}));

        QCOMPARE(m()->step(), KioskStep::welcome);
        m()->afterLanguage(QStringLiteral("en"));
        QCOMPARE(m()->step(), KioskStep::services);
        m()->pickService(*state->feed()->data()->findService(QStringLiteral("s-1")));
        QCOMPARE(m()->step(), KioskStep::requiredData);
        play(moves);
        QCOMPARE(m()->step(), KioskStep::review);

        // getTicket() waits for the server's reply, so it runs detached while pump() moves things
        // on. Reaching the ticket step doesn't prove that the receipt was printed, hence the
        // second condition.
        UncaughtErrors::runDetached(m()->getTicket());
        QVERIFY(w.pump([&] { return m()->step() == KioskStep::ticket && !printed.isEmpty(); }));
        const QList<FakeRequest> posts = w.server->requests("POST", tickets);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].header("Content-Type"), QByteArray("application/json"));
        // Compared as text, so the order of the keys and the explicit null count. ct-normal is the
        // payload's default customer type; the visitor was not asked.
        QCOMPARE(QString::fromUtf8(posts[0].body),
                 QStringLiteral("{\"queueBranchServiceId\":\"s-1\",\"customerId\":null,\"customerTypeId\":"
                                "\"ct-normal\",\"languageCode\":\"en\",\"fieldValues\":") +
                     QString::fromLatin1(fieldValues).replace(QLatin1Char('\''), QLatin1Char('"')) + QLatin1Char('}'));
        QCOMPARE(m()->ticket()->number, QStringLiteral("A-12"));
        QCOMPARE(printed, QStringList{QStringLiteral("Ticket_A-12")});
        // The picker's flag stays up two seconds after it closed, then goes.
        QVERIFY(!kioskNativeDialogOpen() || moves.contains(QLatin1String("pick:")));
        // Two seconds cover the picker's flag, raised earlier in the visit, and bring the ticket
        // step to its idle limit. The answers have to be gone after the return to welcome, so the
        // next visitor starts empty.
        w.advance(2000, 50);
        QVERIFY(!kioskNativeDialogOpen());
        QVERIFY(w.pump([&] { return m()->step() == KioskStep::welcome; }, 50));
        QVERIFY(m()->answers().isEmpty());
    }

    void aShortConflictIsTriedOnceMore600MsLater()
    {
        const QString tickets = FakeKioskServer::ticketsPath(QStringLiteral("kiosk 7"));
        // The queued refusal answers the first request and the route the one after it, so a second
        // attempt succeeds.
        w.server->enqueue("POST", tickets, FakeKioskServer::refusal(409, "busy", 7017, Json()));
        w.server->setRoute("POST", tickets, FakeKioskServer::success(ticketBody()));
        QVERIFY(startedWith(payload()));
        m()->afterLanguage(QStringLiteral("en"));
        m()->pickService(*state->feed()->data()->findService(QStringLiteral("s-1")));
        QCOMPARE(m()->step(), KioskStep::review);
        // The hub's join asks for a fetch of its own; it goes first.
        QVERIFY(w.pump([&] { return hubJoined(); }));
        // Lets the reload that follows a join, about 600 ms after it, run out first. Its request
        // would otherwise land among the times measured below.
        w.advance(700);
        QVERIFY(w.pump([&] { return !state->feed()->fetching(); }));
        // From here on the first two times are those of the two ticket requests, so their
        // difference is the pause before the retry. Up to 100 ms more is allowed, as the clock
        // moves in steps.
        w.requestTimes.clear();
        UncaughtErrors::runDetached(m()->getTicket());
        QVERIFY(w.pump([&] { return m()->step() == KioskStep::ticket; }));
        const QList<FakeRequest> posts = w.server->requests("POST", tickets);
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts[0].body, posts[1].body);
        const qint64 gap = w.requestTimes[1] - w.requestTimes[0];
        QVERIFY2(gap >= 600 && gap <= 700, qPrintable(QString::number(gap)));
        QCOMPARE(w.logged(QStringLiteral("[2] QMS kiosk: retrying once after ")), 1);
        QVERIFY(!m()->ticketError());
    }

    void checkIn_data()
    {
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("reference");
        QTest::newRow("typed on the kiosk's keyboard") << false << "AB 12" << false << "AB 12";
        QTest::newRow("scanned, ended by Enter") << true << "ABC123" << true << "ABC123";
        QTest::newRow("scanned, ended by 250 ms of quiet") << true << "ABC123" << false << "ABC123";
        // The value under ref is used, with its blanks trimmed, and code is passed over.
        QTest::newRow("scanned JSON") << true << "{\"code\": \"X\", \"ref\": \" 77 \"}" << true << "77";
        // The parameter is found although it is written Ref, and lang is ignored. The slash in R/9
        // has to be encoded in the path, or it would split the reference into two segments.
        QTest::newRow("scanned web address, one path segment")
            << true << "https://book.test/c/?Ref=R/9&lang=en" << true << "R/9";
    }
    void checkIn()
    {
        QFETCH(bool, scanned);
        QFETCH(QString, keys);
        QFETCH(bool, enter);
        QFETCH(QString, reference);
        const QString path = FakeKioskServer::checkInPath(reference);
        w.server->setRoute("POST", path, FakeKioskServer::success(ticketBody()));
        QVERIFY(startedWith(payload()));
        // Away from the booking step the keyboard is the windows'.
        QVERIFY(key(Qt::Key_A, QStringLiteral("a")));
        QVERIFY(key(Qt::Key_Return, QStringLiteral("\r")));
        m()->onFooter(FooterKind::booking);
        QCOMPARE(m()->step(), KioskStep::booking);
        // Scanned characters come in as key presses that the kiosk swallows, 20 ms apart and so
        // well under the 250 ms that end a scan. The key code is Key_A throughout; the text
        // carries the character. Typed ones go to the step machine directly.
        for (const QChar c : keys) {
            if (scanned) {
                QVERIFY(!key(Qt::Key_A, QString(c)));
                w.advance(20);
            } else {
                m()->onBookingKey(CharKey{QString(c)});
            }
        }
        // Three endings: the on-screen next, a swallowed Enter, or nothing at all. In the last
        // case pump() moves the clock on until the quiet time ends the scan.
        if (!scanned)
            m()->onBookingKey(NextKey{});
        else if (enter)
            QVERIFY(!key(Qt::Key_Return, QStringLiteral("\r")));
        QVERIFY(w.pump([&] { return m()->step() == KioskStep::ticket; }));
        const QList<FakeRequest> posts = w.server->requests("POST", path);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].body, QByteArray("{\"branchId\":\"b-1\",\"languageCode\":\"en\"}"));
        QCOMPARE(w.logged(QStringLiteral("📷 QMS kiosk: scanned ")), scanned ? 1 : 0);
        QCOMPARE(printed, QStringList{QStringLiteral("Ticket_A-12")});
        // The ticket step gives the keyboard back.
        QVERIFY(key(Qt::Key_B, QStringLiteral("b")));
    }

    void hub_data()
    {
        QTest::addColumn<QString>("what");
        // The text is both the row's name and the key to its branch in hub(), so the two have to
        // match letter for letter; a row without a branch would just check the final screen.
        for (const char *row :
             {"both joins", "not set up shown and cleared", "ten events in 100 ms, one fetch", "a sub-service's count",
              "a call announced", "malformed messages contained", "ticks at 599 s and 600 s",
              "back after an update with the same payload", "a refused hub tried again 30 s later"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }
    void hub()
    {
        QFETCH(QString, what);
        FakeSignalRHub *hub = w.server->hub();
        if (what == QLatin1String("not set up shown and cleared")) {
            // The reply to the join has to be in place before the start. The services load well,
            // so it is the join alone that leads to notSetUp. The event that clears it arrives
            // over the hub, so a refused join must not close the connection.
            w.server->setJoinReply(QStringLiteral("JoinKiosk"), dq("{'joined': false, 'reason': 'unknown kiosk'}"));
            serve(payload());
            make();
            QVERIFY(w.pump([&] { return state->screenKind() == KioskScreenKind::notSetUp; }));
            QVERIFY(
                w.server->pushEvent(dq("{'eventType': 'KIOSK_UPDATED', 'state': 'Active', 'entityType': 'kiosk'}")));
            QVERIFY(w.pump([&] { return state->screenKind() == KioskScreenKind::step; }));
            return;
        }
        if (what == QLatin1String("a refused hub tried again 30 s later")) {
            // Set before the start so that the first handshake fails. The step screen needs just
            // the services fetch, so startedWith() succeeds without the hub.
            hub->setHandshakeError(QStringLiteral("no"));
            QVERIFY(startedWith(payload()));
            QVERIFY(w.pump([&] { return state->feed()->live() && state->feed()->live()->retryPending(); }));
            const qsizetype tries = hub->negotiateRequests().size();
            const qint64 failedAt = w.clock->monotonicMs();
            // 100 ms short of the pause, no new negotiate request may have come. Then the refusal
            // is lifted and the join has to follow, 30000 ms or more after the failure on the same
            // clock.
            w.advance(29900, 100);
            QCOMPARE(hub->negotiateRequests().size(), tries);
            hub->setHandshakeError(QString());
            QVERIFY(w.pump([&] { return hubJoined(); }));
            QVERIFY(w.clock->monotonicMs() - failedAt >= 30000);
            QCOMPARE(state->screenKind(), KioskScreenKind::step);
            return;
        }
        QVERIFY(startedWith(payload()));
        QVERIFY(w.pump([&] { return hubJoined(); }));
        w.advance(700); // the join's own reload
        QVERIFY(w.pump([&] { return !state->feed()->fetching(); }));
        // The baseline for the branches below: the first load and the join's reload are behind it,
        // so a rise comes from what the branch does.
        const int before = servicesFetches();
        if (what == QLatin1String("both joins")) {
            // Both ids come from the services payload, not from the screen id used to fetch it.
            // The device key has to travel with the WebSocket upgrade request as well.
            QCOMPARE(hub->invocations(QStringLiteral("JoinKiosk")).front().arguments, Json::array({"kiosk 7"}));
            QCOMPARE(hub->invocations(QStringLiteral("JoinBranch")).front().arguments, Json::array({"b-1"}));
            QCOMPARE(hub->upgradeRequests().front().header("X-Device-Key"), QByteArray("key-1"));
        } else if (what == QLatin1String("ten events in 100 ms, one fetch")) {
            w.requestTimes.clear();
            // The wait restarts with each event. Counted from the first one, the fetch would come
            // about 500 ms after the last, which the lower bound of 590 rules out. Steps of 1 ms
            // keep the measured times close, and a further 1.5 s show that no second fetch
            // follows.
            for (int i = 0; i < 10; ++i) {
                w.server->pushEvent(dq("{'eventType': 'TICKET_CREATED', 'entityType': 'ticket'}"));
                w.advance(10, 1);
            }
            QVERIFY(w.pump([&] { return w.logged(QStringLiteral("📨 QMS event: TICKET_CREATED")) == 10; }, 1));
            const qint64 last = w.clock->monotonicMs();
            QVERIFY(w.pump([&] { return servicesFetches() > before; }, 1));
            w.advance(1500);
            QCOMPARE(servicesFetches(), before + 1);
            const qint64 after = w.requestTimes.front() - last;
            QVERIFY2(after >= 590 && after < 700, qPrintable(QString::number(after)));
        } else if (what == QLatin1String("a sub-service's count")) {
            // sub-1 is nested under s-2, so the lookup has to go down into sub-services. The
            // served payload still says 1, so the 8 has to come from the push.
            w.server->pushQueueCount(dq("{'queueBranchServiceId': 'sub-1', 'waitingCount': 8}"));
            QVERIFY(
                w.pump([&] { return state->feed()->data()->findService(QStringLiteral("sub-1"))->inQueueCount == 8; }));
        } else if (what == QLatin1String("a call announced")) {
            Json call = dq("{'eventType': 'TICKET_CALLED', 'entityType': 'ticket', 'eventId': 'ev-1', 'data':"
                           " {'ticketReference': 'R-5', 'ticketNumber': 5, 'servicePointNumber': 3, 'callerStatus': 1,"
                           "  'queueBranchServiceId': 's-1'}}");
            w.server->pushEvent(call);
            QVERIFY(w.pump([&] { return w.logged(QStringLiteral("🔊 QMS call R-5: language \"\" → en")) == 1; }));
        } else if (what == QLatin1String("malformed messages contained")) {
            // \x1e ends a SignalR message, so the bytes before it are handled as a whole one. The
            // good count of 4 is sent last on the same connection: once it shows, the bad messages
            // have been dealt with and the hub still works.
            hub->sendRaw(QByteArray("not json\x1e"));
            hub->invokeClient(QStringLiteral("qmsEvent"), Json::array({"not an object"}));
            hub->invokeClient(QStringLiteral("queueCountChanged"), Json::array({Json::array({1})}));
            w.server->pushEvent(dq("{'eventType': 'TICKET_CALLED', 'entityType': 'ticket', 'data': [1]}"));
            w.server->pushQueueCount(dq("{'queueBranchServiceId': 's-1', 'waitingCount': 'inf'}"));
            w.server->pushQueueCount(dq("{'queueBranchServiceId': 's-1', 'waitingCount': 4}"));
            QVERIFY(
                w.pump([&] { return state->feed()->data()->findService(QStringLiteral("s-1"))->inQueueCount == 4; }));
            QCOMPARE(state->screenKind(), KioskScreenKind::step);
        } else if (what == QLatin1String("ticks at 599 s and 600 s")) {
            // Measured from the last fetch: if 1200 ms have passed since, the clock moves 597800
            // ms to stand at 599 s. No fetch may have come by then, and exactly one after another
            // 31 s, at 630 s.
            const qint64 fetchedAt = *state->feed()->lastFetchMs();
            w.advance(599000 - (w.clock->monotonicMs() - fetchedAt), 1000);
            QCOMPARE(servicesFetches(), before);
            w.advance(31000, 1000);
            QVERIFY(w.pump([&] { return servicesFetches() == before + 1; }));
        } else if (what == QLatin1String("back after an update with the same payload")) {
            // Leaves the welcome step first, or the return to it after the update could not be
            // seen. The server still sends the old payload, so the kiosk has to come back up
            // although the data is unchanged.
            m()->afterLanguage(QStringLiteral("en"));
            state->update(argsFor(content("other")));
            QVERIFY(w.pump([&] { return servicesFetches() > before && hubJoined(2); }));
            QCOMPARE(m()->step(), KioskStep::welcome);
        }
        QCOMPARE(state->screenKind(), KioskScreenKind::step);
    }

    void updates_data()
    {
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("an equal object") << "plain"
                                         << "http"
                                         << "8080" << false;
        QTest::newRow("another port only") << "plain"
                                           << "http"
                                           << "9090" << false;
        QTest::newRow("another scheme only") << "plain"
                                             << "https"
                                             << "8080" << false;
        QTest::newRow("another configuration") << "other"
                                               << "http"
                                               << "8080" << true;
    }
    void updates()
    {
        QFETCH(QString, design);
        QFETCH(QString, scheme);
        QFETCH(QString, port);
        QFETCH(bool, restarts);
        QVERIFY(startedWith(payload()));
        m()->afterLanguage(QStringLiteral("en"));
        QCOMPARE(m()->step(), KioskStep::services);
        // A QPointer turns null when the old client is deleted, so a new one made at the same
        // place in memory is not mistaken for it.
        const QPointer<KioskApi> before = state->api();
        state->update(argsFor(content(design.toLatin1().constData()), scheme, port));
        w.advance(100);
        // A changed configuration sends the visitor back to the welcome step; with just another
        // scheme or port the visit goes on at the services step.
        QCOMPARE(m()->step(), restarts ? KioskStep::welcome : KioskStep::services);
        QCOMPARE(state->api()->scheme(), scheme);
        // A new address renews the REST client (and with it the hub); nothing else keeps the old one.
        const bool sameAddress = scheme == QLatin1String("http") && port == QLatin1String("8080") && !restarts;
        QCOMPARE(state->api() == before.data(), sameAddress);
        QCOMPARE(state->absoluteUrl(QStringLiteral("logo.png")),
                 scheme + QStringLiteral("://127.0.0.1:") + port + QStringLiteral("/logo.png"));
    }

    void brokenInputIsContained_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<FakeResponse>("services");
        QTest::addColumn<QString>("line");
        QTest::newRow("a broken document") << QByteArray("{\"steps\": ") << FakeKioskServer::success(payload())
                                           << "❗ QMS kiosk: kiosk documents not loaded: ";
        // This reply breaks off inside the word true and can't be parsed. The next one is valid
        // JSON whose body is an array where an object is needed.
        QTest::newRow("a reply that is no JSON")
            << kConfig << rawReply("{\"isSuccess\": tru") << "❗ QMS kiosk: services failed: ";
        QTest::newRow("a body that is no object")
            << kConfig << rawReply("{\"isSuccess\": true, \"body\": [1]}") << "❗ QMS kiosk: services failed: ";
    }
    void brokenInputIsContained()
    {
        QFETCH(QByteArray, config);
        QFETCH(FakeResponse, services);
        QFETCH(QString, line);
        QTemporaryDir own;
        QVERIFY(writeDocuments(own.path(), config));
        w.server->setRoute("GET", FakeKioskServer::servicesPath(kScreen), services);
        make(content(), own.path());
        QVERIFY(w.pump([&] { return state->screenKind() == KioskScreenKind::loadError; }));
        QCOMPARE(w.logged(QStringLiteral("[1] ") + line), 1);
        // Mended, the retry reads again and the kiosk comes up.
        QVERIFY(writeDocuments(own.path(), kConfig));
        serve(payload());
        state->retry();
        QVERIFY(w.pump([&] { return state->screenKind() == KioskScreenKind::step; }));
        QCOMPARE(m()->step(), KioskStep::welcome);
    }

    void receiptData_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("checkIn");
        // In the first row R wins over B because the receipt comes first, kioskName is a number
        // and so gives way to kioskCode K1, 2.5 minutes become 3, and the address comes from the
        // payload. The second answer has no value and is left out.
        QTest::addColumn<QString>("expected");
        // company|branch|address|kiosk|qr|ahead|wait|issued|customer type|answers
        QTest::newRow("the reply's receipt first, then ticket, reply, payload")
            << QByteArray("{'receipt': {'companyName': 'R'}, 'companyName': 'B', 'ticket': {'ticketReference': 'REF',"
                          " 'branchName': {'en': 'Main', 'ar': 'x'}, 'waitingTicketsAhead': 4}, 'kioskName': 5,"
                          " 'kioskCode': 'K1', 'estimatedWaitingMinutes': '2.5', 'createdAt': '2026-01-02T03:04:00Z'}")
            << false << "R|Main|Street 1|K1|REF|4|3|2026-01-02T03:04:00Z|VIP|Name=Ada";
        // The payload fills in Acme and Street 1, and the tracking address goes into the QR code
        // as there is no reference. The text yesterday can't be read as a time, so the current one
        // is used. Missing numbers stay empty instead of turning to 0.
        QTest::newRow("a check-in: no answers, no customer type; a tracking address")
            << QByteArray("{'ticket': {'trackingUrl': 'https://t.test/1'}, 'createdAt': 'yesterday'}") << true
            << "Acme||Street 1||https://t.test/1|||now||";
    }
    void receiptData()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, checkIn);
        QFETCH(QString, expected);
        const KioskIssuedTicket issued = KioskIssuedTicket::fromJson(dq(body.constData()));
        const Json payloadJson = dq("{'companyName': 'Acme', 'branch': {'address': 'Street 1'}}");
        const KioskService service = KioskService::fromJson(dq("{'queueBranchServiceId': 's-1'}"));
        KioskCustomerType vip = KioskCustomerType::fromJson(dq("{'customerTypeId': 'v', 'name': 'VIP'}"));
        std::vector<KioskRequiredField> fields{fieldFrom(dq("{'id': 'f1', 'fieldType': 'TEXT'}")),
                                               fieldFrom(dq("{'id': 'f2', 'fieldType': 'TEXT'}"))};
        fields[0].fieldName = "Name";
        QHash<QString, KioskAnswer> answers{{QStringLiteral("f1"), {fields[0], QStringLiteral("Ada")}},
                                            {QStringLiteral("f2"), {fields[1], QString()}}};
        const QDateTime now(QDate(2026, 5, 6), QTime(7, 8), Qt::UTC);
        // The payload, fields and answers are handed over by pointer, so they have to live until
        // receiptDataFor() returns.
        const ReceiptSource source{issued,
                                   service,
                                   QStringLiteral("en"),
                                   QStringLiteral("en"),
                                   &payloadJson,
                                   checkIn,
                                   vip,
                                   &fields,
                                   &answers,
                                   Json::object(),
                                   now};
        const ReceiptData d = receiptDataFor(source);
        QStringList answerTexts;
        for (const auto &[label, value] : d.answers)
            answerTexts << label + QLatin1Char('=') + value;
        const auto number = [](std::optional<int> n) { return n ? QString::number(*n) : QString(); };
        // The fixed time differs from the first row's createdAt, so a fallback to the current time
        // shows up as the word now. Other times are written in UTC.
        const QString issuedAt = d.issuedAt == now ? QStringLiteral("now") : d.issuedAt.toUTC().toString(Qt::ISODate);
        QCOMPARE(QStringList({d.company, d.branch, d.address, d.kiosk, d.qrText, number(d.ahead), number(d.waitMinutes),
                              issuedAt, d.customerType, answerTexts.join(QLatin1Char(','))})
                     .join(QLatin1Char('|')),
                 expected);
    }

    void disposingStopsEverything()
    {
        QVERIFY(startedWith(payload()));
        QVERIFY(w.pump([&] { return hubJoined(); }));
        m()->afterLanguage(QStringLiteral("en"));
        QVERIFY(m()->idleRunning());
        state->dispose();
        QVERIFY(!m()->idleRunning());
        QVERIFY(w.pump([&] { return !state->feed()->live(); }));
        const int before = servicesFetches();
        // 61 s outlast the short delay before a reload and the 30 s before a hub retry, so one
        // left running would have had time to fetch. With the idle timer stopped as well, the step
        // stays at services.
        w.advance(61000, 1000);
        QCOMPARE(servicesFetches(), before);
        QCOMPARE(m()->step(), KioskStep::services);
        QVERIFY(key(Qt::Key_A, QStringLiteral("a")));
    }
};

QTEST_MAIN(TestKioskWidgetState)
#include "tst_kioskwidgetstate.moc"
