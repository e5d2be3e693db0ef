/*
 * Checks when an element's play is reported as started and ended, how a template view makes and
 * ends its trackers, and how ids, keys and addresses follow from an element's JSON. Trackers and
 * views get callbacks that append to one list of reports, which the tests read. Time comes from
 * the test world's clock, advanced by hand, so limits are met to the millisecond. The world, the
 * list and the live template count start afresh for each table row. Trackers and views are locals
 * of the tests, so they go before the world that holds their clock.
 */
#include <QtTest>

#include <memory>
#include <vector>

#include "fakes/testsupport.h"
#include "media/assetmanager.h"
#include "render/elementtracker.h"
#include "render/livetemplatecount.h"
#include "render/templateclass.h"

using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(Json)

namespace {

// Every single quote becomes a double one, so a text in these tables cannot hold an apostrophe.
Json parse(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// One shape for both callbacks. A start has no name and seconds of -1; an end has no parent and no
// metadata.
struct Report {
    QString kind; // "start" or "end"
    QString contentId, contentType, name, parentId, parentType;
    qint64 seconds = -1;
    Json metadata;
};

} // namespace

class TestElementTracker : public QObject {
    Q_OBJECT

    TestWorld m_world;
    std::vector<Report> m_reports;
    std::unique_ptr<AssetManager> m_assets;

    ElementPlayReports reports()
    {
        ElementPlayReports out;
        out.start = [this](Json metadata, QString id, QString type, QString parentId, QString parentType) {
            m_reports.push_back({QStringLiteral("start"), id, type, {}, parentId, parentType, -1, metadata});
        };
        // The order differs from the start callback: here the name stands between id and type, and
        // all three are strings, so a swap would compile and only show in the compared values.
        out.end = [this](QString id, QString name, QString type, qint64 seconds) {
            m_reports.push_back({QStringLiteral("end"), id, type, name, {}, {}, seconds, {}});
        };
        return out;
    }

    // Builds a tracker without a view around it. The content id goes through getItemContentId(),
    // so image("e1") is tracked as m-e1. The caller owns the result, and resetting it is how the
    // tests end a play.
    std::unique_ptr<ElementTracker> makeTracker(const Json &element, const QString &name = QStringLiteral("Poster"))
    {
        ElementTrackerParams params;
        params.element = element;
        params.contentId = ElementTracker::getItemContentId(element);
        params.elementType = QString::fromStdString(element.value("elementType", std::string()));
        params.name = name;
        params.elementInstanceKey = QStringLiteral("ref-1");
        params.templateId = QStringLiteral("tpl-9");
        params.clock = m_world.clock.get();
        params.reports = reports();
        // The tests hand application states to onApplicationStateChanged() themselves, so the
        // state of the test process is kept out.
        params.followApplicationState = false;
        return std::make_unique<ElementTracker>(std::move(params));
    }

    // Builds the view that makes its own tracker, with the same template id, reference id, clock
    // and callbacks as makeTracker(). The identity and the asset manager are lent as raw pointers,
    // so a view must not outlive cleanup().
    std::unique_ptr<Templateclass> makeElement(const Json &element)
    {
        TemplateclassParams params;
        params.templateId = QStringLiteral("tpl-9");
        params.element = element;
        params.publishedRefId = QStringLiteral("ref-1");
        TemplateclassServices services;
        services.identity = m_world.ids.get();
        services.assets = m_assets.get();
        services.clock = m_world.clock.get();
        services.reports = reports();
        services.followApplicationState = false;
        auto view = std::make_unique<Templateclass>(params, services);
        view->layout(1920, 1080);
        return view;
    }

    int count(const QString &kind) const
    {
        return int(std::count_if(m_reports.begin(), m_reports.end(), [&](const Report &r) { return r.kind == kind; }));
    }

    static Json image(const char *id)
    {
        Json element = parse("{'elementType':'media','elementData':{'width':10,'height':10},"
                             "'assignedObject':{'contentType':'image/png','name':'Poster'}}");
        element["templateElementId"] = id;
        element["assignedObject"]["mediaId"] = std::string("m-") + id;
        return element;
    }

private Q_SLOTS:
    void init()
    {
        // setUp() comes first, since the stores and the cache options are drawn from the world.
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
        m_world.openStores();
        AssetManager::Options options = cacheOptions(m_world);
        m_assets = std::make_unique<AssetManager>(options);
        m_reports.clear();
        // The count is reached through static calls and outlives a test, so a leftover from one
        // would shift the numbers in the next.
        LiveTemplateCount::resetForTest();
    }
    void cleanup()
    {
        m_assets.reset();
        m_world.tearDown();
        LiveTemplateCount::resetForTest();
    }

