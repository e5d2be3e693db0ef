// The visitor's way through the kiosk: first step, Back from every step, the idle time-out, the
// ticket countdown, a whole visit against the fake kiosk server, the retry after a short conflict,
// the booking check-in, a finger's selection in the answer and booking fields and a view that goes away
// while a request is on its way.

#include <QtTest>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/jsontext.h"
#include "base/uncaughterrors.h"
#include "fakes/fakekioskserver.h"
#include "kiosk/kioskapi.h"
#include "kiosk/kioskservicesfeed.h"
#include "kiosk/kioskstepmachine.h"
#include "kioskworld.h"

using Json = nlohmann::ordered_json;
using namespace kiosk;

Q_DECLARE_METATYPE(kiosk::KioskStep)
Q_DECLARE_METATYPE(FakeResponse)

namespace {

Json parse(const QByteArray &text)
{
    return parseJson(text).value_or(Json::object());
}

// A vip type besides the default one unless `plain`; a service without questions, one asking one
// question of every kind (and an inactive one), a parent with a sub-service.
Json payload(bool plain = false)
{
    // s-ask lists eight fields, of which f-off is inactive, so the visitor meets seven: f-name 0,
    // f-phone 1, f-colour 2, f-yes 3, f-day 4, f-when 5 and f-file 6. The edit moves and index
    // checks below count that way.
    Json p = parse("{\"kioskId\": \"kiosk 7\", \"branchId\": \"b-1\", \"customerTypes\": ["
                   "{\"customerTypeId\": \"ct-normal\", \"isDefault\": true, \"name\": \"Normal\"},"
                   "{\"customerTypeId\": \"ct-vip\", \"priorityWeight\": 5, \"name\": \"VIP\"}],"
                   "\"services\": ["
                   "{\"queueBranchServiceId\": \"s-plain\", \"displayOrder\": 1, \"isBookableOnline\": true,"
                   " \"serviceText\": [{\"languageCode\": \"en\", \"text\": \"Plain\"}]},"
                   "{\"queueBranchServiceId\": \"s-ask\", \"displayOrder\": 2,"
                   " \"serviceText\": [{\"languageCode\": \"en\", \"text\": \"Ask\"}],"
                   " \"serviceRequiredData\": ["
                   "  {\"serviceRequiredDataId\": \"f-name\", \"fieldType\": \"TEXT\", \"isRequired\": true},"
                   "  {\"serviceRequiredDataId\": \"f-off\", \"fieldType\": \"TEXT\", \"isActive\": false},"
                   "  {\"serviceRequiredDataId\": \"f-phone\", \"fieldType\": \"DIGITS\"},"
                   "  {\"serviceRequiredDataId\": \"f-colour\", \"fieldType\": \"MULTI_SELECT\","
                   "   \"options\": [{\"value\": \"red\"}, {\"value\": \"blue\"}]},"
                   "  {\"serviceRequiredDataId\": \"f-yes\", \"fieldType\": \"BOOLEAN\"},"
                   "  {\"serviceRequiredDataId\": \"f-day\", \"fieldType\": \"DATE\"},"
                   "  {\"serviceRequiredDataId\": \"f-when\", \"fieldType\": \"DATETIME\"},"
                   "  {\"serviceRequiredDataId\": \"f-file\", \"fieldType\": \"FILE\"}]},"
                   "{\"queueBranchServiceId\": \"s-parent\", \"displayOrder\": 3,"
                   " \"subServices\": [{\"queueBranchServiceId\": \"s-child\"}]}]}");
    // Removes ct-vip and leaves the default type alone, which is no choice to offer, so the
    // priority step is passed over.
    if (plain)
        p["customerTypes"].erase(1);
    return p;
}

// The number of answerable fields of "s-ask".
constexpr int kAskFields = 7;

Json ticketBody(bool withReference = true)
{
    // The number shown to the visitor is built from prefix and number, A and 12 giving A-12. The
    // body names s-ask whatever was picked, and the check-in test relies on that to find a service
    // when the visitor has picked none.
    Json body = parse("{\"ticket\": {\"ticketId\": \"t-1\", \"queueBranchServiceId\": \"s-ask\", \"ticketPrefix\": "
                      "\"A\", \"ticketNumber\": 12}, \"waitingTicketsAhead\": 3, \"estimatedWaitingMinutes\": 9}");
    if (withReference)
        body["ticket"]["ticketReference"] = "REF-1";
    return body;
}

// Sends one key per UTF-16 unit. A character outside the basic plane would be split into two
// halves, so the test with such text sends it as a single key instead.
void typeText(KioskStepMachine &m, const QString &text)
{
    for (const QChar c : text)
        m.onKey(CharKey{QString(c)});
}

} // namespace

// Each test builds a machine through make, moves it with public calls and reads back its step,
// answers and timers. Time comes from the world's clock, so minutes of idling pass by calling
// advance, while requests go to the fake server and need pump or drive until the reply is in. The
// Options callbacks lead back into this object, where refreshes and prints count what the machine
// asks for.
class TestKioskStepMachine : public QObject {
    Q_OBJECT

    KioskWorld w;
    // The machine reaches this through a callback that returns a pointer, so a test can assign a
    // payload later and the machine sees it at its next look.
    std::optional<KioskServicesData> held;
    int refreshes = 0;
    int prints = 0;
    // Declared in order of dependence: the feed and the machine both hold the bare api pointer,
    // and the machine's callbacks reach the feed.
    std::unique_ptr<KioskApi> api;
    std::unique_ptr<KioskServicesFeed> feed;
    std::unique_ptr<KioskStepMachine> m;

