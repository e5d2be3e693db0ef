// A paired screen assigned a queue desk or hall screen, against the fake management and queue
// servers: the desk's state picks the design on screen and in the screenshots, queue events refetch
// the feed and the assignment once per burst, and queue texts show the live ticket beside a queue table.

#include <QtTest>

#include <QImage>
#include <QQuickItem>

#include "base/qmlmodule.h"
#include "fakes/contentstage.h"
#include "fakes/fakequeueserver.h"
#include "fakes/fakesignalrhub.h"
#include "mainvitranaworld.h"
#include "net/httpclient.h"
#include "render/contentslot.h"
#include "render/queuescreenview.h"
#include "render/queuetextsource.h"
#include "render/tablehost.h"
#include "render/templatecontent.h"
#include "render/templatetextelement.h"
#include "render/templatewidgetelements.h"
#include "render/widgetdispatch.h"
#include "serverlink/screenshotservice.h"
#include "widgets/queuehallservice.h"
#include "widgets/queueviews.h"
#include "widgets/tablewidgetrenderer.h"

PLAYER_IMPORT_QML_MODULE(Render);

using namespace mainvitranatest;

namespace {

const QString kRegistry = QStringLiteral("FAKE-REG-0001");
const QString kScreenId = QStringLiteral("SCR-1");
// Holds the same id as kScreenId and must change with it; the tests count refetches of the
// assignment by this path.
const QString kAssignmentPath = QStringLiteral("/screen-assignments/screen/SCR-1/with-fallback");

// The colour fills the whole design, so one pixel tells which design is drawn. The state goes into
// both the template id and deskState; hall designs pass an empty state.
Json design(const char *state, const char *colour, Json elements = Json::array())
{
    Json d = Json::object();
    d["templateId"] = std::string("tpl-") + state;
    d["screenSettings"] = {{"deskState", state}, {"backgroundColor", colour}};
    d["templateElements"] = std::move(elements);
    return d;
}

// Starts from a media assignment and overwrites its type, id and object. The id is text in the
// envelope ("42") and a number in the object (42).
Json queueAssignment(const char *type, Json designs)
{
    Json object = Json::object();
    object["contentId"] = 42;
    object["displayName"] = "Queue";
    object["publishedRefId"] = "ref-q1";
    object["content"] = {{"designs", std::move(designs)}};
    Json body = mediaAssignment(QStringLiteral("/media/x"), QStringLiteral("r"));
    body["objectType"] = type;
    body["objectId"] = "42";
    body["assignedObject"] = object;
    return body;
}

// Only the status varies. isOpen stays true even for ON_BREAK, so a change of design between two
// of these feeds comes from the status alone. "D-7" is the group the service is expected to join.
Json deskFeed(const char *status)
{
    Json body = Json::object();
    body["deskDisplayId"] = "D-7";
    body["generatedAtUtc"] = "2026-01-15T09:00:00Z";
    body["desk"] = {{"number", "7"}, {"status", status}, {"isOpen", true}};
    return body;
}

// A function-local static is built at its first use, so the message handler can append to it
// whenever the first message comes.
QStringList &messages()
{
    static QStringList lines;
    return lines;
}

QtMessageHandler g_previous = nullptr;

// Keeps the text and hands the message on to the handler that was in place before, so the normal
// test output still appears. The list is searched by whole entries: a line counts only if the full
// message is equal.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    messages() << text;
    if (g_previous)
        g_previous(type, context, text);
}

// A ticket text ("TEXT_QUEUE_TICKET_NUMBER", at least three digits) in the top half of a design.
Json ticketText()
{
    Json text = Json::object();
    text["templateElementId"] = "ticket";
    text["elementType"] = "text";
    // minDigits is a fraction on purpose of the check: 3.7 must act as 3, giving "B-007" for
    // ticket 7, where rounding up would give "B-0007". The "---" is the static content that the
    // live ticket has to replace.
    text["elementData"] = {{"left", 10},       {"top", 10},       {"width", 80},
                           {"height", 40},     {"fontSize", 40},  {"elementKey", "TEXT_QUEUE_TICKET_NUMBER"},
                           {"minDigits", 3.7}, {"content", "---"}};
    return text;
}