    void startWaits100ms()
    {
        auto tracker = makeTracker(image("e1"));
        m_world.clock->advance(99);
        QCOMPARE(count(QStringLiteral("start")), 0);
        m_world.clock->advance(1);
        QCOMPARE(count(QStringLiteral("start")), 1);
        const Report &start = m_reports.front();
        QCOMPARE(start.contentId, QStringLiteral("m-e1"));
        QCOMPARE(start.contentType, QStringLiteral("media"));
        QCOMPARE(start.parentId, QStringLiteral("tpl-9"));
        QCOMPARE(start.parentType, QStringLiteral("template"));
        QCOMPARE(start.metadata.at("name"), Json("Poster"));
        QCOMPARE(start.metadata.at("elementInstanceKey"), Json("ref-1"));
        // The report is made 100 ms in, yet it carries the moment the tracker was made.
        QCOMPARE(start.metadata.at("startTime"), Json("2026-01-15T10:00:00.000"));
    }

    void rebuiltAwayWithin100msReportsNothing()
    {
        auto tracker = makeTracker(image("e1"));
        m_world.clock->advance(60);
        tracker.reset();
        // Far past both the 100 ms and the 2 s limits: a start still pending would fire here, so
        // it has to die with the tracker. No start means no end either.
        m_world.clock->advance(5000);
        QVERIFY(m_reports.empty());
    }

    void endNeedsTwoWholeSeconds_data()
    {
        QTest::addColumn<int>("shownMs");
        QTest::addColumn<int>("ends");
        QTest::addColumn<qint64>("seconds");
        // Whole seconds are cut, not rounded: 1900 ms gives 1, below the two needed, and 10700 ms
        // gives 10. The time runs from the making of the tracker: counted from the start report at
        // 100 ms, 2000 ms would leave 1.9 s and no end. The -1 of this row is not compared.
        QTest::newRow("1.9 s is a rebuild") << 1900 << 0 << qint64(-1);
        QTest::newRow("2.0 s counts") << 2000 << 1 << qint64(2);
        QTest::newRow("10.7 s rounds down") << 10700 << 1 << qint64(10);
    }
    void endNeedsTwoWholeSeconds()
    {
        QFETCH(int, shownMs);
        QFETCH(int, ends);
        QFETCH(qint64, seconds);
        auto tracker = makeTracker(image("e1"));
        m_world.clock->advance(shownMs);
        tracker.reset();
        QCOMPARE(count(QStringLiteral("start")), 1);
        QCOMPARE(count(QStringLiteral("end")), ends);
        if (ends) {
            QCOMPARE(m_reports.back().seconds, seconds);
            QCOMPARE(m_reports.back().name, QStringLiteral("Poster"));
        } else {
            QVERIFY(m_world.logText().contains(
                QStringLiteral("⚠️ Skipping short-lived content end: Poster (1s) - likely a rebuild")));
        }
    }

    void videoIsLeftToThePlayer_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<int>("reports");
        // Both rows have the element type media; the content type of the assigned object alone
        // makes the difference. Two reports are the start and the end.
        QTest::newRow("video") << QStringLiteral("video/mp4") << 0;
        QTest::newRow("image") << QStringLiteral("image/jpeg") << 2;
    }
    void videoIsLeftToThePlayer()
    {
        QFETCH(QString, contentType);
        // Inside this slot the name hides the method reports(); makeTracker() still calls the
        // method.
        QFETCH(int, reports);
        Json element = image("e1");
        element["assignedObject"]["contentType"] = contentType.toStdString();
        auto tracker = makeTracker(element);
        m_world.clock->advance(5000);
        tracker.reset();
        QCOMPARE(int(m_reports.size()), reports);
    }

    void backgroundEndsAndResumeStartsAgain()
    {
        auto tracker = makeTracker(image("e1"));
        m_world.clock->advance(10000);
        // Losing the focus is no pause.
        tracker->onApplicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(count(QStringLiteral("end")), 0);
        tracker->onApplicationStateChanged(Qt::ApplicationHidden);
        QCOMPARE(count(QStringLiteral("end")), 1);
        QCOMPARE(m_reports.back().seconds, qint64(10));
        // The 3 s in the background belong to neither play: the first ended with 10 s, and the
        // next begins at the return, 13 s after ten o'clock.
        m_world.clock->advance(3000);
        tracker->onApplicationStateChanged(Qt::ApplicationActive);
        m_world.clock->advance(99);
        QCOMPARE(count(QStringLiteral("start")), 1);
        m_world.clock->advance(1);
        QCOMPARE(count(QStringLiteral("start")), 2);
        QCOMPARE(m_reports.back().metadata.at("startTime"), Json("2026-01-15T10:00:13.000"));
        // The clock now stands 4.1 s past the return, as 100 ms went by before the second start
        // report; cut to whole seconds that is 4.
        m_world.clock->advance(4000);
        tracker.reset();
        QCOMPARE(count(QStringLiteral("end")), 2);
        QCOMPARE(m_reports.back().seconds, qint64(4));
    }