    // The machine over a held payload (none when `payloadJson` is null), or over the feed.
    void make(const QByteArray &config, const Json &payloadJson, bool useFeed = false)
    {
        held.reset();
        if (!payloadJson.is_null())
            held = KioskServicesData::fromJson(payloadJson);
        api = std::make_unique<KioskApi>(QStringLiteral("http"), QStringLiteral("127.0.0.1"), w.sources());
        KioskStepMachine::Options o;
        o.config = parse(config);
        if (useFeed) {
            KioskServicesFeed::Options f;
            f.screenId = [] { return QStringLiteral("screen-1"); };
            f.storedCompanyId = [] { return QStringLiteral("company-1"); };
            f.xRealm = [] { return QStringLiteral("realm-1"); };
            f.deviceKey = [] { return QStringLiteral("key-1"); };
            f.http = w.http.get();
            f.clock = w.clock.get();
            f.log = w.sink();
            feed = std::make_unique<KioskServicesFeed>(api.get(), f);
            o.data = [this]() -> const KioskServicesData * { return feed->data(); };
            o.refresh = [this] {
                ++refreshes;
                // The callback is a plain function and cannot await the coroutine, so the fetch
                // runs detached. It is silent, so a failed first load sets no error.
                UncaughtErrors::runDetached(feed->fetch(true));
            };
        } else {
            o.data = [this]() -> const KioskServicesData * { return held ? &*held : nullptr; };
            o.refresh = [this] { ++refreshes; };
        }
        o.screenId = [] { return QStringLiteral("screen-1"); };
        o.printTicket = [this](const KioskIssuedTicket &, const KioskService &, bool) { ++prints; };
        o.clock = w.clock.get();
        o.log = w.sink();
        m = std::make_unique<KioskStepMachine>(api.get(), o);
        // Puts the machine on its first step. The counter is zeroed afterwards so that a refresh
        // asked for by this start is not counted in the test.
        m->restart();
        refreshes = 0;
    }

    const KioskService &service(const QString &id) const
    {
        // The feed wins when there is one; cleanup drops it, so a later test over a held payload
        // does not read an old feed. The id has to exist in the payload, since the result is
        // dereferenced.
        const KioskServicesData *d = feed ? feed->data() : &*held;
        return *d->findService(id);
    }

    // Gives the open field an answer its kind accepts.
    void fill()
    {
        // The answer goes to whatever field is open, so a script can fill the fields one after
        // another without naming them. Most kinds need submitField or the Next key to move on;
        // answerNow confirms by itself.
        const KioskRequiredField &field = m->fields()[size_t(m->fieldIndex())];
        switch (answerKind(field)) {
        case AnswerKind::several:
            m->toggleOption(QStringLiteral("red"));
            m->submitField();
            return;
        case AnswerKind::yesNo:
            m->answerNow(true);
            return;
        case AnswerKind::date:
            m->setDateAnswer(QDate(2026, 3, 5));
            m->submitField();
            return;
        case AnswerKind::dateTime:
            m->setDateAnswer(QDate(2026, 3, 5), 9, 30);
            m->submitField();
            return;
        case AnswerKind::file:
            // The picker calls come in pairs: opening stops the idle timer, and closing starts it
            // again and hands over the chosen file.
            m->filePickerOpened();
            m->filePickerClosed(KioskFile{QStringLiteral("a.txt"), "a"});
            m->submitField();
            return;
        default:
            typeText(*m, QStringLiteral("42"));
            m->onKey(NextKey{});
        }
    }

    // Space-separated moves: lang, prio, vip, svc:<id>, fill, edit:<i>, booking, back, touch.
    void play(const QString &script)
    {
        // Empty parts are skipped, so an empty script makes no move and the blank in front of each
        // appended fill does no harm. The vip move reads the held payload, so it needs a machine
        // built without the feed.
        for (const QString &move : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (move == QLatin1String("lang"))
                m->afterLanguage(QStringLiteral("en"));
            else if (move == QLatin1String("prio"))
                m->pickPriority(std::nullopt);
            else if (move == QLatin1String("vip"))
                m->pickPriority(held->customerTypes[1]);
            else if (move.startsWith(QLatin1String("svc:")))
                m->pickService(service(move.mid(4)));
            else if (move == QLatin1String("fill"))
                fill();
            else if (move.startsWith(QLatin1String("edit:")))
                m->editFromReview(move.mid(5).toInt());
            else if (move == QLatin1String("booking"))
                m->onFooter(FooterKind::booking);
            else if (move == QLatin1String("back"))
                m->back();
            else
                QFAIL(qPrintable(QStringLiteral("unknown move ") + move));
        }
    }

    QString fills(int n) const { return QStringLiteral(" fill").repeated(n); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(w.setUp());
        refreshes = 0;
        prints = 0;
    }
    void cleanup()
    {
        // The machine goes first because it uses the feed and the api, then the feed, which uses
        // the api. The world goes last, as they point to its http client and clock.
        m.reset();
        feed.reset();
        api.reset();
        w.tearDown();
    }