// A queue table of ticket numbers in the bottom half of a design.
Json ticketTable()
{
    Json table = Json::object();
    table["templateElementId"] = "tickets";
    table["elementType"] = "table";
    // recordCount equals the number of tickets in hallFeed(). A table showing just B-8 and B-9 is
    // therefore short because a ticket was left out, not because the limit cut it.
    table["elementData"] = {
        {"left", 0},
        {"top", 50},
        {"width", 100},
        {"height", 50},
        {"config",
         {{"source", "queue"},
          {"recordCount", 3},
          {"columns", Json::array({{{"id", "t"}, {"key", "TABLE_COLUMN_QUEUE_TICKET_SEQUENCE"}}})}}}};
    return table;
}

// The order matters: the first entry is the ticket a ticket text calls. Numbers are unpadded here;
// the text shows the first as "B-007", the table as "B-7".
Json hallFeed()
{
    Json feed = Json::object();
    feed["hallDisplayId"] = "H-1";
    feed["ticketView"] = Json::array({{{"ticketPrefix", "B"}, {"ticketNumber", "7"}},
                                      {{"ticketPrefix", "B"}, {"ticketNumber", "8"}},
                                      {{"ticketPrefix", "B"}, {"ticketNumber", "9"}}});
    return feed;
}

// Gives a null image unless the upload has exactly one part holding a readable PNG, so callers
// check isNull() before reading pixels.
QImage uploadedPicture(const FakeRequest &request)
{
    const auto parts = request.multipartParts();
    return parts.size() == 1 ? QImage::fromData(parts.first().data, "PNG") : QImage();
}

} // namespace

// Runs a paired screen on a small stage against two fakes: the management server inside the world
// and a queue server on its own port. The queue service and its text source are reached by the
// views through process-wide instances, which init() sets and cleanup() clears around each test.
class TestMainVitranaQueue : public QObject {
    Q_OBJECT

    ScreenWorld w;
    // Declared in building order. The service works with a plain pointer to the client and the
    // text source with one to the service, so each must outlive the next; the implicit
    // destruction, which runs in reverse, keeps that too.
    std::unique_ptr<FakeQueueServer> queue;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<QueueHallService> service;
    std::unique_ptr<QueueServiceTextSource> texts;

    // Null while the slot shows anything other than a queue screen. Needs the stage, so call it
    // only after startPaired().
    QueueScreenView *queueView() const { return qobject_cast<QueueScreenView *>(w.stage->slot()->currentController()); }

    // Pairing and assignment are on the server before the screen starts, so its first fetch
    // already finds them. The spy is made before start() so that the finish signal cannot be
    // missed. The last wait wants the socket open on both sides, because tests send frames to the
    // screen by its registry id.
    bool startPaired(const Json &assignment)
    {
        w.pairAtTheServer(kRegistry, kScreenId);
        w.server->setAssignment(kScreenId, assignment);
        w.stage = std::make_unique<ContentStage>(QSize(320, 180));
        MainVitrana *screen = w.createScreen();
        // Screenshots are taken from the content slot, so an uploaded picture shows the same
        // design as the stage.
        screen->setCaptureItem(w.stage->slot());
        QSignalSpy finished(screen, &MainVitrana::initializeAppFinished);
        screen->start();
        if (!w.pumpUntil([&] { return finished.count() >= 1; }))
            return false;
        return w.pumpUntil(
            [&] { return w.server->connectedSockets().contains(kRegistry) && screen->isSocketConnected(); });
    }

