// Stock cards: the quotes and texts a reply gives, prices in the en_US currency format, the time line,
// the cache through a failing or silent gateway (with the time of the fetch that filled it), and the
// cards on screen.
#include <QtTest>

#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>

#include <time.h>

#include "base/qmlmodule.h"
#include "base/rendercounters.h"
#include "fakes/contentstage.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "serverwidgets/stockcardwidget.h"

// Checks the stock card from three sides: its parsing and formatting functions called directly,
// its widget fed by a fake gateway, and its QML view drawn in a window. The widget tests prepare
// the replies on the server first, because building a StockCardWidget with symbols already starts
// a fetch. They then wait for refreshed and read the quotes, error and time texts. Time comes from
// the world's clock, so advancing it by an hour brings on the next refresh without waiting. A new
// server and freshly set up stores for each run keep requests and cached designs from leaking
// between tests.
PLAYER_IMPORT_QML_MODULE(Serverwidgets);

using Json = nlohmann::ordered_json;

namespace {

const QString kRoute = QStringLiteral("/gateway/widgets/stock-main/partners/twelvedata/query");

// One line per card: symbol|name|price|change.
QString describe(const std::vector<StockData> &quotes, bool currencySymbol)
{
    QStringList lines;
    for (const StockData &stock : quotes)
        lines << QStringList{stock.symbol, stock.name.value_or(QStringLiteral("<none>")),
                             stockPriceText(stock, currencySymbol), stockChangeText(stock)}
                     .join(QLatin1Char('|'));
    return lines.join(QLatin1Char(';'));
}

Json quotesReply()
{
    // The partner's numbers come both as text and as JSON numbers, so AAPL uses "187.5" and MSFT
    // uses 410 to cover both. The two logo addresses differ in scheme for the check on cards().
    return Json::parse(R"({"data": {
        "quote": {
            "AAPL": {"symbol": "AAPL", "name": "Apple Inc", "close": "187.5", "change": "-1.234", "currency": "USD"},
            "MSFT": {"symbol": "MSFT", "name": "Microsoft", "close": 410, "change": 0.5, "currency": "USD"}},
        "logos": {"AAPL": {"url": "https://logos.example/aapl.png"}, "MSFT": {"url": "file:///etc/passwd"}}}})");
}

QQuickItem *itemWithText(QQuickItem *root, const QString &text)
{
    // Depth first over the visual children, so items made by a view's delegates are found too. An
    // item without a text property reads as an empty text, so search for a non-empty one. The
    // result is null when nothing visible matches.
    if (root->isVisible() && root->property("text").toString() == text)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = itemWithText(child, text))
            return found;
    }
    return nullptr;
}

StockCardInputs inputsFor(const QStringList &stocks)
{
    StockCardInputs inputs;
    inputs.title = QStringLiteral("Stocks");
    inputs.stocks = stocks;
    // The tests that fill or read the cache by hand use this same key; change them together.
    inputs.cacheKey = QStringLiteral("stock_ref1");
    return inputs;
}

// The stock user with time-outs a test can wait for.
GatewayUser quickUser()
{
    // The 300 ms receive limit has to stay well below the time a signal spy waits, or the test
    // gives up before the widget does.
    GatewayUser user = GatewayUser::stock();
    user.connectTimeoutMs = 1000;
    user.receiveTimeoutMs = 300;
    return user;
}

} // namespace