    void firstStep_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("payloadKind"); // 0 none, 1 with vip, 2 default type only
        QTest::addColumn<KioskStep>("first");
        const QByteArray noWelcome = "{\"hiddenSteps\": [\"welcome\"]}";
        QTest::newRow("welcome") << QByteArray("{}") << 1 << KioskStep::welcome;
        QTest::newRow("welcome hidden, priority offered") << noWelcome << 1 << KioskStep::priority;
        QTest::newRow("welcome switched off")
            << QByteArray("{\"steps\": {\"welcome\": {\"isEnabled\": false}}}") << 1 << KioskStep::priority;
        // The text "false" does not count as the JSON false, so the step stays on.
        QTest::newRow("welcome isEnabled not exactly false")
            << QByteArray("{\"steps\": {\"welcome\": {\"isEnabled\": \"false\"}}}") << 1 << KioskStep::welcome;
        QTest::newRow("priority switched off")
            << QByteArray("{\"hiddenSteps\": [\"welcome\"], \"steps\": {\"priority\": {\"isEnabled\": false}}}") << 1
            << KioskStep::services;
        QTest::newRow("only the default type") << noWelcome << 2 << KioskStep::services;
        // The list takes away welcome but not priority; that step goes away through its own
        // isEnabled or when there is just the default customer type.
        QTest::newRow("hiddenSteps does not hide priority")
            << QByteArray("{\"hiddenSteps\": [\"welcome\", \"priority\"]}") << 1 << KioskStep::priority;
        // Without a payload no customer types are known, so there is nothing to choose and the
        // start falls through to services.
        QTest::newRow("no payload yet") << noWelcome << 0 << KioskStep::services;
    }
    void firstStep()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, payloadKind);
        QFETCH(KioskStep, first);
        make(config, payloadKind == 0 ? Json() : payload(payloadKind == 2));
        // firstStep works the answer out from config and payload, while step tells where the
        // restart in make has put the visitor; the two have to agree.
        QCOMPARE(m->firstStep(), first);
        QCOMPARE(m->step(), first);
    }

    void back_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("moves");
        QTest::addColumn<KioskStep>("before");
        QTest::addColumn<KioskStep>("after");
        QTest::addColumn<int>("fieldIndex");
        const QByteArray all = "{}";
        const QByteArray noWelcome = "{\"hiddenSteps\": [\"welcome\"]}";
        const QByteArray servicesFirst = "{\"hiddenSteps\": [\"welcome\"], \"steps\": {\"priority\": {\"isEnabled\": "
                                         "false}}}";
        const QString ask = QStringLiteral("lang prio svc:s-ask");
        QTest::newRow("welcome") << all << false << "" << KioskStep::welcome << KioskStep::welcome << 0;
        QTest::newRow("priority to welcome")
            << all << false << "lang" << KioskStep::priority << KioskStep::welcome << 0;
        QTest::newRow("priority first") << noWelcome << false << "" << KioskStep::priority << KioskStep::priority << 0;
        // Picking s-parent goes down a level without leaving the services step, so Back climbs out
        // of the sub-services first and the step itself does not change.
        QTest::newRow("services up one level")
            << all << false << "lang prio svc:s-parent" << KioskStep::services << KioskStep::services << 0;
        QTest::newRow("services to priority")
            << all << false << "lang prio" << KioskStep::services << KioskStep::priority << 0;
        QTest::newRow("services to welcome") << all << true << "lang" << KioskStep::services << KioskStep::welcome << 0;
        QTest::newRow("services first") << servicesFirst << false << "" << KioskStep::services << KioskStep::services
                                        << 0;
        QTest::newRow("first field to services")
            << all << false << ask << KioskStep::requiredData << KioskStep::services << 0;
        QTest::newRow("to the previous field")
            << all << false << ask + fills(2) << KioskStep::requiredData << KioskStep::requiredData << 1;
        // All seven fields are answered, then index 2 is reopened. Back leads to the review and
        // not to field 1, and the index stays at 2.
        QTest::newRow("field opened from review")
            << all << false << ask + fills(kAskFields) + " edit:2" << KioskStep::requiredData << KioskStep::review << 2;
        QTest::newRow("review without fields")
            << all << false << "lang prio svc:s-plain" << KioskStep::review << KioskStep::services << 0;
        QTest::newRow("review to the last field") << all << false << ask + fills(kAskFields) << KioskStep::review
                                                  << KioskStep::requiredData << kAskFields - 1;
        QTest::newRow("booking returns") << all << false << "lang prio booking" << KioskStep::booking
                                         << KioskStep::services << 0;
    }
    void back()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, plain);
        QFETCH(QString, moves);
        QFETCH(KioskStep, before);
        QFETCH(KioskStep, after);
        QFETCH(int, fieldIndex);
        make(config, payload(plain));
        play(moves);
        QCOMPARE(m->step(), before);
        // Read before Back, which empties the path. Where there was one, Back must also leave no
        // service selected.
        const bool hadTrail = !m->servicePath().empty();
        m->back();
        QCOMPARE(m->step(), after);
        QCOMPARE(m->fieldIndex(), fieldIndex);
        QVERIFY(!m->editingFromReview());
        QVERIFY(m->servicePath().empty());
        if (hadTrail)
            QVERIFY(m->service() == std::nullopt);
    }

    void idle_data()
    {
        QTest::addColumn<QString>("moves");
        QTest::addColumn<qint64>("touchAt");   // -1: no touch
        QTest::addColumn<qint64>("restartAt"); // -1: never
        QTest::newRow("first step") << "" << qint64(-1) << qint64(-1);
        QTest::newRow("priority") << "lang" << qint64(-1) << qint64(60000);
        // The touch at 59000 starts the 60000 ms anew, so the restart falls at 59000 + 60000 =
        // 119000.
        QTest::newRow("a touch moves it on") << "lang prio" << qint64(59000) << qint64(119000);
        QTest::newRow("a question") << "lang prio svc:s-ask fill" << qint64(-1) << qint64(60000);
    }
    void idle()
    {
        QFETCH(QString, moves);
        QFETCH(qint64, touchAt);
        QFETCH(qint64, restartAt);
        make("{}", payload());
        play(moves);
        const KioskStep before = m->step();
        const qint64 end = restartAt < 0 ? 180000 : restartAt;
        // Stops 100 ms short of the expected time: for 60000 the loop runs 599 times and ends at
        // 59900 with the step unchanged. The advance of 200 after it then crosses the limit. The
        // small steps also let the touch fall at its exact time.
        for (qint64 t = 0; t < end - 100; t += 100) {
            if (t == touchAt)
                m->touch();
            w.clock->advance(100);
        }
        QCOMPARE(m->step(), before);
        QCOMPARE(refreshes, 0);
        w.clock->advance(200);
        if (restartAt < 0) {
            QVERIFY(!m->idleRunning());
            return;
        }
        QCOMPARE(m->step(), KioskStep::welcome);
        // A restart drops the former visitor's answers, asks for a fresh payload once and leaves
        // the idle timer off, since the machine is back on the first step.
        QVERIFY(m->answers().isEmpty());
        QCOMPARE(refreshes, 1);
        QVERIFY(!m->idleRunning());
    }

    void countdown_data()
    {
        QTest::addColumn<QByteArray>("ticketCfg");
        QTest::addColumn<qint64>("restartMs");
        QTest::newRow("7.5 s") << QByteArray("{\"done\": {\"idleSeconds\": 7.5}}") << qint64(7500);
        // Text is read as a number with its blanks taken off; what is no finite number, such as
        // nan below, gives the default of 15 seconds.
        QTest::newRow("as text") << QByteArray("{\"done\": {\"idleSeconds\": \" 7.5\"}}") << qint64(7500);
        QTest::newRow("absent") << QByteArray("{}") << qint64(15000);
        QTest::newRow("not a number") << QByteArray("{\"done\": {\"idleSeconds\": \"nan\"}}") << qint64(15000);
        // Zero is a setting of its own and is not replaced by the default; a negative time is held
        // to zero.
        QTest::newRow("zero") << QByteArray("{\"done\": {\"idleSeconds\": 0}}") << qint64(0);
        QTest::newRow("negative") << QByteArray("{\"done\": {\"idleSeconds\": -1}}") << qint64(0);
    }
    void countdown()
    {
        QFETCH(QByteArray, ticketCfg);
        QFETCH(qint64, restartMs);
        make("{\"steps\": {\"ticket\": " + ticketCfg + "}}", payload());
        // The countdown is started by hand from the services step, so its timing can be checked
        // without a ticket request.
        play("lang prio");
        m->startCountdown();
        QCOMPARE(m->countdown(), 1.0);
        // The wall clock set back meanwhile changes nothing.
        w.clock->setWallTime(w.clock->now().addSecs(-3600));
        qint64 t = 0;
        // Runs while the time is not yet up. For 7500 the last pass ends at 7400 and the advance
        // after the loop reaches 7600; for 15000 it ends at 14800 and the advance lands on 15000
        // exactly, which already counts as over. For 0 the loop does not run.
        for (; t + 200 < restartMs; t += 200) {
            w.clock->advance(200);
            QCOMPARE(m->step(), KioskStep::services);
            // The value falls in a straight line from 1: after the first 200 of 7500 ms it is 1 -
            // 200/7500, about 0.973. The tolerance covers rounding in the division.
            QVERIFY(qAbs(m->countdown() - (1.0 - double(t + 200) / double(restartMs))) < 1e-9);
        }
        // Over within one tick of its time, a time of zero or less at the first tick.
        w.clock->advance(200);
        QCOMPARE(m->step(), KioskStep::welcome);
        QVERIFY(!m->countdownRunning());
        QCOMPARE(refreshes, 1);
    }

    void theTicketStepKeepsARunningIdle_data()
    {
        QTest::addColumn<bool>("touchOnTicket");
        QTest::addColumn<bool>("done");
        QTest::newRow("untouched") << false << false;
        QTest::newRow("touched") << true << false;
        QTest::newRow("done button") << false << true;
    }
    void theTicketStepKeepsARunningIdle()
    {
        QFETCH(bool, touchOnTicket);
        QFETCH(bool, done);
        // The countdown of 120 s is longer than the idle limit of 60 s, so it is plain which of
        // the two timers ends the ticket step.
        make("{\"steps\": {\"ticket\": {\"done\": {\"idleSeconds\": 120}}}}", payload());
        w.server->setRoute("POST", FakeKioskServer::ticketsPath(QStringLiteral("kiosk 7")),
                           FakeKioskServer::success(ticketBody()));
        play("lang prio svc:s-plain");
        // The last move of the script counts as the latest touch, so the idle time runs from here,
        // through the request and into the ticket step.
        const qint64 lastTouch = w.clock->monotonicMs();
        UncaughtErrors::runDetached(m->getTicket());
        QVERIFY(w.pump([&] { return m->step() == KioskStep::ticket; }));
        QVERIFY(m->idleRunning());
        if (done) {
            m->restart();
            QCOMPARE(m->step(), KioskStep::welcome);
            QVERIFY(!m->countdownRunning() && !m->idleRunning());
            return;
        }
        if (touchOnTicket)
            m->touch();
        // On the ticket step a touch ends the idle timer instead of starting it anew, which leaves
        // the countdown in charge.
        QVERIFY(m->idleRunning() != touchOnTicket);
        // Goes to exactly 60000 ms after the last touch. Whatever passed on the clock during the
        // request is taken off; 300 ms gone would leave 59700 to advance.
        w.clock->advance(lastTouch + 60000 - w.clock->monotonicMs());
        // Untouched, the idle restart comes although about half the countdown is still to run;
        // touched, the ticket stays.
        QCOMPARE(m->step(), touchOnTicket ? KioskStep::ticket : KioskStep::welcome);
        QCOMPARE(m->countdownRunning(), touchOnTicket);
    }

    void aPayloadAfterTheStartKeepsTheFirstChoiceUntilRestart()
    {
        make("{\"hiddenSteps\": [\"welcome\"]}", Json());
        QCOMPARE(m->step(), KioskStep::services);
        // The payload comes in without a call to the machine. Back then looks at the types now on
        // offer and finds a priority step in front of services.
        held = KioskServicesData::fromJson(payload());
        m->back();
        QCOMPARE(m->step(), KioskStep::priority);
        m->restart();
        QCOMPARE(m->step(), KioskStep::priority);
    }

    void ticketLanguagesKeepTheNewest()
    {
        make("{}", payload());
        m->setLanguage(QStringLiteral("ar"));
        // The loop runs up to and including the limit, so one ticket more than the limit is
        // stored. The first, t-0, is pushed out and t-1 is the oldest left.
        for (int i = 0; i <= KioskStepMachine::kRememberedTickets; ++i) {
            KioskIssuedTicket t;
            t.ticketId = QStringLiteral("t-%1").arg(i);
            m->rememberLanguage(t);
        }
        QCOMPARE(m->ticketLanguages().size(), KioskStepMachine::kRememberedTickets);
        QVERIFY(m->ticketLanguage(QStringLiteral("t-0")).isEmpty());
        QCOMPARE(m->ticketLanguage(QStringLiteral("t-1")), QStringLiteral("ar"));
    }

    void choosing_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QStringList>("chosen");
        const QByteArray multi = "{\"serviceRequiredDataId\": \"f\", \"fieldType\": \"MULTI_SELECT\"}";
        const QByteArray single = "{\"serviceRequiredDataId\": \"f\", \"fieldType\": \"SINGLE_SELECT\"}";
        // A rule of at most 1 turns the multiple choice into a single one: b replaces a and stays
        // on its second tap, where plain toggling of a, b, b would have left a alone.
        const QByteArray maxOne = "{\"serviceRequiredDataId\": \"f\", \"fieldType\": \"MULTI_SELECT\", "
                                  "\"validations\": [{\"ruleCode\": \"MAX_SELECTIONS\", \"ruleValue\": 1}]}";
        // The second tap on a takes it out again, which leaves b and c in the order tapped.
        QTest::newRow("several in the order chosen")
            << multi << QStringList{"b", "a", "c", "a"} << QStringList{"b", "c"};
        QTest::newRow("single replaces") << single << QStringList{"a", "b"} << QStringList{"b"};
        QTest::newRow("single keeps a repeated tap") << single << QStringList{"a", "a"} << QStringList{"a"};
        QTest::newRow("at most one is single") << maxOne << QStringList{"a", "b", "b"} << QStringList{"b"};
    }
    void choosing()
    {
        QFETCH(QByteArray, field);
        QFETCH(QStringList, taps);
        QFETCH(QStringList, chosen);
        make("{}", payload());
        Json svc = parse("{\"queueBranchServiceId\": \"s-x\"}");
        svc["serviceRequiredData"] = Json::array({parse(field)});
        m->pickService(KioskService::fromJson(svc));
        QCOMPARE(m->step(), KioskStep::requiredData);
        for (const QString &tap : taps)
            m->toggleOption(tap);
        // A single choice is kept as a list as well; std::get throws if the pending answer is of
        // another kind.
        QCOMPARE(std::get<QStringList>(m->pendingAnswer()), chosen);
    }

    void aWholeVisit()
    {
        // The one test that runs the machine over the real feed, so the payload comes through the
        // fake server and each refresh is a real fetch.
        make("{}", Json(), true);
        w.server->setRoute("GET", FakeKioskServer::servicesPath(QStringLiteral("screen-1")),
                           FakeKioskServer::success(payload()));
        const QString tickets = FakeKioskServer::ticketsPath(QStringLiteral("kiosk 7"));
        w.server->setRoute("POST", tickets, FakeKioskServer::success(ticketBody()));
        QVERIFY(w.drive(feed->fetch()));
        QVERIFY(feed->data());
        QCOMPARE(m->step(), KioskStep::welcome);

        m->afterLanguage(QStringLiteral("en"));
        QCOMPARE(m->step(), KioskStep::priority);
        m->pickPriority(feed->data()->customerTypes[1]);
        QCOMPARE(m->step(), KioskStep::services);
        m->pickService(service(QStringLiteral("s-parent")));
        // s-parent has sub-services and is put on the path instead of leading on; Back empties the
        // path so that s-ask can be picked at the top level.
        QCOMPARE(m->servicePath().size(), size_t(1));
        m->back();
        m->pickService(service(QStringLiteral("s-ask")));
        QCOMPARE(m->fields().size(), size_t(kAskFields));

        // Text: validated as typed, stored trimmed; a required text refused while empty.
        m->onKey(NextKey{});
        QVERIFY(m->fieldError().has_value());
        typeText(*m, QStringLiteral(" Ada "));
        QVERIFY(!m->fieldError());
        m->onKey(NextKey{});
        QCOMPARE(m->fieldIndex(), 1);
        // The digits are kept as text, so the leading zero reaches the request.
        typeText(*m, QStringLiteral("0551"));
        m->onKey(NextKey{});
        // Several: toggled in the order chosen.
        QVERIFY(std::holds_alternative<QStringList>(m->pendingAnswer()));
        QVERIFY(std::get<QStringList>(m->pendingAnswer()).isEmpty());
        m->toggleOption(QStringLiteral("red"));
        m->toggleOption(QStringLiteral("blue"));
        m->toggleOption(QStringLiteral("red"));
        QCOMPARE(std::get<QStringList>(m->pendingAnswer()), QStringList{QStringLiteral("blue")});
        m->submitField();
        // Yes or no confirms at once.
        m->answerNow(false);
        QCOMPARE(m->fieldIndex(), 4);
        // A date typed on the keyboard.
        QVERIFY(m->dateDraft().has_value());
        // The digits fill day, month and year in turn, 05, 03 and 2024, and go out as 2024-03-05.
        typeText(*m, QStringLiteral("05032024"));
        m->onKey(NextKey{});
        QCOMPARE(m->fieldIndex(), 5);
        // A date-time from the calendar and the time picker.
        m->setDateAnswer(QDate(2026, 2, 1));
        QCOMPARE(m->dateDraft()->parts, QStringList({"01", "02", "2026", "10", "00"}));
        // std::nullopt leaves the date as it is and changes the time alone, so the field goes out
        // as 2026-02-01T09:30:00.
        m->setDateAnswer(std::nullopt, 9, 30);
        m->submitField();
        // A file from the kiosk's picker; no idle restart while it is open.
        m->filePickerOpened();
        QVERIFY(!m->idleRunning());
        // The upper-case ending still gives application/pdf in the request, and the bytes abc
        // become YWJj in base64.
        m->filePickerClosed(KioskFile{QStringLiteral("scan.PDF"), "abc"});
        QVERIFY(m->idleRunning());
        m->submitField();
        QCOMPARE(m->step(), KioskStep::review);

        // Edit from the review: back to the review after the one field.
        m->editFromReview(0);
        QCOMPARE(m->fieldText().text, QStringLiteral("Ada"));
        m->onKey(ClearKey{});
        typeText(*m, QStringLiteral("Bea"));
        // Next leads straight back to the review here, not on to index 1, because the field was
        // opened from there.
        m->onKey(NextKey{});
        QCOMPARE(m->step(), KioskStep::review);
        QVERIFY(!m->editingFromReview());

        // Two taps, one request.
        UncaughtErrors::runDetached(m->getTicket());
        // The flag is set before the request is answered. The second call, made while the first is
        // under way, ends without sending another, so a single POST is found below.
        QVERIFY(m->issuing());
        QVERIFY(w.drive(m->getTicket()));
        QVERIFY(w.pump([&] { return m->step() == KioskStep::ticket; }));
        const QList<FakeRequest> posts = w.server->requests("POST", tickets);
        QCOMPARE(posts.size(), 1);
        // Compared as whole text, which pins the order of the keys and the explicit nulls as well.
        // Answers go out as texts in field order, the No as "false", and the inactive f-off is
        // absent.
        QCOMPARE(QString::fromUtf8(posts[0].body),
                 QStringLiteral(
                     "{\"queueBranchServiceId\":\"s-ask\",\"customerId\":null,\"customerTypeId\":\"ct-vip\","
                     "\"languageCode\":\"en\",\"fieldValues\":["
                     "{\"queueBranchServiceId\":\"s-ask\",\"serviceRequiredDataId\":\"f-name\",\"value\":\"Bea\","
                     "\"fileName\":null},"
                     "{\"queueBranchServiceId\":\"s-ask\",\"serviceRequiredDataId\":\"f-phone\",\"value\":\"0551\","
                     "\"fileName\":null},"
                     "{\"queueBranchServiceId\":\"s-ask\",\"serviceRequiredDataId\":\"f-colour\",\"value\":\"blue\","
                     "\"fileName\":null},"
                     "{\"queueBranchServiceId\":\"s-ask\",\"serviceRequiredDataId\":\"f-yes\",\"value\":\"false\","
                     "\"fileName\":null},"
                     "{\"queueBranchServiceId\":\"s-ask\",\"serviceRequiredDataId\":\"f-day\",\"value\":"
                     "\"2024-03-05\",\"fileName\":null},"
                     "{\"queueBranchServiceId\":\"s-ask\",\"serviceRequiredDataId\":\"f-when\",\"value\":"
                     "\"2026-02-01T09:30:00\",\"fileName\":null},"
                     "{\"queueBranchServiceId\":\"s-ask\",\"serviceRequiredDataId\":\"f-file\",\"value\":"
                     "\"data:application/pdf;base64,YWJj\",\"fileName\":\"scan.PDF\"}]}"));

        // The ticket, its countdown, then the first step again with a fresh payload.
        QCOMPARE(m->ticket()->number, QStringLiteral("A-12"));
        QCOMPARE(m->ticket()->ahead, 3);
        QCOMPARE(m->ticket()->waitMinutes, 9);
        QCOMPARE(m->ticket()->reference, std::optional<QString>(QStringLiteral("REF-1")));
        QCOMPARE(m->ticketLanguage(QStringLiteral("t-1")), QStringLiteral("en"));
        QCOMPARE(prints, 1);
        QVERIFY(m->countdownRunning());
        // Back is ignored on the ticket step, so the ticket stays up until a timer or a restart
        // ends it.
        m->back();
        QCOMPARE(m->step(), KioskStep::ticket);
        // The config sets no idleSeconds, so the countdown takes 15000 ms. The slack of 250 leaves
        // room for the countdown's tick and for the steps in which pump moves on.
        const qint64 shown = w.clock->monotonicMs();
        QVERIFY(w.pump([&] { return m->step() == KioskStep::welcome; }, 50));
        QVERIFY(qAbs(w.clock->monotonicMs() - shown - 15000) <= 250);
        QVERIFY(m->ticket() == std::nullopt);
        QVERIFY(m->answers().isEmpty());
        // The restart has started a silent fetch; waiting for its end keeps it from running on
        // into cleanup.
        QVERIFY(w.pump([&] { return !feed->fetching(); }));
        // One refresh after the ticket, one after the restart.
        QCOMPARE(refreshes, 2);
    }

    void aShortConflictIsTriedOnceMore_data()
    {
        QTest::addColumn<bool>("checkIn");
        QTest::newRow("ticket") << false;
        QTest::newRow("check-in") << true;
    }
    void aShortConflictIsTriedOnceMore()
    {
        QFETCH(bool, checkIn);
        make("{}", payload());
        // Both requests are held to the same retry rule, so the rows differ just in the path and
        // in how the request is started.
        const QString path = checkIn ? FakeKioskServer::checkInPath(QStringLiteral("AB 1"))
                                     : FakeKioskServer::ticketsPath(QStringLiteral("kiosk 7"));
        // The queued refusal answers the first POST and the standing route the next, so it is the
        // retry that succeeds.
        w.server->enqueue("POST", path, FakeKioskServer::refusal(409, "busy", 7017, Json()));
        w.server->setRoute("POST", path, FakeKioskServer::success(ticketBody()));
        if (checkIn) {
            play("lang prio booking");
            for (const QChar c : QStringLiteral("AB 1"))
                m->onBookingKey(CharKey{QString(c)});
            m->onBookingKey(NextKey{});
            QVERIFY(m->checkingIn());
        } else {
            play("lang prio svc:s-plain");
            UncaughtErrors::runDetached(m->getTicket());
        }
        QVERIFY(w.pump([&] { return m->step() == KioskStep::ticket; }));
        QCOMPARE(w.server->requests("POST", path).size(), 2);
        QCOMPARE(w.requestTimes.size(), 2);
        // The second attempt is expected about 600 ms after the first; the upper bound of 700
        // leaves some room for the reply and the timer.
        const qint64 gap = w.requestTimes[1] - w.requestTimes[0];
        QVERIFY2(gap >= 600 && gap <= 700, qPrintable(QString::number(gap)));
        QCOMPARE(w.logged(QStringLiteral("[2] QMS kiosk: retrying once after ")), 1);
        QVERIFY(!m->ticketError() && !m->checkInError());
        QCOMPARE(m->ticket()->number, QStringLiteral("A-12"));
    }

    void checkIn_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<int>("posts");
        QTest::addColumn<QString>("reference"); // on the ticket; empty: no ticket
        QTest::addColumn<QString>("error");
        QTest::newRow("blanks only") << "   " << FakeKioskServer::success(ticketBody()) << 0 << ""
                                     << "";
        // The blanks are trimmed before the reference goes into the path, slash included, and the
        // reference in the reply wins over the scanned one.
        QTest::newRow("ticket reference") << " X/1 " << FakeKioskServer::success(ticketBody()) << 1 << "REF-1"
                                          << "";
        QTest::newRow("the typed reference") << "X/1" << FakeKioskServer::success(ticketBody(false)) << 1 << "X/1"
                                             << "";
        // A refusal with code 7009 has a message of its own and is not tried again, so one POST is
        // expected.
        QTest::newRow("not found") << "X/1" << FakeKioskServer::refusal(404, "no", 7009, Json()) << 1 << ""
                                   << "We couldn't find this booking. Please check the booking number.";
        // The route keeps refusing, so the second refusal ends the attempt: two POSTs, then the
        // general message.
        QTest::newRow("7017 twice") << "X/1" << FakeKioskServer::refusal(409, "busy", 7017, Json()) << 2 << ""
                                    << "Sorry, we couldn't check you in. Please ask our staff for help.";
    }
    void checkIn()
    {
        QFETCH(QString, typed);
        QFETCH(FakeResponse, reply);
        QFETCH(int, posts);
        QFETCH(QString, reference);
        QFETCH(QString, error);
        make("{}", payload());
        const QString path = FakeKioskServer::checkInPath(typed.trimmed());
        w.server->setRoute("POST", path, reply);
        play("lang booking");
        m->scannedBooking(typed);
        QVERIFY(w.pump([&] { return !m->checkingIn(); }));
        // Counts requests on every path, so a stray call elsewhere would fail the test as well.
        QCOMPARE(w.server->requests().size(), posts);
        if (posts > 0)
            QCOMPARE(w.server->requests()[0].body, QByteArray("{\"branchId\":\"b-1\",\"languageCode\":\"en\"}"));
        if (reference.isEmpty()) {
            QCOMPARE(m->step(), KioskStep::booking);
            QCOMPARE(m->checkInError().value_or(QString()), error);
            // The field keeps the text as scanned, blanks included, so the visitor can correct it.
            QCOMPARE(m->bookingRef(), typed);
            if (!error.isEmpty()) {
                QCOMPARE(w.logged(QStringLiteral("[1] ❗ QMS kiosk: booking check-in failed: ")), 1);
                // Changing the reference clears the message.
                m->onBookingKey(DeleteKey{});
                QVERIFY(!m->checkInError());
            }
            return;
        }
        QCOMPARE(m->step(), KioskStep::ticket);
        QCOMPARE(m->ticket()->reference, std::optional<QString>(reference));
        QCOMPARE(m->ticket()->service.queueBranchServiceId, QStringLiteral("s-ask"));
        QVERIFY(m->countdownRunning());
    }

    // A finger's caret or selection in the answer or the booking field, then the next key edits there.
    void aFingerPlacesTheSelection_data()
    {
        QTest::addColumn<bool>("booking");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("placedStart");
        QTest::addColumn<int>("placedEnd");
        QTest::addColumn<QString>("typed");                  // after "X"
        // Positions are UTF-16 units: a is unit 0, the pair units 1 and 2, b unit 3, so position 2
        // lies in the middle of the pair. An edit there would leave half a character behind.
        const QString pair = QStringLiteral("a\U0001F600b"); // a, a surrogate pair, b
        const QString smile = QStringLiteral("\U0001F600");
        QTest::newRow("a caret inside the text") << false << "abcd" << 2 << 2 << 2 << 2 << "abXcd";
        QTest::newRow("a selection is replaced") << false << "abcd" << 1 << 3 << 1 << 3 << "aXd";
        QTest::newRow("reversed ends are kept") << false << "abcd" << 3 << 1 << 3 << 1 << "aXd";
        QTest::newRow("ends beyond the text are held to it") << false << "abcd" << -5 << 99 << 0 << 4 << "X";
        QTest::newRow("a caret inside a pair moves before it")
            << false << pair << 2 << 2 << 1 << 1 << QStringLiteral("aX") + smile + "b";
        // The start at 2 moves out to 1 so that the whole pair is replaced; moving it to 3 would
        // leave an empty selection.
        QTest::newRow("a selection's ends leave a pair outwards") << false << pair << 2 << 3 << 1 << 3 << "aXb";
        // The text is four units in two pairs. The larger end goes from 3 up to 4 and the smaller
        // from 1 down to 0, and the start stays the larger one.
        QTest::newRow("reversed ends leave pairs outwards") << false << smile + smile << 3 << 1 << 4 << 0 << "X";
        QTest::newRow("booking: a caret") << true << "BK12" << 1 << 1 << 1 << 1 << "BXK12";
        QTest::newRow("booking: a reversed selection") << true << "BK12" << 3 << 1 << 3 << 1 << "BX2";
        QTest::newRow("booking: a caret inside a pair")
            << true << pair << 2 << 2 << 1 << 1 << QStringLiteral("aX") + smile + "b";
    }
    void aFingerPlacesTheSelection()
    {
        QFETCH(bool, booking);
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, placedStart);
        QFETCH(int, placedEnd);
        QFETCH(QString, typed);
        make("{}", payload());
        play(booking ? "lang booking" : "lang prio svc:s-ask");
        QCOMPARE(m->step(), booking ? KioskStep::booking : KioskStep::requiredData);
        const auto value = [&] { return booking ? m->bookingText() : m->fieldText(); };
        const auto key = [&](const KeyPress &press) { booking ? m->onBookingKey(press) : m->onKey(press); };
        // Sent as one key, since typing unit by unit would break the pair. The signal spy comes
        // after it, so just the placing is counted.
        key(CharKey{text});
        QSignalSpy changed(m.get(), &KioskStepMachine::changed);
        const auto place = [&](int from, int to) {
            booking ? m->setBookingSelection(from, to) : m->setFieldSelection(from, to);
        };
        place(start, end);
        QCOMPARE(value(), (EditingValue{text, placedStart, placedEnd}));
        QCOMPARE(changed.size(), 1);
        // The same place again changes nothing on the screen.
        place(placedStart, placedEnd);
        QCOMPARE(changed.size(), 1);
        key(CharKey{QStringLiteral("X")});
        QCOMPARE(value().text, typed);
        QCOMPARE(booking ? m->bookingRef() : std::get<QString>(m->pendingAnswer()), typed);
    }

    void aViewThatWentAwayKeepsNoReply_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("success") << true;
        QTest::newRow("failure") << false;
    }
    void aViewThatWentAwayKeepsNoReply()
    {
        QFETCH(bool, succeeds);
        make("{}", payload());
        const QString path = FakeKioskServer::ticketsPath(QStringLiteral("kiosk 7"));
        FakeResponse reply =
            succeeds ? FakeKioskServer::success(ticketBody()) : FakeKioskServer::refusal(400, "no", 6113, Json());
        // The delay keeps the reply away until dispose has been called.
        reply.delayMs = 50;
        w.server->setRoute("POST", path, reply);
        play("lang prio svc:s-plain");
        QVERIFY(m->idleRunning());
        UncaughtErrors::runDetached(m->getTicket());
        // Stops the idle timer at once but does not cancel the request, whose reply still comes
        // in.
        m->dispose();
        QVERIFY(!m->idleRunning());
        // A success shows by the remembered ticket language, a failure by its log line; the step
        // and the ticket do not tell that the reply is in.
        QVERIFY(w.pump([&] {
            return succeeds ? !m->ticketLanguage(QStringLiteral("t-1")).isEmpty()
                            : w.logged(QStringLiteral("ticket failed")) == 1;
        }));
        w.advance(500);
        // The late reply changes nothing that a view would show: the step, ticket and message stay
        // as they were, no countdown starts and nothing is printed.
        QCOMPARE(m->step(), KioskStep::review);
        QVERIFY(m->ticket() == std::nullopt && m->ticketError() == std::nullopt);
        QVERIFY(!m->countdownRunning());
        QCOMPARE(prints, 0);
        // The server has issued the ticket even though no view shows it here, so its language is
        // still remembered.
        QCOMPARE(m->ticketLanguage(QStringLiteral("t-1")), succeeds ? QStringLiteral("en") : QString());
        QCOMPARE(w.logged(QStringLiteral("❗ QMS kiosk: ticket failed: ")), succeeds ? 0 : 1);
    }
};

QTEST_GUILESS_MAIN(TestKioskStepMachine)
#include "tst_kioskstepmachine.moc"