    // The stage is 320 by 180, so (160, 90) is its middle. Each call grabs a new frame, which lets
    // QTRY_COMPARE wait for a design that is chosen but not yet drawn.
    QColor centre() { return QColor(w.stage->grab().pixel(160, 90)); }

    // The first view controller of that class on the stage.
    template <typename Controller> Controller *controllerOnStage() const
    {
        // Children go to the end of the list and items are taken from the front, so the search
        // goes level by level and the shallowest match wins. An item without a controller property
        // yields a null object, which the cast turns into no match.
        QList<QQuickItem *> items{w.stage->window().contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeFirst();
            if (auto *found = qobject_cast<Controller *>(item->property("controller").value<QObject *>()))
                return found;
            items += item->childItems();
        }
        return nullptr;
    }
    TemplateTextElement *textElement() const { return controllerOnStage<TemplateTextElement>(); }

    // The ticket numbers the queue table on the stage draws, top to bottom (its header left out).
    QStringList tableTickets() const
    {
        // Empty both without a table and while its fonts are still loading, so a wait for a list
        // of tickets goes on until the table is laid out. The "B-" prefix is what keeps the header
        // out.
        const TableHost *host = controllerOnStage<TableHost>();
        if (!host || !host->table() || !host->table()->fontsReady())
            return {};
        QStringList out;
        for (const table::SceneItem &item : host->table()->scene().items) {
            if (item.kind == table::SceneItem::Kind::Text && item.text.text.startsWith(QLatin1String("B-")))
                out << item.text.text;
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Qt takes the graphics API only before the first scene graph is set up, so this comes
        // before any test makes a window.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        g_previous = qInstallMessageHandler(capture);
        ContentViewRegistry::instance().registerView(QStringLiteral("template"), templateContentView());
        registerTemplateTextElements();
        registerTemplateWidgetElements();
        registerQueueScreenViews();
        setTableViewFactory(&tableHostView);
    }

    void cleanupTestCase() { setTableViewFactory({}); }

    void init()
    {
        // The handler collects for the whole run; clearing here lets each test count its messages
        // from zero.
        messages().clear();
        w.showsContent = true;
        QVERIFY(w.setUp());
        queue = std::make_unique<FakeQueueServer>();
        QVERIFY(queue->listen());
        // The queue service answers on its own port of the same host.
        QFile config(w.path(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::ReadOnly));
        // Reads the file that setUp() wrote and changes one key, so the other settings stay. The
        // port is known only once the queue server listens, which is why this cannot be done
        // earlier.
        Json values = *parseJson(config.readAll());
        config.close();
        values["qmsPort"] = QString::number(queue->port()).toStdString();
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(jsonToBytes(values));
        config.close();
        // load() is expected to give a result that tests as false, hence the negation. It runs
        // before the queue service is built, so the service meets the new port from its first
        // request.
        QVERIFY(!AppConfig::load(config.fileName()));

        http = std::make_unique<HttpClient>();
        // The clock and the identity belong to the world and are only lent to the service, so the
        // service has to go before w.tearDown().
        QueueHallDependencies deps;
        deps.clock = w.clock.get();
        deps.http = http.get();
        deps.identity = w.ids.get();
        service = std::make_unique<QueueHallService>(deps);
        QueueHallService::setInstance(service.get());
        texts = std::make_unique<QueueServiceTextSource>(service.get());
        QueueTextSource::setInstance(texts.get());
    }

    // Takes things down against the order of building. The screen and the stage go first, because
    // text elements on the stage are registered with the service. Each global instance is set to
    // null before its object is destroyed, so no lookup can return a dead pointer.
    void cleanup()
    {
        w.screen.reset();
        w.stage.reset();
        QueueTextSource::setInstance(nullptr);
        texts.reset();
        QueueHallService::setInstance(nullptr);
        service.reset();
        http.reset();
        queue.reset();
        w.tearDown();
    }

    void aDeskScreenShowsTheDesignOfTheDesksState()
    {
        queue->setLive(QStringLiteral("desk"), kScreenId, FakeQueueServer::live(deskFeed("AVAILABLE")));
        // The serving design stands first and the available one second: a screen that just took
        // the first design would be blue, not green.
        const Json designs =
            Json::array({design("serving", "#0000ff"), design("available", "#00ff00"), design("idle", "#ff0000")});
        QVERIFY(startPaired(queueAssignment("qms-desk-screen", designs)));
        QVERIFY(w.pumpUntil([&] { return queueView() && queueView()->designKey() == "qms_desk_available"; }));
        QVERIFY(w.pumpUntil([&] { return service->joinedGroup() == QStringLiteral("D-7"); }));
        QTRY_COMPARE(centre(), QColor(Qt::green));
        // The key rides only on the queue requests and the hub connection.
        QCOMPARE(queue->requests().last().header("X-Device-Key"), kDeviceKey.toUtf8());
        QCOMPARE(queue->hub()->negotiateRequests().last().header("X-Device-Key"), kDeviceKey.toUtf8());

        // The desk goes on break: ten events within 200 ms give one feed fetch and one assignment
        // refetch, 300 ms after the last.
        w.settle(50);
        // Changing the feed alone does nothing; the screen learns of it through the events below.
        // The two counts taken next are the baseline for "exactly one more".
        queue->setLive(QStringLiteral("desk"), kScreenId, FakeQueueServer::live(deskFeed("ON_BREAK")));
        const int gets = queue->liveRequests(QStringLiteral("desk"), kScreenId);
        const int refetches = w.count("GET", kAssignmentPath);
        for (int i = 0; i < 10; ++i) {
            // The first event comes at 0 ms and the others 20 ms apart, so the last is at 180 ms.
            if (i > 0)
                w.advance(20, 20);
            QCOMPARE(queue->pushEvent(QStringLiteral("desk"), QStringLiteral("status_changed")), 1);
            // Waits with the clock held still until the event has arrived. Otherwise the clock
            // could run on before the event was seen, and the 300 ms would not start where the
            // test assumes.
            QVERIFY(w.pumpUntil(
                [&] { return messages().count(QStringLiteral("QMS event desk status_changed")) == i + 1; }, 0));
        }
        // Now 290 ms after the last event and 470 ms after the first. A wait counted from the
        // first event would have fetched at 300 ms, so unchanged counts prove that each event
        // starts the wait anew. The next 10 ms complete the 300.
        w.advance(290, 10);
        QCOMPARE(queue->liveRequests(QStringLiteral("desk"), kScreenId), gets);
        QCOMPARE(w.count("GET", kAssignmentPath), refetches);
        w.advance(10, 10);
        QVERIFY(w.pumpUntil(
            [&] {
                return queue->liveRequests(QStringLiteral("desk"), kScreenId) == gets + 1 &&
                       w.count("GET", kAssignmentPath) == refetches + 1;
            },
            0));
        QVERIFY(w.pumpUntil([&] { return queueView() && queueView()->designKey() == "qms_desk_idle"; }));
        QVERIFY(messages().contains(QStringLiteral("QMS desk design: idle")));
        // Another second of clock time would bring out a late second fetch; both counts must stay
        // at one more than before.
        w.advance(1000, 50);
        QCOMPARE(queue->liveRequests(QStringLiteral("desk"), kScreenId), gets + 1);
        QCOMPARE(w.count("GET", kAssignmentPath), refetches + 1);
        QTRY_COMPARE(centre(), QColor(Qt::red));

        // The screenshot shows the idle design too.
        const int uploads = w.count("POST", QStringLiteral("/screenshots/upload"));
        // Lets a capture already under way end before asking for a new one.
        QVERIFY(w.pumpUntil([&] { return !w.screen->screenshotService()->isCapturingScreenshot(); }));
        QVERIFY(w.server->sendFrame(kRegistry, QStringLiteral(R"({"type":"screenshot_request"})")));
        QVERIFY(w.pumpUntil([&] { return w.count("POST", QStringLiteral("/screenshots/upload")) > uploads; }));
        const QImage picture =
            uploadedPicture(w.server->requests("POST", QStringLiteral("/screenshots/upload")).last());
        QVERIFY(!picture.isNull());
        // The middle is worked out from the picture's own size, so the check holds at whatever
        // scale the screenshot is uploaded.
        QCOMPARE(QColor(picture.pixel(picture.width() / 2, picture.height() / 2)), QColor(Qt::red));
    }

    // A hall design is not chosen by a desk state: its key is "qms_hall_design" although deskState
    // is empty. The text is built from prefix, dash and padded number, so "B" and "7" give
    // "B-007".
    void aHallTemplateShowsThePaddedTicketNumber()
    {
        Json feed = Json::object();
        feed["hallDisplayId"] = "H-1";
        feed["ticketView"] = Json::array({{{"ticketPrefix", "B"}, {"ticketNumber", "7"}}});
        queue->setLive(QStringLiteral("hall"), kScreenId, FakeQueueServer::live(feed));
        QVERIFY(startPaired(queueAssignment("qms-hall-screen", Json::array({design("", "#ffffff", {ticketText()})}))));
        QVERIFY(w.pumpUntil([&] { return queueView() && queueView()->designKey() == "qms_hall_design"; }));
        QVERIFY(w.pumpUntil([&] { return textElement() && textElement()->text() == QStringLiteral("B-007"); }));
        // The element counts as a now-calling text while it is shown.
        QVERIFY(w.pumpUntil([&] { return service->nowCallingCount() == 1; }, 0));
        QCOMPARE(service->kind(), QueueDisplayKind::hall);
    }

    // Beside a ticket text the queue table leaves out the ticket the text calls; once a new design
    // drops the text, the table lists that ticket again.
    void aQueueTableBesideTheTicketTextStartsAtTheSecondTicket()
    {
        queue->setLive(QStringLiteral("hall"), kScreenId, FakeQueueServer::live(hallFeed()));
        QVERIFY(startPaired(
            queueAssignment("qms-hall-screen", Json::array({design("", "#ffffff", {ticketText(), ticketTable()})}))));
        QVERIFY(w.pumpUntil([&] { return queueView() && queueView()->designKey() == "qms_hall_design"; }));
        QVERIFY(w.pumpUntil([&] { return textElement() && textElement()->text() == QStringLiteral("B-007"); }));
        QVERIFY(w.pumpUntil([&] { return tableTickets() == QStringList({"B-8", "B-9"}); }));
        // The service must have joined the hall's group before the event below is pushed, or the
        // event would not reach it and no refetch would follow.
        QVERIFY(w.pumpUntil([&] { return service->joinedGroup() == QStringLiteral("H-1"); }));

        // The design loses its ticket text; a queue event refetches the assignment.
        w.server->setAssignment(
            kScreenId, queueAssignment("qms-hall-screen", Json::array({design("", "#ffffff", {ticketTable()})})));
        const int refetches = w.count("GET", kAssignmentPath);
        QCOMPARE(queue->pushEvent(QStringLiteral("hall"), QStringLiteral("ticket_called")), 1);
        // The same 300 ms wait as for a desk applies, here after a single event.
        w.advance(300, 10);
        QVERIFY(w.pumpUntil([&] { return w.count("GET", kAssignmentPath) == refetches + 1; }));
        // Waits for the text to be gone from the stage and from the service's count; with no text
        // left to call B-7, the table has to list it again.
        QVERIFY(w.pumpUntil([&] { return !textElement() && service->nowCallingCount() == 0; }));
        QVERIFY(w.pumpUntil([&] { return tableTickets() == QStringList({"B-7", "B-8", "B-9"}); }));
    }
};

QTEST_MAIN(TestMainVitranaQueue)
#include "tst_mainvitranaqueue.moc"
