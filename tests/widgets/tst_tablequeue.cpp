// A queue table: the feed of the queue-display service, from a fake queue server on loopback, into the
// table's rows.

#include <QtTest>

#include <QElapsedTimer>

#include <functional>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/uncaughterrors.h"
#include "core/appconfig.h"
#include "fakes/fakequeueserver.h"
#include "fakes/testsupport.h"
#include "queueserviceworld.h"
#include "net/httpclient.h"
#include "widgets/queuehallservice.h"
#include "widgets/queuetable.h"

using Json = nlohmann::ordered_json;

namespace {

// The fake world is set up with this screen id and both feeds are filed under it, so the two uses
// have to stay the same string.
const QString kScreen = QStringLiteral("SCR-1");

// Puts the tickets into ticketView in the order given and leaves deskView and absentView as empty
// arrays. {"1", "3"} gives ticketView [{"ticketNumber": "1"}, {"ticketNumber": "3"}].
Json hallFeed(const QStringList &tickets)
{
    Json body = Json::object();
    body["hallDisplayId"] = "H1";
    body["deskView"] = Json::array();
    body["ticketView"] = Json::array();
    for (const QString &ticket : tickets)
        body["ticketView"].push_back({{"ticketNumber", ticket.toStdString()}});
    body["absentView"] = Json::array();
    return body;
}

// Reads the texts from the scene rather than from pixels, in scene order. Texts without an
// animation id are left out.
QStringList shownTexts(const TableWidgetRenderer &table)
{
    QStringList out;
    for (const auto &item : table.scene().items) {
        if (item.kind == table::SceneItem::Kind::Text && !item.text.animId.isEmpty())
            out << item.text.text;
    }
    return out;
}

} // namespace

class TstTableQueue : public QObject {
    Q_OBJECT

    QueueServiceWorld q;
    // These references alias members of q, so q stays declared ahead of them: members are
    // initialised in declaration order.
    TestWorld &w = q.w;
    std::unique_ptr<FakeQueueServer> &queue = q.queue;
    std::unique_ptr<QueueHallService> &service = q.service;

    bool pump(const std::function<bool()> &done, qint64 stepMs = 10, int realLimitMs = 8000)
    {
        return q.pump(done, stepMs, realLimitMs);
    }

private Q_SLOTS:
    void init() { QVERIFY(q.setUp(kScreen, QStringLiteral("key"))); }

    void cleanup() { q.tearDown(); }

    void aQueueTableFollowsTheFeedAndReplaysOnlyWhatChanged()
    {
        queue->setLive(QStringLiteral("hall"), kScreen, FakeQueueServer::live(hallFeed({"1", "2", "3"})));
        const Json widget{{"config",
                           {{"source", "queue"},
                            {"recordCount", 3},
                            {"columns", Json::array({{{"id", "t"}, {"key", "TABLE_COLUMN_QUEUE_TICKET_SEQUENCE"}}})},
                            {"valueAnimation", {{"animationName", "fadeIn"}}}}},
                          {"layoutConfig", Json::object()}};
        std::unique_ptr<TableWidgetRenderer> table(createQueueTable(widget, 1, false, {}, service.get()));
        table->setSize(QSizeF(400, 300));
        // The table holds the service while it is shown.
        QCOMPARE(service->refs(), 1);
        QVERIFY(pump([&] { return table->fontsReady() && shownTexts(*table).size() == 3; }));
        QCOMPARE(shownTexts(*table), (QStringList{"1", "2", "3"}));
        // The key holds the row's place and the column id: r0 is the first row, t the column from
        // the config. Plays are counted per place, not per ticket.
        QCOMPARE(table->animations().plays(QStringLiteral("r0|t|v")), 1);

        // The queue moves on without the second ticket: only the places whose ticket changed replay.
        queue->setLive(QStringLiteral("hall"), kScreen, FakeQueueServer::live(hallFeed({"1", "3", "4"})));
        // The reload is started without waiting for it; the pump below runs until its rows arrive.
        UncaughtErrors::runDetached(service->reload());
        QVERIFY(pump([&] { return shownTexts(*table) == QStringList({"1", "3", "4"}); }));
        // Place 0 keeps "1", so its count stays 1. Place 1 goes from "2" to "3" and place 2 from
        // "3" to "4", so both reach 2, although ticket "3" was already on show one place lower.
        QCOMPARE(table->animations().plays(QStringLiteral("r0|t|v")), 1);
        QCOMPARE(table->animations().plays(QStringLiteral("r1|t|v")), 2);
        QCOMPARE(table->animations().plays(QStringLiteral("r2|t|v")), 2);

        // The table was given a plain pointer to the service, so it goes while the service still
        // exists. The release is then waited for, not expected at once.
        table.reset();
        QVERIFY(pump([&] { return service->refs() == 0; }));
    }
};

QTEST_MAIN(TstTableQueue)
#include "tst_tablequeue.moc"