    void contentId_data()
    {
        QTest::addColumn<Json>("element");
        QTest::addColumn<QString>("id");
        // The rank of the keys decides, not their order in the JSON: id is written first here, yet
        // widgetId wins.
        QTest::newRow("widgetId before id")
            << parse("{'elementType':'clock','assignedObject':{'id':'i','widgetId':'w'}}") << QStringLiteral("w");
        QTest::newRow("mediaId first") << parse("{'assignedObject':{'objectId':'o','mediaId':12}}")
                                       << QStringLiteral("12");
        // webPageId is there, so its empty text is the answer and neither id nor templateElementId
        // is tried. An empty templateElementId, two rows down, is passed over instead.
        QTest::newRow("an empty text counts as present")
            << parse("{'templateElementId':'t','assignedObject':{'webPageId':'','id':'x'}}") << QString();
        QTest::newRow("no key: the element id")
            << parse("{'templateElementId':'t','assignedObject':{'name':'n'}}") << QStringLiteral("t");
        QTest::newRow("an empty element id is skipped")
            << parse("{'templateElementId':'','elementID':5}") << QStringLiteral("5");
        QTest::newRow("nothing at all") << parse("{'elementType':'clock'}") << QStringLiteral("clock_element");
        // The expected number is fixed, so the hash has to give the same value in each run and
        // build; a hash seeded per process would fail.
        QTest::newRow("content hashes stably") << parse("{'elementType':'text','elementData':{'content':'Hello'}}")
                                               << QStringLiteral("1612979402420145483");
        QTest::newRow("a map content hashes its JSON")
            << parse("{'elementData':{'content':{'a':[1,2]}}}") << QStringLiteral("5383069940983809135");
    }
    void contentId()
    {
        QFETCH(Json, element);
        QFETCH(QString, id);
        QCOMPARE(ElementTracker::getItemContentId(element), id);
    }

    void liveCountNeverBelowZero()
    {
        LiveTemplateCount::incrementTemplateCount();
        LiveTemplateCount::incrementTemplateCount();
        QVERIFY(LiveTemplateCount::isTemplateActive());
        // Three decrements against two increments: the count stops at 0. Were it to reach -1, the
        // increment after it would give 0 and not 1.
        for (int i = 0; i < 3; ++i)
            LiveTemplateCount::decrementTemplateCount();
        QCOMPARE(LiveTemplateCount::templateCount(), 0);
        QVERIFY(!LiveTemplateCount::isTemplateActive());
        LiveTemplateCount::incrementTemplateCount();
        QCOMPARE(LiveTemplateCount::templateCount(), 1);
        QVERIFY(m_world.logText().contains(QStringLiteral("📊 Template count: 1, isTemplateActive: true")));
        QVERIFY(m_world.logText().contains(QStringLiteral("📊 Template count: 0, isTemplateActive: false")));
    }

    void whichElementsAreTracked_data()
    {
        QTest::addColumn<Json>("element");
        QTest::addColumn<bool>("tracked");
        QTest::newRow("container") << parse("{'templateElementId':1,'elementType':'container','elementData':{}}")
                                   << false;
        QTest::newRow("text content type")
            << parse("{'templateElementId':1,'elementType':'media','assignedObject':{'contentType':'text'}}") << false;
        QTest::newRow("rss") << parse("{'templateElementId':1,'elementType':'rss'}") << false;
        QTest::newRow("image") << image("e1") << true;
        QTest::newRow("an unknown type") << parse("{'templateElementId':1,'elementType':'hologram'}") << true;
    }
    void whichElementsAreTracked()
    {
        QFETCH(Json, element);
        QFETCH(bool, tracked);
        auto view = makeElement(element);
        QCOMPARE(view->tracker() != nullptr, tracked);
        QCOMPARE(view->liveTrackers(), tracked ? 1 : 0);
    }

