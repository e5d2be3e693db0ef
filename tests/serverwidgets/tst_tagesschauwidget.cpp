// The Tagesschau slideshow's controller against a fake management server and a second fake as the
// host of the detail documents: the query, the reading of replies, the completion in waves, the
// refused detail addresses, the retries and the minute corner, all on the test clock.
#include <QtTest>

#include <memory>

#include "base/logservice.h"
#include "base/rendercounters.h"
#include "core/appstate.h"
#include "core/identitymanager.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "serverwidgets/tagesschau_newswidget.h"

using Json = nlohmann::ordered_json;

namespace {

const QString kGateway = QStringLiteral("/gateway/widgets/news-main/partners/tagesschau/query");

// Wraps the lists the way the gateway answers: reply({"news": [...]}) becomes {"data": {"news":
// {"news": [...]}}}.
Json reply(const Json &news)
{
    return Json{{"data", {{"news", news}}}};
}

// An article without a title gives an empty text instead of an exception, so it still shows up as
// an entry in the comparison.
QStringList titles(const std::vector<Json> &articles)
{
    QStringList out;
    for (const Json &article : articles)
        out << QString::fromStdString(article.value("title", std::string()));
    return out;
}

// Builds an article from a title and further members. The members are written after the title, in
// their given order, and a member called title would replace the first one.
Json item(const std::string &title, const Json &members = Json::object())
{
    Json out{{"title", title}};
    for (auto it = members.begin(); it != members.end(); ++it)
        out[it.key()] = it.value();
    return out;
}

} // namespace

class TestTagesschauWidget : public QObject {
    Q_OBJECT
    TestWorld world;
    // Two separate servers let a test tell what goes to the management server from what goes to
    // the host of the detail documents.
    std::unique_ptr<FakeManagementServer> server;
    std::unique_ptr<FakeManagementServer> details;

    // Returns with the first query under way: the tests call finished() right after it without
    // fetchNews(). A route must therefore be set before start(), or the first query misses it.
    std::unique_ptr<Tagesschau_NewsWidget> start(const Json &config, const Json &layout = Json::object())
    {
        auto widget = std::make_unique<Tagesschau_NewsWidget>(Json{{"config", config}, {"layoutConfig", layout}});
        widget->setBoxSize(QSizeF(1920, 1080));
        return widget;
    }
    // Waits for the query running now.
    static bool finished(Tagesschau_NewsWidget &widget)
    {
        // The spy counts only what is emitted after it is attached, so this has to run before
        // control returns to the event loop; a query that has already ended would cost the full 20
        // s and give false. The wait is real time and does not move the test clock.
        QSignalSpy spy(&widget, &Tagesschau_NewsWidget::queryFinished);
        return spy.wait(20000);
    }
    // Starts a further query on a widget that already exists and waits for its end, where
    // finished() waits for one that start() set off.
    static bool query(Tagesschau_NewsWidget &widget)
    {
        QSignalSpy spy(&widget, &Tagesschau_NewsWidget::queryFinished);
        widget.fetchNews();
        return spy.wait(20000);
    }

private Q_SLOTS:
    void init()
    {
        // Half a second before a minute boundary: cornerFollowsTheMinute counts its steps from
        // exactly this moment, 09:41:59.500.
        QVERIFY(world.setUp(QDateTime(QDate(2026, 3, 5), QTime(9, 41, 59, 500))));
        world.openStores();
        world.startDayFile();
        IdentityManager::setInstance(world.ids.get());
        server = std::make_unique<FakeManagementServer>();
        details = std::make_unique<FakeManagementServer>();
        QVERIFY(server->listen());
        QVERIFY(details->listen());
        // Only the management server's port is stored. The detail host is reached solely through
        // the addresses inside a reply.
        world.saveServer(server->port());
        world.ids->save_CompanyId(QStringLiteral("company-7"));
        AppState::resetForTests();
        // Set after the reset, which would otherwise clear it. detailsCompleteInWaves looks for
        // this key in the query's headers and makes sure it is neither in the detail requests nor
        // in the log.
        QVERIFY(AppState::updateDeviceApiKey(QStringLiteral("device-secret-key")));
    }
    void cleanup()
    {
        server.reset();
        details.reset();
        AppState::resetForTests();
        world.tearDown();
    }

