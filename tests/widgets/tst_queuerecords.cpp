// The readers that turn a queue feed into table rows, texts and a desk's design.

#include <QtTest>

#include <nlohmann/json.hpp>

#include "widgets/queuehallservice.h"

using Json = nlohmann::ordered_json;

namespace {

// The entries keep the order they are given in, which matters for a reader that falls back to the
// first one. Starting from an array makes an empty call give [] and not null.
Json localised(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    Json list = Json::array();
    for (const auto &[code, text] : entries)
        list.push_back({{"languageCode", code}, {"text", text}});
    return list;
}

// Without a second argument the feed still has a deskView, only with no desks in it.
Json feedWith(Json tickets, Json desks = Json::array())
{
    Json feed = Json::object();
    feed["deskView"] = std::move(desks);
    feed["ticketView"] = std::move(tickets);
    feed["absentView"] = Json::array();
    feed["branchName"] = "Main";
    return feed;
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data; the column names and
// types there must match the QFETCH calls.
class TestQueueRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textOfAKey_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("minDigits");
        QTest::addColumn<QString>("text");
        // The feed travels as its JSON text, because a QString column needs no metatype
        // declaration for Json; textOfAKey parses it back.
        auto f = [](const Json &feed) { return QString::fromStdString(feed.dump()); };
        const Json service = localised({{"ar", "خدمة"}, {"en", "Service"}});
        QTest::newRow("prefix, dash, padded number")
            << f(feedWith(Json::array({{{"ticketPrefix", "A"}, {"ticketNumber", "7"}}}))) << "TEXT_QUEUE_TICKET_NUMBER"
            << 3 << "A-007";
        // The value is a JSON number here, not a string, and its five digits pass a minimum of
        // three uncut. Without a prefix there is no dash either.
        QTest::newRow("longer numbers stay")
            << f(feedWith(Json::array({{{"ticketNumber", 12345}}}))) << "TEXT_QUEUE_TICKET_NUMBER" << 3 << "12345";
        QTest::newRow("numbers with letters are never padded")
            << f(feedWith(Json::array({{{"ticketNumber", "12B"}}}))) << "TEXT_QUEUE_TICKET_NUMBER" << 4 << "12B";
        // The literal word NULL counts as no prefix, so neither it nor a dash is shown, and 12
        // becomes 0012.
        QTest::newRow("null text is empty")
            << f(feedWith(Json::array({{{"ticketPrefix", "NULL"}, {"ticketNumber", 12}}})))
            << "TEXT_QUEUE_TICKET_NUMBER" << 4 << "0012";
        // The desk is found although the ticket holds the id as the number 9 and the desk as the
        // text "9". The desk's own AVAILABLE is used, not the SERVING that the ticket carries as
        // deskStatus.
        QTest::newRow("finished ticket shows its desk's status")
            << f(feedWith(Json::array({{{"ticketNumber", "5"},
                                        {"status", "NO_SHOW"},
                                        {"servicePointId", 9},
                                        {"deskStatus", "SERVING"},
                                        {"serviceText", service}}}),
                          Json::array({{{"servicePointId", "9"}, {"status", "AVAILABLE"}}})))
            << "TEXT_QUEUE_TICKET_NUMBER" << 0 << "AVAILABLE";
        QTest::newRow("finished ticket has no service name")
            << f(feedWith(Json::array({{{"status", "NO_SHOW"}, {"serviceText", service}}})))
            << "TEXT_QUEUE_SERVICE_NAME" << 0 << "";
        QTest::newRow("service name in the display language")
            << f(feedWith(Json::array({{{"serviceText", service}}}))) << "TEXT_QUEUE_SERVICE_NAME" << 0 << "خدمة";
        // A text of blanks counts as empty, so the "ar" entry is passed over in favour of "en".
        QTest::newRow("empty language entry falls back to English")
            << f(feedWith(Json::array({{{"serviceText", localised({{"ar", " "}, {"en", "Service"}})}}})))
            << "TEXT_QUEUE_SERVICE_NAME" << 0 << "Service";
        QTest::newRow("neither language: the first entry")
            << f(feedWith(Json::array({{{"serviceText", localised({{"de", "Dienst"}, {"fr", "Service"}})}}})))
            << "TEXT_QUEUE_SERVICE_NAME" << 0 << "Dienst";
        // The feed's own desk has both a location and a number, but only the number serves as a
        // fallback for the ticket: the location stays empty and the number gives 4.
        Json withDesk = feedWith(Json::array({{{"ticketNumber", "1"}}}));
        withDesk["desk"] = {{"location", localised({{"en", "Hall B"}})}, {"number", "4"}};
        QTest::newRow("desk location without a ticket's own is empty")
            << f(withDesk) << "TEXT_QUEUE_DESK_LOCATION" << 0 << "";
        QTest::newRow("desk number falls back to the feed's desk")
            << f(withDesk) << "TEXT_QUEUE_DESK_NUMBER" << 0 << "4";
        QTest::newRow("branch name") << f(withDesk) << "TEXT_QUEUE_BRANCH_NAME" << 0 << "Main";
        QTest::newRow("any other key") << f(withDesk) << "text_queue_ticket_number" << 0 << "";
        QTest::newRow("no feed") << "null"
                                 << "TEXT_QUEUE_TICKET_NUMBER" << 0 << "";
        QTest::newRow("rich text stays text") << f(feedWith(Json::array({{{"ticketNumber", "<b>1</b>"}}})))
                                              << "TEXT_QUEUE_TICKET_NUMBER" << 3 << "<b>1</b>";
    }