    void disposingEndsEachPlayOnce()
    {
        std::vector<std::unique_ptr<Templateclass>> views;
        for (const char *id : {"a", "b", "c"})
            views.push_back(makeElement(image(id)));
        QCOMPARE(LiveTemplateCount::templateCount(), 3);
        m_world.clock->advance(3000);
        QCOMPARE(count(QStringLiteral("start")), 3);

        // a: its own tracker ends first (new content in the element), then the element goes.
        Json changed = image("a");
        changed["assignedObject"]["mediaId"] = "m-other";
        TemplateclassParams params;
        params.templateId = QStringLiteral("tpl-9");
        params.element = changed;
        views[0]->update(params);
        // The old content was shown for 3 s, so the update ends it, and the report carries the old
        // id m-a, not m-other.
        QCOMPARE(count(QStringLiteral("end")), 1);
        QCOMPARE(m_reports.back().contentId, QStringLiteral("m-a"));
        m_world.clock->advance(50); // the new content is gone before it counts

        // b: the forced end comes first, the tracker's own finds it ended.
        views[1]->disposeAllTrackers();
        QCOMPARE(count(QStringLiteral("end")), 2);
        QCOMPARE(views[1]->liveTrackers(), 0);

        views.clear();
        // Of the three views only c still has an end to report: the new content of a lasted 50 ms
        // and was never reported as started, and b was ended by disposeAllTrackers(). That makes 3
        // ends against 3 starts.
        QCOMPARE(count(QStringLiteral("end")), 3);
        QCOMPARE(count(QStringLiteral("start")), 3);
        QCOMPARE(LiveTemplateCount::templateCount(), 0);
        QVERIFY(m_world.logText().contains(QStringLiteral("🛑 Force ending content: Poster")));
    }

    void warmIdentityMakesTheElementReadyAtOnce()
    {
        m_world.saveServer(8080);
        m_world.ids->save_SplashScreenFilePath(QStringLiteral("media/splash.png"));
        m_world.ids->save_deviceLocation(QStringLiteral("{\"latitude\":52.5,\"longitude\":13}"));
        auto warm = makeElement(image("w"));
        // The clock has not been moved since the view was built, so readiness cannot have waited
        // for a later step of it.
        QVERIFY(warm->isReady());
        QCOMPARE(warm->context().server.baseUrl(), QStringLiteral("http://127.0.0.1:8080"));
        QCOMPARE(warm->context().splashUrl.value_or(QString()),
                 QStringLiteral("http://127.0.0.1:8080/media/splash.png"));
        QCOMPARE(warm->context().deviceLocation.value_or(Json()), parse("{'latitude':52.5,'longitude':13.0}"));
    }

    void coldIdentityIsReadyAfterTheStoreAnswers()
    {
        m_world.saveServer(8080);
        // No splash path: the warm copy is incomplete.
        m_world.openStores();
        m_world.ids->get_IpAddress();
        auto cold = makeElement(image("c"));
        QVERIFY(!cold->isReady());
        QVERIFY(!cold->context().ready);
        // Runs what is due now without moving the time, which is enough for the store's answer to
        // arrive.
        m_world.clock->advance(0);
        QVERIFY(cold->isReady());
        QVERIFY(cold->context().ready);
        QCOMPARE(cold->context().server.baseUrl(), QStringLiteral("http://127.0.0.1:8080"));
        QVERIFY(!cold->context().splashUrl.has_value());
    }

    void serverUrls_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url");
        QTest::newRow("relative gets a slash") << QStringLiteral("a/b.png") << QStringLiteral("https://h:1/a/b.png");
        QTest::newRow("absolute path") << QStringLiteral("/a.png") << QStringLiteral("https://h:1/a.png");
        QTest::newRow("http unchanged") << QStringLiteral("http://x/y") << QStringLiteral("http://x/y");
        QTest::newRow("empty") << QString() << QStringLiteral("https://h:1");
        QTest::newRow("a drive path gets no slash")
            << QStringLiteral("C:/m/a.png") << QStringLiteral("https://h:1C:/m/a.png");
    }
    void serverUrls()
    {
        QFETCH(QString, path);
        QFETCH(QString, url);
        QCOMPARE(Templateclass::serverUrl(path, {QStringLiteral("https"), QStringLiteral("h"), QStringLiteral("1")}),
                 url);
    }

    void elementKeys_data()
    {
        QTest::addColumn<Json>("element");
        QTest::addColumn<QString>("key");
        // elementKey() takes the first of templateElementId, elementID and elementType that is
        // there, so the 7 wins over x and t. With none of them the bare prefix is left.
        QTest::newRow("templateElementId first") << parse("{'templateElementId':7,'elementID':'x','elementType':'t'}")
                                                 << QStringLiteral("template_element_7");
        QTest::newRow("then elementID") << parse("{'elementID':'x','elementType':'t'}")
                                        << QStringLiteral("template_element_x");
        QTest::newRow("then the type") << parse("{'elementType':'clock'}") << QStringLiteral("template_element_clock");
        QTest::newRow("nothing") << parse("{}") << QStringLiteral("template_element_");
    }
    void elementKeys()
    {
        QFETCH(Json, element);
        QFETCH(QString, key);
        QCOMPARE(Templateclass::elementKey(element), key);
    }
};

QTEST_GUILESS_MAIN(TestElementTracker)
#include "tst_elementtracker.moc"