    // The expected parameters are compared as dumped text, so the order of the members counts as
    // well as their values.
    void requestParameters_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("parameters");
        QTest::newRow("no endpoint: the homepage") << "{}"
                                                   << R"({"endpoint":"homepage"})";
        QTest::newRow("an unknown endpoint is the homepage") << R"({"endpoint":"latest"})"
                                                             << R"({"endpoint":"homepage"})";
        // The endpoint is matched in any case and sent in lower case. Numbers lose their fraction
        // and become texts: 12.7 is sent as "12".
        QTest::newRow("search in any case, whole numbers as texts")
            << R"({"endpoint":"Search","searchQuery":"Wahl","pageSize":12.7,"resultPage":3})"
            << R"({"endpoint":"search","searchText":"Wahl","pageSize":"12","resultPage":"3"})";
        QTest::newRow("search defaults") << R"({"endpoint":"search"})"
                                         << R"({"endpoint":"search","searchText":"","pageSize":"20","resultPage":"1"})";
        // The empty region is left out before joining, so [1,"",3] gives "1,3" and not "1,,3". The
        // category all sends no ressort member.
        QTest::newRow("news: regions in text form, empty ones dropped; all means no department")
            << R"({"endpoint":"news","regions":[1,"",3],"category":"all"})"
            << R"({"endpoint":"news","regions":"1,3"})";
        // Unlike the endpoint, the category is compared with its case: only the lower-case all
        // means no department, and All is passed on as it stands. An empty list leaves regions out
        // entirely instead of sending an empty text.
        QTest::newRow("news: All is a department of its own, no regions for an empty list")
            << R"({"endpoint":"NEWS","regions":[],"category":"All"})"
            << R"({"endpoint":"news","ressort":"All"})";
    }
    void requestParameters()
    {
        QFETCH(QString, config);
        QFETCH(QString, parameters);
        const TagesschauSettings settings(Json::parse(config.toStdString()), Json());
        QCOMPARE(QString::fromStdString(tagesschau::buildRequestBody(settings).dump()), parameters);
    }

    // Which reply items become articles, in which order.
    void readingReplies_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<Json>("reply");
        QTest::addColumn<QStringList>("titles");
        // In news, the text entry is skipped and c repeats the link of a through another member.
        // In regional, d has no link and is kept. searchResults is null and is passed over. In
        // data, f repeats the details address of e. What stays is a, b, d, e.
        const Json lists{{"news",
                          {item("a", {{"shareURL", "https://x/1"}}), "not an object", item("b"),
                           item("c", {{"detailsweb", "https://x/1"}, {"breakingNews", true}})}},
                         {"regional", {item("d"), item("e", {{"details", "https://x/d.json"}})}},
                         {"searchResults", nullptr},
                         {"data", {item("f", {{"details", "https://x/d.json"}})}}};
        QTest::newRow("four lists in order; one article per link, items without a link all kept")
            << R"({"articlesInRotation":10})" << reply(lists) << QStringList{"a", "b", "d", "e"};
        // The limit drops its fraction: 2.9 shows two articles, not three.
        QTest::newRow("the rotation limit") << R"({"articlesInRotation":2.9})" << reply(lists) << QStringList{"a", "b"};
        QTest::newRow("no articles in rotation") << R"({"articlesInRotation":0})" << reply(lists) << QStringList{};
        // The copy replaces the text entry at index 1 with a breaking article g, so the usable
        // articles are now a, g, b, d, e.
        Json breaking = lists;
        breaking["news"][1] = item("g", {{"breakingNews", true}});
        QTest::newRow("breaking news only on the homepage")
            << R"({"breakingNewsOnly":true})" << reply(breaking) << QStringList{"g"};
        // c is marked as breaking, but it has already dropped out as a repeat of a when the filter
        // looks. No breaking article is left, so the filter keeps the whole list instead of
        // emptying the screen.
        QTest::newRow("no breaking article: all stay")
            << R"({"breakingNewsOnly":true})" << reply(lists) << QStringList{"a", "b", "d", "e"};
        // Same reply as for the homepage row above; only the endpoint differs, and the filter is
        // not applied.
        QTest::newRow("the news endpoint ignores breaking news")
            << R"({"breakingNewsOnly":true,"endpoint":"news"})" << reply(breaking)
            << QStringList{"a", "g", "b", "d", "e"};
        // A null list is passed over, but a text where a list belongs stops the reading: a was
        // kept before it, and z in the later data list is never reached.
        QTest::newRow("a member that is no list ends the reading with what was kept")
            << "{}" << reply(Json{{"news", {item("a")}}, {"regional", "oops"}, {"data", {item("z")}}})
            << QStringList{"a"};
        // Articles under another member than news are not looked for, so the result is empty and
        // not an error.
        QTest::newRow("no data.news") << "{}" << Json{{"data", {{"items", {item("a")}}}}} << QStringList{};
        QTest::newRow("a body that is no object") << "{}" << Json("text") << QStringList{};
    }
    void readingReplies()
    {
        QFETCH(QString, config);
        QFETCH(Json, reply);
        // The layout is left null, as it plays no part in choosing articles.
        const TagesschauSettings settings(Json::parse(config.toStdString()), Json());
        QTEST(titles(tagesschau::articlesToShow(reply, settings)), "titles");
    }

    void articleTexts_data()
    {
        QTest::addColumn<Json>("article");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("image");
        // Makes one content paragraph; a block of another type, such as the headline below, has to
        // be skipped when the description is sought.
        const auto text = [](const char *value) { return Json{{"type", "text"}, {"value", value}}; };
        // The 16x9-512 picture wins although 1x1-432 stands before it, so the choice goes by the
        // variant's name and not by position.
        QTest::newRow("first sentence trimmed, share link first, a preferred picture")
            << Json{{"firstSentence", "  Erster Satz. "},
                    {"shareURL", "https://s/1"},
                    {"detailsweb", "https://w/1"},
                    {"teaserImage", {{"imageVariants", {{"1x1-432", "https://p/sq"}, {"16x9-512", "https://p/512"}}}}}}
            << "Erster Satz."
            << "https://s/1"
            << "https://p/512";
        // An empty firstSentence sends the search into content. The headline has the wrong type,
        // the four-word text starting with Von counts as a byline, and the third is blank once its
        // tags are gone, so the fourth paragraph is taken. Neither picture name is a preferred
        // one, so the first is used; this relies on ordered_json keeping the members in order.
        QTest::newRow("paragraphs: tags removed, a short byline skipped, the web link, the first picture")
            << Json{{"firstSentence", ""},
                    {"content",
                     {Json{{"type", "headline"}, {"value", "Kopf"}}, text("Von Anna Beispiel, HR"), text("<b> </b>"),
                      text("Der <em>erste</em> Absatz.")}},
                    {"detailsweb", "https://w/2"},
                    {"teaserImage", {{"imageVariants", {{"portrait", "https://p/first"}, {"wide", "https://p/2"}}}}}}
            << "Der erste Absatz."
            << "https://w/2"
            << "https://p/first";
        // This text also starts with Von but has six words, so it is kept as the story. The
        // shareURL is there but empty, and detailsweb is not tried in its place, hence the empty
        // link.
        QTest::newRow("a byline of five words is the story")
            << Json{{"content", {text("Von hier aus geht es weiter")}}, {"shareURL", ""}, {"detailsweb", "https://w"}}
            << "Von hier aus geht es weiter"
            << ""
            << "";
    }
    void articleTexts()
    {
        QFETCH(Json, article);
        QTEST(tagesschau::articleDescription(article), "description");
        // value_or makes a missing link and an empty one look the same here, so the rows do not
        // tell the two apart.
        QTEST(tagesschau::articleShareLink(article).value_or(QString()), "link");
        QTEST(tagesschau::articleImageUrl(article).value_or(QString()), "image");
    }

    // A detail document fills only what the article lacks.
    void detailsFillOnlyGaps()
    {
        // The document offers a sentence, a paragraph and a link, and a null detailsweb, which
        // must not count as a value to copy.
        const Json document{{"content", {{{"type", "text"}, {"value", "Aus dem Dokument."}}}},
                            {"firstSentence", "Satz aus dem Dokument."},
                            {"shareURL", "https://doc/share"},
                            {"detailsweb", nullptr}};
        // Has a link but no text, which is enough to need details. An empty firstSentence counts
        // as a gap, while the article's own detailsweb does not.
        Json empty{{"firstSentence", ""}, {"detailsweb", "https://own/web"}, {"details", "https://doc.json"}};
        QVERIFY(tagesschau::needsDetails(empty));
        tagesschau::mergeDetails(empty, document);
        QCOMPARE(tagesschau::articleDescription(empty), QStringLiteral("Satz aus dem Dokument."));
        QCOMPARE(empty.at("content"), document.at("content"));
        QCOMPARE(empty.at("detailsweb"), Json("https://own/web"));
        // The article's own link was detailsweb, but the shareURL added by the merge comes first
        // when a link is chosen, so the document's link is now the answer.
        QCOMPARE(*tagesschau::articleShareLink(empty), QStringLiteral("https://doc/share"));

        // The opposite case: a text of its own but no link. The merge may add the link and must
        // leave the sentence alone.
        Json own{{"firstSentence", "Eigener Satz."}, {"details", "https://doc.json"}};
        QVERIFY(tagesschau::needsDetails(own));
        tagesschau::mergeDetails(own, document);
        QCOMPARE(tagesschau::articleDescription(own), QStringLiteral("Eigener Satz."));
        QCOMPARE(*tagesschau::articleShareLink(own), QStringLiteral("https://doc/share"));
        // The document's null was not copied, so the member is still absent.
        QVERIFY(!own.contains("detailsweb"));
        // The details address is still in the article; it no longer matters because text and link
        // are both present. Without this a completed article would be asked for again.
        QVERIFY(!tagesschau::needsDetails(own));
    }

    void settingsReadings_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("a map, six digits opaque") << R"({"textColor":"#FF0000"})" << QColor(255, 0, 0);
        // The inner dump turns the object into text, the outer one turns that text into a JSON
        // string, so parsing the row gives a string that has to be decoded a second time. Eight
        // digits are read as alpha, red, green, blue: 80 is the alpha and 10, 20, 30 are the
        // colour.
        QTest::newRow("a JSON text, alpha first")
            << QString::fromStdString(Json(Json{{"textColor", "#80102030"}}.dump()).dump())
            << QColor(0x10, 0x20, 0x30, 0x80);
        // QColor itself knows the name red, but the setting takes only the # form, so the text
        // falls back to white.
        QTest::newRow("no colour word: white") << R"({"textColor":"red"})" << QColor(Qt::white);
        QTest::newRow("an undecodable text: white")
            << QString::fromStdString(Json("[oops").dump()) << QColor(Qt::white);
    }
    void settingsReadings()
    {
        QFETCH(QString, layout);
        const TagesschauSettings settings(Json{{"slideDuration", 0}}, Json::parse(layout.toStdString()));
        QTEST(settings.textColor(), "colour");
        // A period of zero would spin; it counts as one second.
        QCOMPARE(settings.slideDuration(), 1);
        // A missing duration is not treated like zero: it gives the default of 15 seconds, not the
        // minimum of one.
        QCOMPARE(TagesschauSettings(Json::object(), Json()).slideDuration(), 15);
    }

    // Seven articles without a short text or link are completed from the detail host in waves of
    // three, three and one, with nothing of the management server sent there.
    void detailsCompleteInWaves()
    {
        Json news = Json::array();
        for (int i = 1; i <= 7; ++i) {
            // Neither a text nor a link is given, so each of these seven needs its detail
            // document.
            news.push_back(
                Json{{"title", "t" + std::to_string(i)},
                     {"details", details->url(QStringLiteral("/details/%1.json").arg(i)).toString().toStdString()}});
        }
        // One article that has both keeps its own short text and needs no request.
        news.push_back(Json{{"title", "t8"},
                            {"firstSentence", "Own sentence"},
                            {"shareURL", "https://own/8"},
                            {"details", details->url(QStringLiteral("/details/8.json")).toString().toStdString()}});
        server->setRoute("POST", kGateway, FakeResponse::json(reply(Json{{"news", news}})));
        // The number is cut out of the path: /details/3.json has the last section 3.json, which
        // leaves 3. Each article so gets a sentence and link of its own, and a mix-up between
        // answers would show below.
        details->setRoute("GET", QStringLiteral("/details/*"), [](const FakeRequest &request) {
            const QString n = request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
            FakeResponse response =
                FakeResponse::json(Json{{"firstSentence", "Sentence " + n.toStdString()},
                                        {"shareURL", "https://www.example.org/a/" + n.toStdString()}});
            // The delay keeps the first answer back until the other requests of the wave have
            // arrived. With immediate answers the letters R and A could interleave and the order
            // would prove nothing.
            response.delayMs = 300;
            return response;
        });
        QString events;
        // The detail server outlives this test, but events does not. The connections hang on
        // scope, which is destroyed before events, so no late signal can write to a dead string.
        QObject scope;
        connect(details.get(), &FakeManagementServer::requestReceived, &scope, [&] { events += QLatin1Char('R'); });
        connect(details.get(), &FakeManagementServer::requestAnswered, &scope, [&] { events += QLatin1Char('A'); });

        // The counter is not reset here, so the test compares with its value before the widget
        // exists.
        const long long shown = rendercounters::value(rendercounters::Counter::liveDataShown);
        // The limit of 10 leaves room for all eight articles.
        auto widget = start(Json{{"articlesInRotation", 10}});
        QVERIFY(finished(*widget));
        // R is a request, A an answer. Each wave starts only after the one before it is fully
        // answered: 3 + 3 + 1 = 7 requests, and none for the eighth article.
        QCOMPARE(events, QStringLiteral("RRRAAARRRAAARA"));
        QCOMPARE(widget->articles().size(), size_t(8));
        for (int i = 0; i < 7; ++i) {
            // Articles keep the order of the reply, whichever detail answer came first.
            const Json &article = widget->articles()[size_t(i)];
            QCOMPARE(tagesschau::articleDescription(article), QStringLiteral("Sentence %1").arg(i + 1));
            const QString link = QStringLiteral("https://www.example.org/a/") + QString::number(i + 1);
            QCOMPARE(tagesschau::articleShareLink(article).value_or(QString()), link);
        }
        QCOMPARE(tagesschau::articleDescription(widget->articles()[7]), QStringLiteral("Own sentence"));
        QCOMPARE(widget->mode(), QStringLiteral("article"));
        // One query counts once, however many waves completed it.
        QCOMPARE(rendercounters::value(rendercounters::Counter::liveDataShown), shown + 1);

        // The detail host is named by the reply and is a stranger to the player, so the key and
        // the other identifying headers must stay out of these requests.
        for (const FakeRequest &request : details->requests()) {
            for (const char *name : {"X-Device-Key", "CompanyId", "X-Api-Version", "X-Realm", "Authorization"})
                QVERIFY2(!request.hasHeader(name), name);
        }
        const QList<FakeRequest> queries = server->requests("POST", kGateway);
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries.first().header("X-Device-Key"), QByteArray("device-secret-key"));
        // The exact bytes are compared, so parameters must come before forceRefresh.
        // articlesInRotation is applied on the player and does not appear in the query.
        const Json body{{"parameters", {{"endpoint", "homepage"}}}, {"forceRefresh", true}};
        QCOMPARE(queries.first().body, QByteArray::fromStdString(body.dump()));
        QVERIFY(world.logText().contains(QStringLiteral("Fetched details for ") +
                                         details->url(QStringLiteral("/details/1.json")).toString()));
        QVERIFY(!world.logText().contains(QStringLiteral("device-secret-key")));
    }

    // Detail addresses that must not be read: another scheme (never requested), a redirect out of
    // http, a body over the cap. Each leaves its article as it was; a big body that fits is used,
    // and its log line is cut short.
    void refusedDetails()
    {
        // A real file with a well-formed detail document: if it were read through the file address
        // or the redirect, its sentence and link would turn up in an article and fail the checks.
        const QString secret = world.path(QStringLiteral("secret.json"));
        const QByteArray leak = Json{{"firstSentence", "LEAKED"}, {"shareURL", "https://leak"}}.dump().c_str();
        QVERIFY(writeFile(secret, leak));
        // The first address is plain http and is requested; only the target it points to has a
        // forbidden scheme, so the check must also cover redirects.
        details->setRoute("GET", QStringLiteral("/redirect.json"),
                          FakeResponse{302, {}, {{"Location", QUrl::fromLocalFile(secret).toEncoded()}}});
        // 1100 * 1024 is 1,126,400 characters, which puts the body over the cap.
        details->setRoute("GET", QStringLiteral("/huge.json"),
                          FakeResponse::json(Json{{"firstSentence", std::string(1100 * 1024, 'x')}}));
        // 204,800 characters fit under the cap, so the sentence must arrive whole, while the log
        // must not hold it whole.
        const std::string longSentence(200 * 1024, 'y');
        details->setRoute("GET", QStringLiteral("/long.json"),
                          FakeResponse::json(Json{{"firstSentence", longSentence}, {"shareURL", "https://ok"}}));
        const Json news{{"title", "file"}, {"details", QUrl::fromLocalFile(secret).toString().toStdString()}};
        server->setRoute(
            "POST", kGateway,
            FakeResponse::json(reply(
                Json{{"news",
                      {news,
                       {{"title", "redirect"}, {"details", details->url("/redirect.json").toString().toStdString()}},
                       {{"title", "huge"}, {"details", details->url("/huge.json").toString().toStdString()}},
                       {{"title", "ftp"}, {"details", "ftp://127.0.0.1/x.json"}},
                       {{"title", "long"}, {"details", details->url("/long.json").toString().toStdString()}}}}})));
        auto widget = start(Json::object());
        QVERIFY(finished(*widget));
        // A refused detail document does not drop its article; all five stay in the list.
        QCOMPARE(widget->articles().size(), size_t(5));
        // The first four are file, redirect, huge and ftp: without a usable document they keep
        // neither text nor link.
        for (size_t i = 0; i < 4; ++i) {
            QVERIFY(tagesschau::articleDescription(widget->articles()[i]).isEmpty());
            QVERIFY(!tagesschau::articleShareLink(widget->articles()[i]));
        }
        QCOMPARE(tagesschau::articleDescription(widget->articles()[4]), QString::fromStdString(longSentence));
        // Only the three http addresses went out.
        QCOMPARE(details->requests().size(), 3);
        const QString log = world.logText();
        QVERIFY(!log.contains(QStringLiteral("LEAKED")));
        QVERIFY(log.contains(QStringLiteral("Fetched details for ") + details->url("/long.json").toString()));
        // A run of 1000 letters would appear if the body were logged in full; the line before
        // shows that an entry for this document exists all the same.
        QVERIFY(!log.contains(QString(1000, u'y')));
    }

    // Failures retry after 60, 120, 180, 240 and 300 s and then no more; the hourly refresh goes on.
    void retrySchedule()
    {
        // The body holds a perfectly readable article, but the status is 500: the status alone
        // must make this a failure.
        server->setRoute("POST", kGateway, FakeResponse::json(reply(Json{{"news", {item("a")}}}), 500));
        auto widget = start(Json::object());
        QVERIFY(finished(*widget));
        QCOMPARE(widget->mode(), QStringLiteral("message"));
        QCOMPARE(widget->message(), QStringLiteral("Unable to load Tagesschau news"));
        for (int retry = 1; retry <= 5; ++retry) {
            // The count already includes the retry that is scheduled now, so it reads 1 after the
            // first failure.
            QCOMPARE(widget->retryCount(), retry);
            QVERIFY(widget->retryDueMs());
            // The test clock stood still during the query, so the distance is exact: 60,000 ms for
            // the first retry and 300,000 ms for the fifth.
            QCOMPARE(*widget->retryDueMs() - world.clock->monotonicMs(), retry * 60000LL);
            // Stops one millisecond short of the retry; the request count must still be the first
            // query plus the retries already made.
            world.clock->advance(retry * 60000LL - 1);
            QCOMPARE(server->requests("POST", kGateway).size(), retry);
            // Attached before the last millisecond, because that step sets off the query this spy
            // waits for.
            QSignalSpy done(widget.get(), &Tagesschau_NewsWidget::queryFinished);
            world.clock->advance(1);
            QVERIFY(done.wait(20000));
            QCOMPARE(server->requests("POST", kGateway).size(), retry + 1);
        }
        QCOMPARE(widget->retryCount(), 5);
        // With no due time left, the count staying at 5 means the retries are used up, not that
        // one is pending.
        QVERIFY(!widget->retryDueMs());
        // The sixth failure scheduled nothing; the next attempt is the hourly refresh.
        server->setRoute("POST", kGateway, FakeResponse::json(reply(Json{{"news", {item("a"), item("b")}}})));
        // The five waits add up to 15 minutes, or 900,000 ms. The refresh is counted from the
        // start of the widget and not from the last failure, so this time is taken off before
        // stepping up to it.
        const qint64 elapsed = 60000LL * (1 + 2 + 3 + 4 + 5);
        world.clock->advance(Tagesschau_NewsWidget::kRefreshMs - elapsed - 1);
        // Six requests so far: the first query and five retries.
        QCOMPARE(server->requests("POST", kGateway).size(), 6);
        QSignalSpy done(widget.get(), &Tagesschau_NewsWidget::queryFinished);
        world.clock->advance(1);
        QVERIFY(done.wait(20000));
        // A success clears the count, so the next failure starts again with the shortest wait.
        QCOMPARE(widget->retryCount(), 0);
        QCOMPARE(widget->mode(), QStringLiteral("article"));

        // After a success a failure keeps the articles on screen, without an error text.
        server->setRoute("POST", kGateway, FakeResponse::failure(503));
        QVERIFY(query(*widget));
        QCOMPARE(widget->mode(), QStringLiteral("article"));
        QCOMPARE(widget->articles().size(), size_t(2));
        // The old articles stay, but the failure is not ignored: a first retry is scheduled behind
        // them.
        QCOMPARE(widget->retryCount(), 1);
    }

    // No stored address is a failure like any other: nothing is sent and a retry is scheduled.
    void noStoredAddress()
    {
        // init() has already stored an address, so the world is built again, this time without
        // saveServer().
        world.tearDown();
        QVERIFY(world.setUp());
        world.openStores();
        // init() registered the identity object of the earlier world; the new one has to take its
        // place before a widget is made.
        IdentityManager::setInstance(world.ids.get());
        auto widget = start(Json::object());
        // Polls the state instead of waiting for the signal, so a query that ended before this
        // line is accepted too.
        QTRY_VERIFY(!widget->loading());
        QCOMPARE(widget->mode(), QStringLiteral("message"));
        QCOMPARE(widget->message(), QStringLiteral("Unable to load Tagesschau news"));
        QCOMPARE(widget->retryCount(), 1);
        // The server from init() is still listening, so an empty list means that no request
        // reached it.
        QVERIFY(server->requests().isEmpty());
    }

    // A reply without articles is a success with nothing to show, and no retry.
    void emptyReply()
    {
        server->setRoute("POST", kGateway, FakeResponse::json(Json{{"data", nullptr}}));
        auto widget = start(Json::object());
        QVERIFY(finished(*widget));
        // hasData tells a reply that was read from one that failed, even when it brought no
        // articles; the different message depends on it.
        QVERIFY(widget->hasData());
        QCOMPARE(widget->mode(), QStringLiteral("message"));
        QCOMPARE(widget->message(), QStringLiteral("No articles found"));
        QCOMPARE(widget->retryCount(), 0);
        QVERIFY(!widget->retryDueMs());
    }

    // The articles rotate every slideDuration, and a newer query's list replaces the older one while
    // the older one is still reading its details.
    void rotationAndSupersededQuery()
    {
        server->setRoute("POST", kGateway,
                         FakeResponse::json(reply(Json{{"news", {item("a"), item("b"), item("c")}}})));
        auto widget = start(Json{{"slideDuration", 7}});
        QVERIFY(finished(*widget));
        QCOMPARE(widget->frontSlide(), 0);
        // One millisecond before the 7 s are over the first article must still stand.
        world.clock->advance(6999);
        QCOMPARE(widget->currentIndex(), 0);
        world.clock->advance(1);
        QCOMPARE(widget->currentIndex(), 1);
        QCOMPARE(widget->frontSlide(), 1);
        QCOMPARE(widget->slides().at(1).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("b"));
        // Two more periods of 7 s: from b to c, then from c back to a, so the index wraps from 2
        // to 0.
        world.clock->advance(14000);
        QCOMPARE(widget->currentIndex(), 0);

        details->setRoute("GET", QStringLiteral("/slow.json"), [](const FakeRequest &) {
            FakeResponse response = FakeResponse::json(Json{{"firstSentence", "late"}});
            response.delayMs = 400;
            return response;
        });
        server->setRoute(
            "POST", kGateway,
            FakeResponse::json(reply(Json{
                {"news", {{{"title", "old"}, {"details", details->url("/slow.json").toString().toStdString()}}}}})));
        // One spy covers both queries, so it has to be attached before the first of them starts.
        QSignalSpy done(widget.get(), &Tagesschau_NewsWidget::queryFinished);
        widget->fetchNews();
        // Once the detail request is in, the older query has consumed its reply and hangs on the
        // 400 ms delay. Only then may the route change, or the older query could receive the newer
        // list.
        QTRY_COMPARE(details->requests().size(), 1);
        server->setRoute("POST", kGateway, FakeResponse::json(reply(Json{{"news", {item("new")}}})));
        widget->fetchNews();
        // The superseded query signals its end as well. Waiting for both makes sure that the late
        // one has had its chance to overwrite the list before the titles are checked.
        QTRY_COMPARE(done.size(), 2);
        QCOMPARE(titles(widget->articles()), QStringList{"new"});
    }

    // A picture named by the reply is shown only from an http or https address.
    void picturesOnlyOverHttp()
    {
        // Both articles use the same preferred variant name, so only the scheme of the address
        // separates them.
        const auto withPicture = [](const std::string &title, const std::string &url) {
            return item(title, {{"teaserImage", {{"imageVariants", {{"16x9-640", url}}}}}});
        };
        const std::string web = details->url("/p.png").toString().toStdString();
        server->setRoute("POST", kGateway,
                         FakeResponse::json(reply(
                             Json{{"news", {withPicture("local", "file:///etc/hosts"), withPicture("web", web)}}})));
        auto widget = start(Json{{"slideDuration", 5}});
        QVERIFY(finished(*widget));
        // slides() is read through frontSlide(), as the slide in front is not addressed by the
        // article's index.
        QVariantMap slide = widget->slides().at(widget->frontSlide()).toMap();
        // The article itself stays in the rotation; it is only shown without its picture.
        QCOMPARE(slide.value(QStringLiteral("hasImage")).toBool(), false);
        QVERIFY(slide.value(QStringLiteral("image")).toUrl().isEmpty());
        // One slideDuration later the second article is in front, with its http address passed
        // through unchanged.
        world.clock->advance(5000);
        slide = widget->slides().at(widget->frontSlide()).toMap();
        QCOMPARE(slide.value(QStringLiteral("title")).toString(), QStringLiteral("web"));
        QCOMPARE(slide.value(QStringLiteral("image")).toUrl(), QUrl(QString::fromStdString(web)));
    }

    // A widget removed while its details are read goes quietly: its requests end with its client.
    void removedWhileReadingDetails()
    {
        details->setRoute("GET", QStringLiteral("/slow.json"), [](const FakeRequest &) {
            FakeResponse response = FakeResponse::json(Json{{"firstSentence", "late"}});
            response.delayMs = 300;
            return response;
        });
        server->setRoute(
            "POST", kGateway,
            FakeResponse::json(reply(
                Json{{"news", {{{"title", "a"}, {"details", details->url("/slow.json").toString().toStdString()}}}}})));
        const long long shown = rendercounters::value(rendercounters::Counter::liveDataShown);
        auto widget = start(Json::object());
        // The request has arrived but its answer is held back for 300 ms, so the widget is removed
        // in the middle of the wait.
        QTRY_COMPARE(details->requests().size(), 1);
        widget.reset();
        // The ended requests resume their coroutines from the event loop.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        // Slide, refresh, retry and minute timers would otherwise go on firing for a widget that
        // is gone.
        QCOMPARE(world.clock->activeTimers(), 0);
        QVERIFY(!world.logText().contains(QStringLiteral("Fetched details for")));
        // The first query never got as far as showing data, so the counter must not have moved.
        QCOMPARE(rendercounters::value(rendercounters::Counter::liveDataShown), shown);
    }

    // The corner shows the local date and time and moves at each minute boundary.
    void cornerFollowsTheMinute()
    {
        server->setRoute("POST", kGateway, FakeResponse::json(reply(Json{{"news", {item("a")}}})));
        // The reply is not awaited: the corner depends on the clock alone and has its texts before
        // the news arrive.
        auto widget = start(Json::object());
        QCOMPARE(widget->dateText(), QStringLiteral("05.03.2026"));
        QCOMPARE(widget->timeText(), QStringLiteral("09:41"));
        // 09:41:59.500 plus 499 ms is 09:41:59.999, the last millisecond of the minute.
        world.clock->advance(499);
        QCOMPARE(widget->timeText(), QStringLiteral("09:41"));
        world.clock->advance(1);
        QCOMPARE(widget->timeText(), QStringLiteral("09:42"));
        // From here on the step is a full minute, not a minute from the widget's start: 59,999 ms
        // still leave 09:42, and one more gives 09:43.
        world.clock->advance(59999);
        QCOMPARE(widget->timeText(), QStringLiteral("09:42"));
        world.clock->advance(1);
        QCOMPARE(widget->timeText(), QStringLiteral("09:43"));
        // 14 hours and 17 minutes from 09:43 reach midnight exactly. The single jump passes 857
        // minute boundaries, and the corner must end on the right day and time all the same.
        world.clock->advance(14LL * 3600 * 1000 + 17 * 60000);
        QCOMPARE(widget->dateText(), QStringLiteral("06.03.2026"));
        QCOMPARE(widget->timeText(), QStringLiteral("00:00"));
    }

    void layouts_data()
    {
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QString>("background");
        QTest::newRow("a square is landscape") << QSizeF(1000, 1000) << true << "wildscaleBG.jpg";
        QTest::newRow("taller than wide") << QSizeF(1080, 1920) << false << "portratBG.jpg";
    }
    void layouts()
    {
        QFETCH(QSizeF, box);
        server->setRoute("POST", kGateway, FakeResponse::json(reply(Json::object())));
        auto widget = start(Json::object());
        // start() has set 1920 by 1080, so this also shows that the layout follows a box changed
        // later.
        widget->setBoxSize(box);
        QTEST(widget->landscape(), "landscape");
        QFETCH(QString, background);
        QVERIFY(widget->background().toLocalFile().endsWith(QStringLiteral("assets/images/") + background));
        const QVariantMap layout = widget->layout();
        const qreal qr = layout.value(QStringLiteral("qrSide")).toReal();
        // The side is a share of the width in both cases: 1000 * 0.1 = 100 for the square, 1080 *
        // 0.2 = 216 for the tall box.
        QCOMPARE(qr, box.width() * (widget->landscape() ? 0.1 : 0.2));
        // The code stands in the bottom corner (landscape) or centred at the bottom (portrait).
        QCOMPARE(layout.value(QStringLiteral("qrY")).toReal() + qr, box.height() * (widget->landscape() ? 0.96 : 0.97));
        // Lets the query end before the widget is destroyed, so that no request is cut off here;
        // that case has its own test.
        QVERIFY(finished(*widget));
    }
};

// The controller is tested without a window, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestTagesschauWidget)
#include "tst_tagesschauwidget.moc"
