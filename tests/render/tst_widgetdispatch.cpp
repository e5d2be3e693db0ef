// Which view a widget gets in each container, under which key and on which page; the table's one
// factory; the red line of a widget the player does not know; the table's font loader.
#include <QtTest>

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include "base/qmlmodule.h"
#include "base/clock.h"
#include "base/uncaughterrors.h"
#include "core/appconfig.h"
#include "core/fontservice.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "render/contentdispatcher.h"
#include "render/contentplaceholder.h"
#include "render/contentslot.h"
#include "render/tablehost.h"
#include "render/templatecontent.h"
#include "render/templatewidgetelements.h"
#include "render/widgetdispatch.h"
#include "render/widgethost.h"
#include "serverwidgets/newswidget.h"
#include "widgets/hdmiinputelement.h"
#include "widgets/animatedcanvas.h"
#include "widgets/clockwidget.h"
#include "widgets/countdownview.h"
#include "widgets/tablewidgetrenderer.h"
#include "widgets/youtubeplaylistplayer.h"

// Most checks ask for a widget's view directly, create its controller without a stage and compare
// what it shows, its key and whether it counts as supported. Others put the view on a stage and
// read controllers and pixels, to show that the choice reaches the screen. The table view factory
// is process-wide: tests that need a table set it, cleanup() clears it, and the row for a missing
// factory depends on that. The font test drives the time limit with the test clock against a local
// server that stays silent.
PLAYER_IMPORT_QML_MODULE(Render);

using Json = nlohmann::ordered_json;

namespace {

// Every apostrophe becomes a double quote, so a quote inside a JSON string has to be written with
// its own backslash. In C++ source '{\\\"rows\\\":3}' reaches the parser as "{\"rows\":3}", a
// string whose value is {"rows":3}.
Json parse(const char *text)
{
    return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// Accepts connections and never answers: a font load from it runs until someone gives up.
class SilentServer : public QTcpServer {
public:
    SilentServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied until
            // it returns null.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // Keeps the socket a child of the server. The font test finds it with
                // findChildren() to learn that the load has connected.
                socket->setParent(this);
                // The request is read and dropped, so the client sees an open connection without a
                // reply instead of an error.
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            }
        });
    }
};

// The last table request the test factory was given.
TableViewRequest g_request;

// How many pixels of the image are clearly red.
int redPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The limits leave room for the softened edges of text but shut out other warm
            // colours: (230, 60, 60) counts, while orange (255, 165, 0) fails on green and white
            // fails on green and blue.
            count += c.red() > 200 && c.green() < 80 && c.blue() < 80 ? 1 : 0;
        }
    }
    return count;
}

// A red template with one queue table element in its lower right quarter.
Json templateWithTable()
{
    // The config asks for the queue as source and queuePart says that the list is absent. The
    // table request has to report both.
    return parse(R"({'templateId':'t','publishedRefId':'r','screenSettings':{'backgroundColor':'#ff0000'},
        'templateElements':[{'templateElementId':'tb','elementType':'table','elementData':{'left':50,'top':50,
          'width':25,'height':25,'config':{'source':'queue'},'queuePart':{'kind':'listAbsent'}}}]})");
}

} // namespace

class TestWidgetDispatch : public QObject {
    Q_OBJECT

    TestWorld m_world;
    // Holds SolidTable.qml, which m_solidTable refers to by URL, so it has to last for the whole
    // run.
    QTemporaryDir m_qmlDir;
    // A plain blue view handed out by the test's table factory. Blue on the red template shows
    // where the table lies.
    ContentViewType m_solidTable;

    // Asks for a view with fixed inputs so that keys can be compared as text. A stable key for
    // "clock" becomes "stable_3_clock", and the time 1234 ends up in keys that carry a timestamp.
    WidgetView viewOf(WidgetContainer container, const Json &object)
    {
        WidgetViewRequest request;
        request.container = container;
        request.object = object;
        request.stableKey = [](const QString &kind) { return QStringLiteral("stable_3_") + kind; };
        request.nowMs = 1234;
        return widgetView(request);
    }