    void textOfAKey()
    {
        QFETCH(QString, feed);
        QFETCH(QString, key);
        QFETCH(int, minDigits);
        QFETCH(QString, text);
        // The display language is "ar" for each row, so an expected "Service" or "Dienst" can only
        // come from the fallback order: ar, then en, then the first entry.
        QCOMPARE(QueueHallService::textValue(Json::parse(feed.toStdString()), key, QStringLiteral("ar"), minDigits),
                 text);
    }

    void textKeysCompareExactly()
    {
        QVERIFY(QueueHallService::isTextKey(QStringLiteral("TEXT_QUEUE_BRANCH_CODE")));
        QVERIFY(!QueueHallService::isTextKey(QStringLiteral("text_queue_ticket_number")));
        QVERIFY(!QueueHallService::isTextKey(std::nullopt));
    }

    // Four entries give two rows: desk 1 is switched off by isActive false, and the string is no
    // object. Desks 2 and 3 have no isActive at all and stay, so a missing flag counts as active.
    void deskRowsLeaveOutInactiveDesks()
    {
        // The displayName replaces the ticket's raw source: "reservation" becomes "Booked" for
        // desk 3, while desk 2 has no ticket and keeps an empty cell.
        const Json config = {
            {"columns", Json::array({{{"key", "TABLE_COLUMN_QUEUE_TICKET_SOURCE"}, {"displayName", "Booked"}}})}};
        const Json desks = Json::array(
            {{{"number", "1"}, {"isActive", false}, {"status", "AVAILABLE"}},
             {{"number", "2"}, {"status", "AVAILABLE"}, {"currentEmployee", {{"firstName", "Ana"}, {"lastName", "B"}}}},
             {{"number", "3"},
              {"status", "SERVING"},
              {"currentTicket", {{"ticketNumber", "4"}, {"source", "reservation"}}}},
             "not a desk"});
        const Json rows = QueueHallService::toRecords(feedWith(Json::array(), desks), QStringLiteral("en"), false,
                                                      config, true, false);
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0]["TABLE_COLUMN_QUEUE_TICKET_SEQUENCE"], "AVAILABLE");
        QCOMPARE(rows[0]["TABLE_COLUMN_QUEUE_EMPLOYEE_NAME"], "Ana B");
        QCOMPARE(rows[0]["TABLE_COLUMN_QUEUE_SERVICE_NAME"], "");
        QCOMPARE(rows[0]["TABLE_COLUMN_QUEUE_TICKET_SOURCE"], "");
        QCOMPARE(rows[1]["TABLE_COLUMN_QUEUE_TICKET_SEQUENCE"], "4");
        QCOMPARE(rows[1]["TABLE_COLUMN_QUEUE_TICKET_SOURCE"], "Booked");
        QCOMPARE(rows[1].size(), size_t(8));
    }

    void ticketRowsSkipTheNowCallingTicket()
    {
        const Json feed =
            feedWith(Json::array({{{"ticketNumber", "1"}, {"deskNumber", "5"}}, {{"ticketNumber", "2"}}}));
        // The two calls differ in the last argument only: with true the first ticket is dropped
        // and ticket 2 moves up to index 0.
        const Json all = QueueHallService::toRecords(feed, QStringLiteral("en"), false, Json::object(), false, false);
        const Json rest = QueueHallService::toRecords(feed, QStringLiteral("en"), false, Json::object(), false, true);
        QCOMPARE(all.size(), size_t(2));
        QCOMPARE(all[0]["TABLE_COLUMN_QUEUE_DESK_NUMBER"], "5");
        QCOMPARE(rest.size(), size_t(1));
        QCOMPARE(rest[0]["TABLE_COLUMN_QUEUE_TICKET_SEQUENCE"], "2");
    }

    // A reply about one desk is reshaped into the feed's form. The ticket goes in twice: as a
    // ticketView entry that gets the desk's number, and as currentTicket of the desk's entry.
    void deskReplyInHallShape()
    {
        const Json desk = {{"servicePointId", 9}, {"number", "4"}, {"status", "ON_BREAK"}, {"isOpen", false}};
        Json reply = {{"desk", desk}, {"currentTicket", {{"ticketNumber", "3"}}}};
        Json hall = QueueHallService::deskAsHall(reply);
        QCOMPARE(hall["ticketView"].size(), size_t(1));
        QCOMPARE(hall["ticketView"][0]["deskNumber"], "4");
        QCOMPARE(hall["deskView"][0]["currentTicket"]["ticketNumber"], "3");
        QCOMPARE(hall["deskStatus"], "ON_BREAK");
        reply.erase("currentTicket");
        QVERIFY(QueueHallService::deskAsHall(reply)["ticketView"].empty());
    }

    // Status and open are JSON texts to be parsed, so a string needs its own inner quotes and null
    // means JSON null. In these rows a given status decides alone; open counts only when the
    // status is null, and then only false gives idle.
    void designOfADesk_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("state");
        // Blanks around the status and its letter case must not matter: " available " still gives
        // available.
        QTest::newRow("available") << "\" available \""
                                   << "null"
                                   << "available";
        QTest::newRow("calling") << "\"CALLING\""
                                 << "false"
                                 << "serving";
        QTest::newRow("on break") << "\"ON_BREAK\""
                                  << "true"
                                  << "idle";
        QTest::newRow("no status, closed") << "null"
                                           << "false"
                                           << "idle";
        QTest::newRow("no status, open") << "null"
                                         << "true"
                                         << "serving";
        QTest::newRow("no status, open unknown") << "null"
                                                 << "null"
                                                 << "serving";
    }

    void designOfADesk()
    {
        QFETCH(QString, status);
        QFETCH(QString, open);
        QFETCH(QString, state);
        QCOMPARE(deskDesignStateName(
                     deskDesignStateFromStatus(Json::parse(status.toStdString()), Json::parse(open.toStdString()))),
                 state);
    }
};

QTEST_APPLESS_MAIN(TestQueueRecords)
#include "tst_queuerecords.moc"