// QtTest runs initTestCase once, and init and cleanup around each test function and around each
// row of a _data table. The private slots are the tests, so a helper added among them would run as
// one.
class TestStockCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first window is made. The software renderer draws without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Newfoundland keeps UTC-3:30 in January: the time line names the local zone's offset.
        qputenv("TZ", "America/St_Johns");
        // qputenv alone changes only the environment; tzset makes the C library take up the new
        // zone.
        tzset();
    }

    void init()
    {
        // A clock three and a half hours west of UTC: the time line names that offset.
        QVERIFY(m_world.setUp(QDateTime(QDate(2026, 1, 15), QTime(10, 0))));
        m_world.openStores();
        // The instance is a bare pointer; m_world keeps the ownership, so it has to outlive every
        // user of the instance.
        IdentityManager::setInstance(m_world.ids.get());
        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        // The port is read only after listen() has succeeded, and has to be stored before a test
        // builds its widget.
        m_world.saveServer(m_server->port());
        m_world.ids->save_CompanyId(QStringLiteral("company-1"));
    }
    void cleanup()
    {
        // Undone in the reverse order of init. The widgets are gone by now, since they live inside
        // the test functions.
        m_server.reset();
        m_world.tearDown();
    }

    void quotes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("stocks");
        QTest::addColumn<bool>("currencySymbol");
        // QtTest turns the plain literals of this column into QString from UTF-8, which the € and
        // ¥ signs rely on.
        QTest::addColumn<QString>("cards"); // "FAIL": the read fails
        // Two symbols make the reader take "quote" as a map keyed by symbol; with one symbol it is
        // the quote itself.
        const QStringList two{QStringLiteral("AAPL"), QStringLiteral("XXXX")};
        QTest::newRow("a symbol the partner refused reads Unknown Symbol twice")
            << QByteArray(R"({"quote": {"AAPL": {"symbol": "AAPL", "name": "Apple", "close": 12.5, "change": -1.234,
                              "currency": "EUR"}, "XXXX": {"status": "error", "code": 404}}})")
            << two << true << "AAPL|Apple|€12.50|-1.23%;Unknown Symbol|Unknown Symbol|--|--";
        // The entry names no symbol, so the card takes AAPL from its key. The text "  7 " is read
        // as 7 despite its blanks, and a change of 0 gets a plus sign. A missing name stays absent
        // here, while a missing entry becomes Unknown Symbol.
        QTest::newRow("a symbol missing from the quotes reads Unknown Symbol")
            << QByteArray(R"({"quote": {"AAPL": {"close": "  7 ", "change": 0}}})") << two << false
            << "AAPL|<none>|7.00|+0.00%;Unknown Symbol|Unknown Symbol|--|--";
        // Without a symbol in the quote, the card takes the one that was asked for.
        QTest::newRow("a single quote is the quote object itself")
            << QByteArray(R"({"quote": {"name": "Apple", "close": 1234.5, "currency": "USD"}})")
            << QStringList{QStringLiteral("AAPL")} << true << "AAPL|Apple|$1,234.50|--";
        QTest::newRow("without a currency the price has two decimals")
            << QByteArray(R"({"quote": {"symbol": "SAP", "close": 12.5}})") << QStringList{QStringLiteral("SAP")}
            << true << "SAP|<none>|12.50|--";
        // This row and the next differ in the currency switch: with it on, a missing close is
        // formatted as 0, with it off it reads --.
        QTest::newRow("no close with a currency formats nought")
            << QByteArray(R"({"quote": {"symbol": "T", "currency": "USD"}})") << QStringList{QStringLiteral("T")}
            << true << "T|<none>|$0.00|--";
        QTest::newRow("no close without the currency symbol reads --")
            << QByteArray(R"({"quote": {"symbol": "T", "currency": "USD", "close": "n/a"}})")
            << QStringList{QStringLiteral("T")} << false << "T|<none>|--|--";
        // Yen have no minor unit, so 1234.6 rounds to 1,235.
        QTest::newRow("a currency without decimals")
            << QByteArray(R"({"quote": {"symbol": "S", "close": 1234.6,
                                                        "currency": "JPY"}})")
            << QStringList{QStringLiteral("S")} << true << "S|<none>|¥1,235|--";
        // The price falls back to two plain decimals and the unknown code does not reach the text.
        QTest::newRow("a currency that is no ISO code")
            << QByteArray(R"({"quote": {"symbol": "S", "close": 3,
                                                            "currency": "<b>"}})")
            << QStringList{QStringLiteral("S")} << true << "S|<none>|3.00|--";
        QTest::newRow("no quote shows no cards") << QByteArray(R"({"logos": {}})") << two << true << "";
        QTest::newRow("a quote list shows no cards") << QByteArray(R"({"quote": [1, 2]})") << two << true << "";
        // A missing name is fine, a name of the wrong type is not: it fails the whole read.
        QTest::newRow("a name that is no text fails") << QByteArray(R"({"quote": {"symbol": "S", "name": 5}})")
                                                      << QStringList{QStringLiteral("S")} << true << "FAIL";
        QTest::newRow("logos that are no object fail") << QByteArray(R"({"quote": {"symbol": "S"}, "logos": "x"})")
                                                       << QStringList{QStringLiteral("S")} << true << "FAIL";
        // One bad entry costs the good AAPL card too, unlike an entry that is missing or holds an
        // error object.
        QTest::newRow("an entry of several quotes that is no object fails")
            << QByteArray(R"({"quote": {"AAPL": {"close": 1}, "XXXX": "down"}})") << two << true << "FAIL";
    }
    void quotes()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, stocks);
        QFETCH(bool, currencySymbol);
        QFETCH(QString, cards);
        // A row marked FAIL passes only through the catch, since describe() never yields that
        // word. Only std::runtime_error counts as a failed read: the JSON library's own exceptions
        // do not derive from it, so one that escaped the reader would fail the test.
        try {
            QCOMPARE(describe(loadStocksFromData(Json::parse(data), stocks), currencySymbol), cards);
        } catch (const std::runtime_error &) {
            QCOMPARE(QStringLiteral("FAIL"), cards);
        }
    }

    void badges()
    {
        // A fresh StockData has no change, and that gets the same green as a change of 0; only a
        // value below zero turns red.
        StockData stock;
        QCOMPARE(stockBadgeColour(stock), QColor(0x4C, 0xAF, 0x50));
        stock.change = 0;
        QCOMPARE(stockBadgeColour(stock), QColor(0x4C, 0xAF, 0x50));
        stock.change = -0.01;
        QCOMPARE(stockBadgeColour(stock), QColor(0xF4, 0x43, 0x36));
    }

    void timeLine_data()
    {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC") << 0 << "09:05:07 GMT+0:00";
        QTest::newRow("half an hour east") << 19800 << "09:05:07 GMT+5:30";
        QTest::newRow("half an hour west") << -12600 << "09:05:07 GMT-3:30";
        // -1800 seconds are 0 whole hours, and 0 carries no sign, so the minus has to come from
        // the offset itself.
        QTest::newRow("less than an hour west keeps its sign") << -1800 << "09:05:07 GMT-0:30";
    }
    void timeLine()
    {
        // The time carries its own offset, so these rows do not depend on the zone set in
        // initTestCase.
        QFETCH(int, offsetSeconds);
        QTEST(formatTimeWithGmt(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7), Qt::OffsetFromUTC, offsetSeconds)),
              "text");
    }

    // The query's body, the cards of a reply, and after a 500 the cached cards with the time of the
    // fetch that brought them.
    void failureShowsTheCachedCardsWithTheirTime()
    {
        // The queued reply answers the first request, the standing route those after it. The 500
        // carries the same quotes on purpose: only the time line can show whether they came from
        // the cache.
        m_server->enqueueResponse("POST", kRoute, FakeResponse::json(quotesReply()));
        m_server->setRoute("POST", kRoute, FakeResponse::json(quotesReply(), 500));
        // The counter is shared by the whole process, so the test compares the growth and not the
        // value.
        const long long shown = rendercounters::value(rendercounters::Counter::liveDataShown);
        StockCardWidget widget(inputsFor({QStringLiteral("AAPL"), QStringLiteral("MSFT")}));
        QSignalSpy refreshed(&widget, &StockCardWidget::refreshed);
        QVERIFY(refreshed.wait());
        QCOMPARE(m_server->requests(kRoute).size(), 1);
        QCOMPARE(m_server->requests(kRoute).first().json(),
                 Json::parse(R"({"parameters": {"symbols": "AAPL,MSFT", "includeLogos": "true"},
                                 "forceRefresh": false})"));
        QCOMPARE(widget.errorText(), QString());
        QCOMPARE(describe(widget.quotes(), true), "AAPL|Apple Inc|$187.50|-1.23%;MSFT|Microsoft|$410.00|+0.50%");
        QCOMPARE(widget.updatedText(), QStringLiteral("Updated: 10:00:00 GMT-3:30"));
        QCOMPARE(rendercounters::value(rendercounters::Counter::liveDataShown), shown + 1);
        // Only the http(s) logo is handed to the view.
        const QVariantList cards = widget.cards();
        QCOMPARE(cards.at(0).toMap().value("logo").toUrl(), QUrl("https://logos.example/aapl.png"));
        QCOMPARE(cards.at(1).toMap().value("logo").toUrl(), QUrl());

        // The clock now reads 11:00, yet the time line has to stay at 10:00, when the cached
        // quotes were fetched.
        m_world.clock->advance(3600 * 1000);
        QVERIFY(refreshed.wait());
        QCOMPARE(m_server->requests(kRoute).size(), 2);
        QCOMPARE(widget.errorText(), QString());
        QCOMPARE(widget.quotes().size(), size_t(2));
        QCOMPARE(widget.updatedText(), QStringLiteral("Updated: 10:00:00 GMT-3:30"));
    }

    // A gateway that never answers times out to the cache; a cache without its fetch time claims none.
    void silentGatewayTimesOutToTheCache()
    {
        // The reply is held for ten minutes, so the 300 ms receive limit ends the request first.
        m_server->setRoute("POST", kRoute, [](const FakeRequest &) {
            FakeResponse silent;
            silent.delayMs = 600000;
            return silent;
        });
        // Stores only the inner "data" object, the form the widget caches, and no fetch time,
        // which is why the time line stays empty.
        m_world.ids->save_WidgetDesign(QStringLiteral("stock_ref1"), quotesReply()["data"]);
        StockCardWidget widget(inputsFor({QStringLiteral("AAPL"), QStringLiteral("MSFT")}), quickUser());
        QSignalSpy refreshed(&widget, &StockCardWidget::refreshed);
        QVERIFY(widget.loading());
        QVERIFY(refreshed.wait(5000));
        QVERIFY(!widget.loading());
        QCOMPARE(widget.errorText(), QString());
        QCOMPARE(widget.quotes().size(), size_t(2));
        QCOMPARE(widget.updatedText(), QString());
    }

    void failuresWithoutCards_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("cached");
        QTest::newRow("a 500 without a cache") << 500 << QByteArray(R"({"data": {}})") << false;
        // Unlike a 500 or a time-out, a reply that arrives but cannot be read shows the error even
        // though cached cards exist.
        QTest::newRow("a reply whose data is no object skips the cache")
            << 200 << QByteArray(R"({"data": []})") << true;
        QTest::newRow("a quote of the wrong kind skips the cache")
            << 200 << QByteArray(R"({"data": {"quote": {"symbol": 5}}})") << true;
    }
    void failuresWithoutCards()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, cached);
        if (cached)
            m_world.ids->save_WidgetDesign(QStringLiteral("stock_ref1"), quotesReply()["data"]);
        m_server->setRoute("POST", kRoute, FakeResponse::json(Json::parse(reply), status));
        StockCardWidget widget(inputsFor({QStringLiteral("AAPL")}));
        QSignalSpy refreshed(&widget, &StockCardWidget::refreshed);
        QVERIFY(refreshed.wait());
        QCOMPARE(widget.errorText(), QStringLiteral("Failed to load stock data"));
        QVERIFY(widget.quotes().empty());
        // A reply that did not read leaves the last good one in the cache.
        if (cached)
            QCOMPARE(*m_world.ids->get_WidgetDesign(QStringLiteral("stock_ref1")), quotesReply()["data"]);
    }

    void noSymbolsSendNothing()
    {
        StockCardWidget widget(inputsFor({}));
        // Nothing is under way right after construction, so there is no refreshed signal to wait
        // for.
        QVERIFY(!widget.loading());
        QVERIFY(widget.quotes().empty());
        QCOMPARE(widget.errorText(), QString());
        QCOMPARE(m_server->requests(kRoute).size(), 0);
    }

    // A newer refresh supersedes one still under way: only its reply shows.
    void newerRefreshWins()
    {
        FakeResponse slow = FakeResponse::json(Json::parse(R"({"data": {"quote": {"symbol": "OLD"}}})"));
        slow.delayMs = 400;
        m_server->enqueueResponse("POST", kRoute, slow);
        m_server->setRoute("POST", kRoute,
                           FakeResponse::json(Json::parse(R"({"data": {"quote": {"symbol": "NEW"}}})")));
        StockCardWidget widget(inputsFor({QStringLiteral("S")}));
        QSignalSpy refreshed(&widget, &StockCardWidget::refreshed);
        // Tells when the server has sent the late reply; without it the test could end before OLD
        // had a chance to show.
        QSignalSpy answered(m_server.get(), &FakeManagementServer::requestAnswered);
        // The first request has to reach the server before the clock moves, so that it takes the
        // queued slow reply and the second gets NEW.
        QTRY_COMPARE(m_server->requests(kRoute).size(), 1);
        m_world.clock->advance(3600 * 1000);
        QVERIFY(refreshed.wait());
        QCOMPARE(widget.quotes().at(0).symbol, QStringLiteral("NEW"));
        // The superseded reply arrives later and changes nothing.
        QTRY_COMPARE(answered.size(), 2);
        QTRY_COMPARE(refreshed.size(), 1);
        QCOMPARE(widget.quotes().at(0).symbol, QStringLiteral("NEW"));
    }

    // One quote in a portrait box is the column card at 0.4 of the width; otherwise rows.
    void cardShapes()
    {
        m_server->setRoute("POST", kRoute, FakeResponse::json(Json::parse(R"({"data": {"quote": {"close": 1}}})")));
        StockCardWidget widget(inputsFor({QStringLiteral("AAPL")}));
        QSignalSpy refreshed(&widget, &StockCardWidget::refreshed);
        QVERIFY(refreshed.wait());
        widget.setViewSize(QSizeF(400, 800));
        QVERIFY(widget.columnCard());
        // 0.4 of 400 is 160; in the wide box below, rows take 0.42 of 1000, which is 420. Both
        // follow from setViewSize alone, without another fetch.
        QCOMPARE(widget.metrics().value("card").toDouble(), 160.0);
        widget.setViewSize(QSizeF(1000, 500));
        QVERIFY(!widget.columnCard());
        QCOMPARE(widget.metrics().value("card").toDouble(), 420.0);
    }

    // The cards on screen: a landscape board on the background colour, each card lighter than it, the
    // texts as plain text.
    void cardsOnScreen()
    {
        Json reply = quotesReply();
        // Markup in a name from the partner has to appear letter for letter.
        reply["data"]["quote"]["AAPL"]["name"] = "<b>Apple</b>";
        m_server->setRoute("POST", kRoute, FakeResponse::json(reply));
        StockCardInputs inputs = inputsFor({QStringLiteral("AAPL"), QStringLiteral("MSFT")});
        inputs.backgroundColor = QColor(0, 0, 0x60);
        ContentStage stage(QSize(800, 450));
        StockCardWidget *widget = nullptr;
        ContentViewType view;
        view.component = StockCardWidget::component();
        // The lambda hands the new widget to the slot and keeps a pointer to it for the test; it
        // runs within show(), so the pointer is set right after.
        view.create = [&](const ContentArgs &) { return widget = new StockCardWidget(inputs); };
        stage.slot()->show(QStringLiteral("stock"), view, ContentArgs());
        QVERIFY(widget);
        QSignalSpy refreshed(widget, &StockCardWidget::refreshed);
        QVERIFY(refreshed.wait());
        QQuickItem *updated = findItem(stage.slot(), QStringLiteral("stockUpdated"));
        QVERIFY(updated);
        QTRY_VERIFY(updated->isVisible());
        QCOMPARE(updated->property("text").toString(), QStringLiteral("Updated: 10:00:00 GMT-3:30"));
        const QImage image = stage.grab();
        if (!outputDir().isEmpty())
            image.save(outputDir() + QStringLiteral("/stockcards.png"));
        // A point near the corner lies outside the cards, so it has to match the board colour
        // exactly.
        QCOMPARE(image.pixelColor(5, 5), QColor(0, 0, 0x60));
        // The cards are 0.42 of the width, centred: their middle column is lighter than the board.
        int lighter = 0;
        // 0.42 of 800 is 336, so the cards span x from 232 to 568 and 400 lies in the middle.
        // Every third row gives 150 samples, and more than 10 must beat the board's blue of 0x60
        // by over 0x10 and show some red, which the board lacks.
        for (int y = 0; y < 450; y += 3) {
            const QColor c = image.pixelColor(400, y);
            if (c.blue() > 0x60 + 0x10 && c.red() > 0x10)
                ++lighter;
        }
        QVERIFY2(lighter > 10, qPrintable(QString::number(lighter)));
        // Matches the raw string with its tags; the format check after it makes sure the tags are
        // not interpreted when drawn.
        QQuickItem *name = itemWithText(stage.slot(), QStringLiteral("<b>Apple</b>"));
        QVERIFY(name);
        QCOMPARE(name->property("textFormat").toInt(), 0); // Text.PlainText
    }

private:
    TestWorld m_world;
    std::unique_ptr<FakeManagementServer> m_server;
};

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included below it.
QTEST_MAIN(TestStockCard)
#include "tst_stockcard.moc"