    // What the view shows: the placeholder's type or the red message.
    static QString shownBy(const WidgetView &view)
    {
        ContentArgs args;
        args.objectType = view.objectType;
        // The create function returns a new object that the caller owns. The arguments hold just
        // the type, so whatever else the controller shows must already be part of the view.
        std::unique_ptr<QObject> controller(view.type.create(args));
        if (auto *placeholder = qobject_cast<ContentPlaceholder *>(controller.get()))
            return QStringLiteral("panel:") + placeholder->objectType();
        if (auto *message = qobject_cast<WidgetMessage *>(controller.get()))
            return message->message();
        // The text for an empty player is put together here from hasVideos(), not read from the
        // controller.
        if (auto *youtube = qobject_cast<YoutubePlaylistPlayer *>(controller.get()))
            return youtube->hasVideos() ? QStringLiteral("youtube") : QStringLiteral("No videos configured");
        if (qobject_cast<HdmiInputElement *>(controller.get()))
            return QStringLiteral("hdmi");
        if (auto *notice = qobject_cast<AnimatedTextNotice *>(controller.get()))
            return notice->message();
        // The size is written with its decimal, so 5 percent reads "animated text at 5.0" in the
        // rows.
        if (auto *canvas = qobject_cast<AnimatedCanvas *>(controller.get()))
            return QStringLiteral("animated text at ") + AnimatedPage::real(canvas->view().typography.sizePercent);
        if (qobject_cast<ClockWidget *>(controller.get()))
            return QStringLiteral("view:clock");
        if (qobject_cast<CountdownWidgetState *>(controller.get()))
            return QStringLiteral("view:counter");
        if (qobject_cast<NewsWidget *>(controller.get()))
            return QStringLiteral("view:news");
        return QStringLiteral("other");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_qmlDir.isValid());
        const QString path = m_qmlDir.filePath(QStringLiteral("SolidTable.qml"));
        // The component declares controller as a required property, so QML refuses to create it
        // unless the host passes one in.
        QVERIFY(writeFile(path, "import QtQuick\nRectangle { required property QtObject controller; "
                                "color: '#0000ff' }\n"));
        m_solidTable.component = QUrl::fromLocalFile(path);
        m_solidTable.create = [](const ContentArgs &) { return new QObject; };
        // These registrations are process-wide and stay for all tests. The table factory is left
        // unset here, since rows() expects the neutral panel for a full-screen table.
        ContentViewRegistry::instance().registerView(QStringLiteral("template"), templateContentView());
        registerWidgetViews();
        registerTemplateWidgetElements();
    }
    // Runs before each data row too, so every row gets a world that has just been set up.
    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
        m_world.openStores();
        IdentityManager::setInstance(m_world.ids.get());
        Clock::setInstance(m_world.clock.get());
    }
    void cleanup()
    {
        // A factory set by a test may capture the test object, and one left behind would turn the
        // "panel:table" row into a real table.
        setTableViewFactory({});
        // Pending deleteLater() calls are carried out while the clock and the identities are still
        // set. The pointers are cleared next, and the world that owns their targets goes last.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Clock::setInstance(nullptr);
        IdentityManager::setInstance(nullptr);
        m_world.tearDown();
    }

    // A layout given as a map or as the text of a JSON map is read; anything else, and any colour that
    // does not read, leaves black behind white text.
    void layoutColours_data()
    {
        // The layout is kept as raw JSON text and parsed in the test, so a row can hold a map, a
        // string or a number.
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("logged");
        // A hex colour is accepted without its leading #, as FF0000 shows.
        QTest::newRow("map of hex colours") << QByteArray("{\"backgroundColor\":\"#102030\",\"textColor\":\"FF0000\"}")
                                            << QColor(0x10, 0x20, 0x30) << QColor(Qt::red) << false;
        // The outer quotes make this a JSON string whose value is itself a map, so it takes a
        // second parse. The missing text colour falls back to white and is not logged.
        QTest::newRow("text of a JSON map") << QByteArray("\"{\\\"backgroundColor\\\":\\\"#00FF00\\\"}\"")
                                            << QColor(Qt::green) << QColor(Qt::white) << false;
        QTest::newRow("short hex, names and rgba are colours too")
            << QByteArray("{\"backgroundColor\":\"#fff\",\"textColor\":\"rgba(255, 0, 0, 1)\"}") << QColor(Qt::white)
            << QColor(Qt::red) << false;
        QTest::newRow("a name") << QByteArray("{\"backgroundColor\":\"red\"}") << QColor(Qt::red) << QColor(Qt::white)
                                << false;
        // Both colours are present but neither can be read: "sunset" is no known name and "#12"
        // has too few digits. Of all the rows this is the one that must leave a line in the log.
        QTest::newRow("an unreadable colour takes its default")
            << QByteArray("{\"backgroundColor\":\"sunset\",\"textColor\":\"#12\"}") << QColor(Qt::black)
            << QColor(Qt::white) << true;
        // The inner text parses, but a list is no map, so both defaults apply without a log line.
        QTest::newRow("text of a JSON list")
            << QByteArray("\"[1,2]\"") << QColor(Qt::black) << QColor(Qt::white) << false;
        // The quotes around {nope make the outer JSON valid, so the test's own parse succeeds and
        // just the inner text is malformed. That must end in the defaults, not in an exception.
        QTest::newRow("malformed JSON") << QByteArray("\"{nope\"") << QColor(Qt::black) << QColor(Qt::white) << false;
        QTest::newRow("a number") << QByteArray("7") << QColor(Qt::black) << QColor(Qt::white) << false;
    }
    void layoutColours()
    {
        QFETCH(QByteArray, layout);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        QFETCH(bool, logged);
        const WidgetColours colours = widgetColours(widgetLayoutConfig(Json::parse(layout.toStdString())));
        QCOMPARE(colours.background, background);
        QCOMPARE(colours.text, text);
        // Checked in both directions: an unreadable colour is logged, while a missing one or an
        // unusable layout stays silent.
        QCOMPARE(m_world.logText().contains(QStringLiteral("Unreadable colour for widget")), logged);
    }

    // The widget table per container: full screen knows the table, the players do not; every known
    // widget keeps the neutral panel until its view is built; keys follow each container's rule.
    void rows_data()
    {
        // The container travels as an int, which QtTest can store without registering the enum,
        // and rows() casts it back.
        QTest::addColumn<int>("container");
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("shows");
        QTest::addColumn<QString>("key");
        const int dispatch = int(WidgetContainer::Dispatch), playlist = int(WidgetContainer::Playlist),
                  schedule = int(WidgetContainer::Schedule), element = int(WidgetContainer::Template);
        QTest::newRow("full-screen table, factory not set")
            << dispatch << QByteArray("{'type':'table','publishedRefId':'p'}") << "panel:table"
            << "table_p";
        QTest::newRow("full-screen clock")
            << dispatch << QByteArray("{'type':'clock','publishedRefId':'p'}") << "view:clock"
            << "clock_p";
        // The catalogue's full-screen key starts with "widget", not with its type. The numeric
        // reference 7 is written as plain text.
        QTest::newRow("full-screen catalogue keyed as a widget")
            << dispatch << QByteArray("{'type':'productcatalog','publishedRefId':7}") << "panel:productcatalog"
            << "widget_7";
        // Without a publishedRefId the key ends in the word "null". The type is "counter", but its
        // keys say "countdown".
        QTest::newRow("full-screen counter") << dispatch << QByteArray("{'type':'counter'}") << "view:counter"
                                             << "countdown_null";
        QTest::newRow("unknown type") << dispatch << QByteArray("{'type':'hologram'}")
                                      << "Unsupported widget type: hologram"
                                      << "widget_unsupported_hologram";
        // A missing type is treated as an empty one, so both the message and the key end after
        // their prefix.
        QTest::newRow("no type") << dispatch << QByteArray("{}") << "Unsupported widget type: "
                                 << "widget_unsupported_";
        // The type is known here and the variant is not, so the message and the key name the
        // variant.
        QTest::newRow("unknown animation variant")
            << dispatch << QByteArray("{'type':'animatedtext','config':{'animationVariant':'wobble'}}")
            << "Unsupported animation variant: wobble"
            << "animatedtext_unsupported_wobble";
        // The same object gives a table panel in full screen. In a playlist the type is unknown.
        QTest::newRow("playlist table") << playlist << QByteArray("{'type':'table','publishedRefId':'p'}")
                                        << "Unsupported widget type: table"
                                        << "widget_unsupported_table";
        // The key comes from the request's stableKey function, called with "clock". No
        // publishedRefId is needed.
        QTest::newRow("playlist clock, stable key") << playlist << QByteArray("{'type':'clock'}") << "view:clock"
                                                    << "stable_3_clock";
        QTest::newRow("playlist counter") << playlist << QByteArray("{'type':'counter'}") << "view:counter"
                                          << "stable_3_countdown";
        // The kind passed to stableKey is spelt "YouTube", unlike the lower-case type, and the
        // case is part of the key.
        QTest::newRow("playlist youtube without videos")
            << playlist << QByteArray("{'type':'youtube'}") << "No videos configured"
            << "stable_3_YouTube";
        QTest::newRow("full-screen youtube")
            << dispatch << QByteArray("{'type':'youtube','publishedRefId':'p','config':{'videos':[{'videoId':'a1'}]}}")
            << "youtube"
            << "youtube_p";
        // An entry with an empty videoId does not count as a video. The view and its key remain
        // those of a YouTube widget.
        QTest::newRow("youtube whose only id is empty")
            << dispatch << QByteArray("{'type':'youtube','publishedRefId':'p','config':{'videos':[{'videoId':''}]}}")
            << "No videos configured"
            << "youtube_p";
        // Template elements use other field names: elementType for type, templateElementId for
        // publishedRefId and elementData for config. The numeric id 9 becomes "youtube_9".
        QTest::newRow("template youtube element")
            << int(WidgetContainer::Template)
            << QByteArray("{'elementType':'youtube','templateElementId':9,'elementData':{'videos':[{'videoId':'a'}]}}")
            << "youtube"
            << "youtube_9";
        // The element type is "pictureinpicture", while the key is built on "hdmi_input".
        QTest::newRow("template HDMI element")
            << int(WidgetContainer::Template) << QByteArray("{'elementType':'pictureinpicture','templateElementId':4}")
            << "hdmi"
            << "hdmi_input_4";
        // The variant, not the type, is the kind handed to stableKey. No size is given, so 8.0 is
        // the default for this variant in a playlist.
        QTest::newRow("playlist animated text keyed by its variant")
            << playlist << QByteArray("{'type':'animatedtext','config':{'animationVariant':'splitText'}}")
            << "animated text at 8.0"
            << "stable_3_splitText";
        // This object and the one in the next row are the same. Full screen gives the curved loop
        // 5 percent and a schedule gives it 11, so the default size depends on the container.
        QTest::newRow("full-screen curved loop at 5 %")
            << dispatch
            << QByteArray("{'type':'animatedtext','publishedRefId':'p','config':{'animationVariant':'curvedLoop'}}")
            << "animated text at 5.0"
            << "animatedtext_p";
        QTest::newRow("schedule curved loop at 11 %")
            << schedule
            << QByteArray("{'type':'animatedtext','publishedRefId':'p','config':{'animationVariant':'curvedLoop'}}")
            << "animated text at 11.0"
            << "animatedtext_p";
        // The size arrives as the text '12' and is still read as a number. It takes the place of
        // the default, which gives 12.0.
        QTest::newRow("template curved loop at 11 %, numbers as text")
            << element
            << QByteArray("{'elementType':'animatedtext','templateElementId':'e','elementData':"
                          "{'animationVariant':'curvedLoop','splitTextSizePercent':'12'}}")
            << "animated text at 12.0"
            << "animatedtext_e";
        // Variant names are matched with their case, so "circulartext" is unknown. In a template
        // the message leaves the variant out, and the key holds the element's id followed by
        // "_unsupported".
        QTest::newRow("template variant in the wrong case")
            << element
            << QByteArray("{'elementType':'animatedtext','templateElementId':'e','elementData':"
                          "{'animationVariant':'circulartext'}}")
            << "Unsupported animation variant"
            << "animatedtext_e_unsupported";
        // Unlike the playlist's clock and counter, the catalogue ignores stableKey and uses its
        // publishedRefId. The prefix also differs from the "widget" used in full screen.
        QTest::newRow("playlist catalogue keyed by its reference")
            << playlist << QByteArray("{'type':'productcatalog','publishedRefId':'p'}") << "panel:productcatalog"
            << "productcatalog_p";
        QTest::newRow("schedule table") << schedule << QByteArray("{'type':'table'}")
                                        << "Unsupported widget type: table"
                                        << "widget_unsupported_table";
        // The request's nowMs is part of the key, so two builds at different times give different
        // keys for the same news widget.
        QTest::newRow("schedule news is new at every build")
            << schedule << QByteArray("{'type':'news','publishedRefId':'p'}") << "view:news"
            << "news_p_timestamp_1234";
        // A schedule puts "schedule_" in front of the YouTube key, while full screen uses
        // "youtube_p" for the same reference.
        QTest::newRow("schedule youtube")
            << schedule
            << QByteArray("{'type':'youtube','publishedRefId':'p','config':{'videos':[{'videoId':'a'}],'loop':true}}")
            << "youtube"
            << "schedule_youtube_p";
        QTest::newRow("schedule counter")
            << schedule << QByteArray("{'type':'counter','publishedRefId':'p'}") << "view:counter"
            << "countdown_p";
    }
    void rows()
    {
        QFETCH(int, container);
        QFETCH(QByteArray, object);
        QFETCH(QString, shows);
        QFETCH(QString, key);
        const WidgetView view = viewOf(WidgetContainer(container), parse(object.constData()));
        QCOMPARE(shownBy(view), shows);
        QCOMPARE(view.key, key);
        // The expected flag is derived from the text, so a new row needs no extra column. "No
        // videos configured" counts as supported, because the widget type is known even if it has
        // nothing to play.
        QCOMPARE(view.supported, !shows.startsWith(QLatin1String("Unsupported")));
    }

    // Once the table library offers its view, the full-screen table and the template's table element
    // both get it, with what each of them hands a table.
    void tableFactoryFeedsBothTables()
    {
        // Keeps the request so that the test can look at what each container passed on, and
        // answers with the blue view. The lambda captures this test object, which is why cleanup()
        // has to remove it.
        setTableViewFactory([this](const TableViewRequest &request) {
            g_request = request;
            return m_solidTable;
        });
        const Json widget = parse("{'type':'table','publishedRefId':'p','config':{'source':'queue','deskView':true},"
                                  "'layoutConfig':'{\\\"rows\\\":3}'}");
        WidgetView view = viewOf(WidgetContainer::Dispatch, widget);
        QCOMPARE(view.type.component, m_solidTable.component);
        QCOMPARE(view.key, QStringLiteral("table_p"));
        QCOMPARE(view.page, QColor(Qt::transparent));
        // The layout reaches the factory as the text it arrived as. Turning it into a map is left
        // to the table's view.
        QCOMPARE(g_request.layoutConfig, widget["layoutConfig"]); // unparsed
        QCOMPARE(g_request.config, widget["config"]);
        QCOMPARE(g_request.scale, 1.0);
        // fromQueue follows from the source "queue" and deskView from its own flag. With no
        // queuePart in the object, absentList stays false.
        QVERIFY(g_request.fromQueue && g_request.deskView && !g_request.absentList);
        QVERIFY(g_request.fontLoader);

        // The returned view is ignored, since asking for it already calls the factory and replaces
        // g_request. With the source "api" the table no longer counts as fed from the queue.
        viewOf(WidgetContainer::Dispatch, parse("{'type':'table','config':{'source':'api','deskView':true}}"));
        QVERIFY(!g_request.fromQueue);

        // In a template: the design scale, the element's id in the key, the absent list from its part.
        const Json design = templateWithTable();
        ContentStage stage(QSize(1115, 627));
        ContentArgs args;
        args.objectType = QStringLiteral("template");
        args.object = design;
        args.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("1")};
        stage.slot()->show(QStringLiteral("template_r"), QStringLiteral("template"), args);
        // g_request still holds the request made above, so waiting for the key with the element's
        // id "tb" makes sure that the checks below read the template's own request.
        QTRY_VERIFY(g_request.key == QLatin1String("table_tb"));
        QVERIFY(qAbs(g_request.scale - 1115.0 / 1115.71533203125) < 1e-3);
        // The element's config has no deskView, which reads as false. The absent list comes from
        // the queuePart kind "listAbsent".
        QVERIFY(g_request.fromQueue && !g_request.deskView && g_request.absentList);
        // The table fills its element's box on the template's red, framed transparently.
        const QImage image = stage.grab();
        // The box starts at half of 1115 by 627 and takes a quarter of each side, so it runs from
        // about (557, 313) to (836, 470). Pixel (700, 400) lies inside it and (500, 200) outside.
        QCOMPARE(image.pixelColor(700, 400), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(500, 200), QColor(Qt::red));
    }

    // A "widget" assignment of a type the player does not know shows its red line on the screen.
    void unknownWidgetShowsItsRedLine()
    {
        ContentStage stage(QSize(480, 270));
        const Json object = parse("{'type':'hologram','publishedRefId':'p'}");
        // Goes through the dispatcher, not through widgetView() directly, so the path from a
        // "widget" assignment to the host is covered as well.
        const DispatchedView dispatched = dispatchContent(QStringLiteral("widget"), object, 1);
        ContentArgs args;
        args.objectType = QStringLiteral("widget");
        args.object = object;
        stage.slot()->show(dispatched, args);
        auto *host = qobject_cast<WidgetHost *>(stage.slot()->currentController());
        QVERIFY(host);
        QVERIFY(host->contentSlot());
        auto *message = qobject_cast<WidgetMessage *>(host->contentSlot()->currentController());
        QVERIFY(message);
        QCOMPARE(message->message(), QStringLiteral("Unsupported widget type: hologram"));
        QQuickItem *text = findItem(stage.slot(), QStringLiteral("widgetMessage"));
        QVERIFY(text);
        // The message repeats a type name taken from the content. As plain text, any markup in
        // that name is shown and not interpreted.
        QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
        const QImage image = stage.grab();
        // Reading the message from the controller does not prove that it was drawn, so the red
        // pixels are counted too.
        QVERIFY(redPixels(image) > 50);
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white)); // the page
        // Another known type in the same assignment slot becomes its neutral panel under its own key.
        args.object = parse("{'type':'productcatalog','publishedRefId':'p'}");
        // The host pointer from the first show() is used again below, so the slot has to keep its
        // WidgetHost for a second "widget" and exchange just the view inside it.
        stage.slot()->show(dispatchContent(QStringLiteral("widget"), args.object, 1), args);
        QCOMPARE(host->viewKey(), QStringLiteral("widget_p"));
        QVERIFY(qobject_cast<ContentPlaceholder *>(host->contentSlot()->currentController()));
    }

    // With the table library's view, a full-screen "widget" of type "table" draws its rows.
    void aTableWidgetDrawsItsTableFullScreen()
    {
        // Uses the real table view in place of the blue one. cleanup() removes it again.
        setTableViewFactory(&tableHostView);
        ContentStage stage(QSize(480, 270));
        // Two static rows need no data source. The large bold red font gives enough pure red
        // pixels to count.
        const Json object = parse(
            "{'type':'table','publishedRefId':'p','config':{'columns':[{'id':'t','key':'T','font':{'color':'#ff0000',"
            "'fontSize':60,'fontWeight':700}}],'staticRows':[{'cells':{'t':{'value':'A101'}}},"
            "{'cells':{'t':{'value':'A102'}}}]},'layoutConfig':'{}'}");
        ContentArgs args;
        args.objectType = QStringLiteral("widget");
        args.object = object;
        stage.slot()->show(dispatchContent(QStringLiteral("widget"), object, 1), args);
        auto *host = qobject_cast<WidgetHost *>(stage.slot()->currentController());
        QVERIFY(host && host->contentSlot());
        QCOMPARE(host->viewKey(), QStringLiteral("table_p"));
        // The table's controller may appear after show() has returned, so the cast is retried here
        // and repeated below to get the pointer.
        QTRY_VERIFY(qobject_cast<TableHost *>(host->contentSlot()->currentController()));
        auto *table = qobject_cast<TableHost *>(host->contentSlot()->currentController());
        QVERIFY(table->table());
        // Size and pixels are looked at once the table reports that it is ready, since an earlier
        // look could find it unfinished.
        QTRY_VERIFY(table->ready());
        QCOMPARE(table->table()->size(), QSizeF(480, 270));
        QVERIFY(!findItem(stage.slot(), QStringLiteral("contentObjectType"))); // no neutral panel
        // Both rows in red, spread over the screen's height.
        QImage image;
        // The comma expression grabs a new frame on each try and leaves the last one in image,
        // which the two checks below cut in half.
        QTRY_VERIFY((image = stage.grab(), redPixels(image) > 500));
        // The upper half covers y 0 to 134 and the lower one 135 to 269. Red in both means that
        // the rows are spread out and not stacked at the top.
        QVERIFY(redPixels(image.copy(0, 0, 480, 135)) > 200);
        QVERIFY(redPixels(image.copy(0, 135, 480, 135)) > 200);
    }

    // The table's font loader gives up a load that hangs after 10 s, and the table hears of it.
    void fontLoaderGivesUpAfterTenSeconds()
    {
        FontManager fonts;
        SilentServer silent;
        // Port 0 lets the system choose a free port. The real number is then written into the
        // configuration, so the font request goes to this server.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        // The configuration is process-wide. It is cleared before loading this test's file and
        // again at the end, so that later tests do not inherit the server's address.
        AppConfig::resetForTests();
        const QString configPath = m_world.path(QStringLiteral("config.json"));
        QVERIFY(writeFile(configPath, QStringLiteral("{\"connectionType\":\"http\",\"ipAddress\":\"127.0.0.1\","
                                                     "\"portService\":\"%1\"}")
                                          .arg(silent.serverPort())
                                          .toUtf8()));
        QVERIFY(!AppConfig::load(configPath));
        const TableFontLoader loader = tableFontLoader(&fonts, m_world.clock.get());
        bool finished = false;
        QString failure;
        // The lambda captures nothing and gets its state as parameters, because parameters are
        // copied into the coroutine's frame. Captures would live in the temporary lambda, which is
        // gone by the time the coroutine resumes.
        UncaughtErrors::runDetached([](TableFontLoader load, bool *done, QString *error) -> QCoro::Task<> {
            try {
                co_await load(QStringLiteral("Hanging Family"), QStringLiteral("/fonts/hang.ttf"));
            } catch (const std::exception &e) {
                *error = QString::fromUtf8(e.what());
            }
            *done = true;
        }(loader, &finished, &failure));
        // The clock must not move before the load has reached the server, or the test would not
        // show a running request being given up.
        QTRY_VERIFY(silent.findChildren<QTcpSocket *>().size() > 0);
        // Stops one millisecond short of the limit. Events are then processed so that a timeout
        // firing too early would be noticed.
        m_world.clock->advance(kTableFontWaitMs - 1);
        QCoreApplication::processEvents();
        QVERIFY(!finished);
        // Brings the total to exactly kTableFontWaitMs, so the wait has to end at the limit itself
        // and not after it.
        m_world.clock->advance(1);
        QTRY_VERIFY(finished);
        // The text is empty if the load ended without an exception, so this also proves that the
        // caller was told of the failure, with the name of the font family.
        QVERIFY2(failure.contains(QLatin1String("Hanging Family")), qPrintable(failure));
        AppConfig::resetForTests();
    }
};

// Supplies main() and runs the private slots of the class. The moc include below is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestWidgetDispatch)
#include "tst_widgetdispatch.moc"
