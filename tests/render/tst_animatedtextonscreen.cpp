// Animated texts in the real web engine, full screen, in a template and in a playlist: PLAYER_TEST_XVFB.
#include <QtTest>

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJSEngine>
#include <QQuickItem>
#include <QTemporaryDir>

#include <memory>

#include "base/clock.h"
#include "base/qmlmodule.h"
#include "core/appconfig.h"
#include "core/identitymanager.h"
#include "fakes/contentstage.h"
#include "fakes/probeviews.h"
#include "fakes/testsupport.h"
#include "fakes/webenginetestmain.h"
#include "render/contentslot.h"
#include "render/sidebargestures.h"
#include "render/templatecontent.h"
#include "render/templatewidgetelements.h"
#include "render/widgethost.h"
#include "schedule/galleryitems.h"
#include "serverlink/sidebarcontroller.h"
#include "widgets/animatedcanvas.h"

PLAYER_IMPORT_QML_MODULE(Render);
PLAYER_IMPORT_QML_MODULE(Schedule);
PLAYER_IMPORT_QML_MODULE(Widgets);

using Json = nlohmann::ordered_json;

namespace {

const QSize kStage(480, 270);
// Differs from the black of the window and of the template, so finding it in a grabbed picture
// means the page itself has painted.
const QColor kBackground(0x20, 0x40, 0x80);
// The doubled backslash is one in the text. Backtick, backslash and "${" have a meaning inside a
// JavaScript template string, and the closing tag would end a script element. It holds no space,
// so effects that split text into words treat it as one word.
const QString kHostile = QStringLiteral("a`b\\c${d}</script>e");

bool near(QRgb pixel, const QColor &colour, int tolerance = 12)
{
    return colourNear(pixel, colour, tolerance);
}

// Receives what a script run in the page gave back.
class ScriptResult : public QObject {
    Q_OBJECT
public:
    // Kept apart from the value because a script may well give back nothing; an invalid value
    // alone would not tell that from no answer yet.
    bool done = false;
    QVariant value;
    // Invokable so that a JavaScript function can call it. The flag is set after the value, and
    // evaluate() waits for the flag.
    Q_INVOKABLE void take(const QVariant &result)
    {
        value = result;
        done = true;
    }
};

enum class Where { FullScreen, Template, Playlist };

} // namespace

// Stands outside the anonymous namespace because the macro specialises a Qt template and has to be
// used at global scope. It lets the test tables carry the enum as a column.
Q_DECLARE_METATYPE(Where)

class TestAnimatedTextOnScreen : public QObject {
    Q_OBJECT

    TestWorld m_world;
    QTemporaryDir m_configDir;
    // Three local servers on ports of their own, which makes them three origins to the web engine:
    // one for the style sheet, one for the font files, and one that no page may contact.
    QHttpServer m_styleHost;
    QHttpServer m_fontHost;
    QHttpServer m_rogueHost;
    quint16 m_stylePort = 0;
    quint16 m_fontPort = 0;
    quint16 m_roguePort = 0;
    // Filled by the route handlers and kept for the whole run, so a test that compares them must
    // clear them first.
    QStringList m_styleRequests;
    QStringList m_fontRequests;
    QStringList m_rogueRequests;
    std::unique_ptr<ContentStage> m_stage;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        ContentViewRegistry &registry = ContentViewRegistry::instance();
        registry.registerView(QStringLiteral("template"), templateContentView());
        registry.registerView(QStringLiteral("playlist"), galleryItemsView());
        registerWidgetViews();
        registerTemplateWidgetElements();

        // Port 0 lets the system choose a free port. Both servers must listen before the style
        // sheet is put together, since its text contains their port numbers.
        m_fontPort = m_fontHost.listen(QHostAddress::LocalHost, 0);
        m_roguePort = m_rogueHost.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_fontPort && m_roguePort);
        // The style sheet names a font on the configured host and, first, one elsewhere: only the
        // configured one may be fetched.
        const QByteArray css = QStringLiteral("@import url(\"http://127.0.0.1:%1/more.css\");\n"
                                              "@font-face { font-family: 'Noto Naskh Arabic'; src: "
                                              "url(http://127.0.0.1:%1/elsewhere.ttf) format('truetype'), "
                                              "url(http://127.0.0.1:%2/naskh.ttf) format('truetype'); }\n")
                                   .arg(m_roguePort)
                                   .arg(m_fontPort)
                                   .toUtf8();
        // The sheet is captured by value because the handler runs long after this function has
        // returned.
        m_styleHost.route(QStringLiteral("/css2"), [this, css](const QHttpServerRequest &request) {
            // Recorded with the query decoded, so the test can compare it with a readable address.
            m_styleRequests << request.url().path() + QLatin1Char('?') + request.url().query(QUrl::FullyDecoded);
            QHttpServerResponse response("text/css", css);
            // Pages are on another origin than these servers. Browsers refuse a font from a
            // foreign origin unless the answer carries this header, and the font server below
            // sends it too.
            response.setHeader("Access-Control-Allow-Origin", "*");
            return response;
        });
        m_stylePort = m_styleHost.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_stylePort);
        // Any readable TrueType file will do, as the style sheet and not the file decides the
        // family name. The font has to be installed on the machine, otherwise the set-up fails
        // here.
        QFile font(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        QVERIFY(font.open(QIODevice::ReadOnly));
        const QByteArray fontBytes = font.readAll();
        // Answers every one-part path with the same bytes and notes the name, so an unexpected
        // file name shows up in the list and not as a failed load.
        m_fontHost.route(QStringLiteral("/<arg>"), [this, fontBytes](const QString &name, const QHttpServerRequest &) {
            m_fontRequests << name;
            QHttpServerResponse response("font/ttf", fontBytes);
            response.setHeader("Access-Control-Allow-Origin", "*");
            return response;
        });
        // Notes the name before answering 404: what matters is that a request arrived at all.
        m_rogueHost.route(QStringLiteral("/<arg>"), [this](const QString &name, const QHttpServerRequest &) {
            m_rogueRequests << name;
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        });

        // Every page's fonts point at loopback.
        QVERIFY(m_configDir.isValid());
        // The service address ends in "/css", while the page asks for "/css2", which is the route
        // set up above.
        QFile config(m_configDir.filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("{\"webFontServiceUrl\": \"http://127.0.0.1:%1/css\", "
                                    "\"webFontFileUrl\": \"http://127.0.0.1:%2\"}")
                         .arg(m_stylePort)
                         .arg(m_fontPort)
                         .toUtf8());
        // Closing writes out the buffered text before load() reads the file by its name.
        config.close();
        QVERIFY(!AppConfig::load(config.fileName()));
    }
    // The loaded configuration is shared by the whole process, so it is taken back once all tests
    // are done.
    void cleanupTestCase() { AppConfig::resetForTests(); }

    void init()
    {
        QVERIFY(m_world.setUp());
        // The web engine keeps real time: so do the views here.
        Clock::setInstance(nullptr);
        m_world.openStores();
        m_world.saveServer(1);
        // Views reach the identity through a global instance, which cleanup() clears again before
        // the world that owns the object is torn down.
        IdentityManager::setInstance(m_world.ids.get());
        GalleryItems::setServices({nullptr, [] { return std::make_shared<NoCache>(); }});
        // Created after the services and the identity are in place, so content shown on it finds
        // them.
        m_stage = std::make_unique<ContentStage>(kStage);
        m_stage->window().setColor(Qt::black);
        // Grabbed pictures and mouse events need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&m_stage->window()));
    }
    void cleanup()
    {
        // The stage goes first. Objects waiting in deleteLater() are then destroyed by hand, since
        // no event loop runs here to do it, and the services they may use are withdrawn after
        // that.
        m_stage.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GalleryItems::setServices({});
        IdentityManager::setInstance(nullptr);
        m_world.tearDown();
    }

    // Each effect keeps moving wherever it is shown: two moments of its page differ.
    void effectsMove_data()
    {
        QTest::addColumn<Where>("where");
        QTest::addColumn<QByteArray>("settings");
        // Settings are written with single quotes and turned into JSON by parse(). Short pauses
        // and looping keep each effect moving often enough to be caught within the 8 s the test
        // waits.
        const std::pair<const char *, const char *> effects[] = {
            {"circularText", "{'animationVariant':'circularText','spinDurationSec':4}"},
            {"splitText", "{'animationVariant':'splitText','splitTextLoop':true,'splitTextLoopPauseMs':100}"},
            {"blurText", "{'animationVariant':'blurText','blurTextLoop':true,'blurTextLoopPauseMs':100}"},
            {"textType", "{'animationVariant':'textType','textTypeLoop':true,'textTypeHoldDurationMs':200}"},
            {"trueFocus", "{'animationVariant':'trueFocus','trueFocusPauseBetweenAnimations':0.3}"},
            {"rotatingText", "{'animationVariant':'rotatingText','rotatingTextRotationIntervalMs':400}"},
            {"scrollingVelocity", "{'animationVariant':'scrollingVelocity'}"},
            {"curvedLoop", "{'animationVariant':'curvedLoop','animatedTextContent':'Loop'}"},
        };
        const std::pair<const char *, Where> places[] = {
            {"full screen", Where::FullScreen}, {"template", Where::Template}, {"playlist", Where::Playlist}};
        // Three places with eight effects each give 24 rows.
        for (const auto &[place, where] : places) {
            for (const auto &[name, settings] : effects)
                QTest::addRow("%s %s", name, place) << where << QByteArray(settings);
        }
    }
    void effectsMove()
    {
        QFETCH(Where, where);
        QFETCH(QByteArray, settings);
        AnimatedCanvas *canvas = show(where, withBackground(parse(settings)));
        QVERIFY(canvas);
        // The generous limit covers the start of the web engine as well as the loading of the
        // page.
        QTRY_VERIFY_WITH_TIMEOUT(canvas->ready(), 20000);
        // The page's own background is drawn first: from then on only the effect changes the picture.
        QTRY_VERIFY_WITH_TIMEOUT(near(m_stage->grab().pixel(2, 2), kBackground), 10000);
        // Taken once the background is seen near the corner. An earlier picture would differ from
        // the next merely because the page was still appearing.
        const QImage first = m_stage->grab();
        QTRY_VERIFY_WITH_TIMEOUT(m_stage->grab() != first, 8000);
        // A page that kept reloading would change the picture too; a single load shows that the
        // movement comes from the effect.
        QCOMPARE(canvas->pageLoads(), 1);
    }

    // A rebuild with equal settings leaves the running page alone; a changed value loads it once.
    void rebuildsReloadOnlyOnChange_data()
    {
        QTest::addColumn<Where>("where");
        QTest::newRow("full screen") << Where::FullScreen;
        QTest::newRow("template") << Where::Template;
    }
    void rebuildsReloadOnlyOnChange()
    {
        QFETCH(Where, where);
        Json settings = withBackground(parse("{'animationVariant':'rotatingText'}"));
        AnimatedCanvas *canvas = show(where, settings);
        QVERIFY(canvas);
        QTRY_VERIFY_WITH_TIMEOUT(canvas->ready(), 20000);
        // Turns null if the canvas is deleted, so a replaced canvas is noticed before the plain
        // pointer is used again.
        const QPointer<AnimatedCanvas> kept(canvas);
        // Each round builds new arguments with equal content, so the running page survives just if
        // settings are compared by value.
        for (int i = 0; i < 100; ++i)
            showAgain(where, settings);
        QVERIFY(kept);
        QCOMPARE(canvasOnStage(), canvas);
        QCOMPARE(canvas->pageLoads(), 1);
        // Shown twice with the new colour: the first call loads the page again and the second
        // finds nothing changed, so the count goes from 1 to 2 and not to 3. The canvas object
        // itself stays.
        settings["letterColor"] = "#ff0000";
        showAgain(where, settings);
        showAgain(where, settings);
        QVERIFY(kept);
        QCOMPARE(canvas->pageLoads(), 2);
    }

    // Texts with a backtick, a backslash, "${" and "</script>" come back from the page as typed.
    void textsReadBackAsTyped_data()
    {
        // Each row names an effect, an expression that collects its text from the page, and the
        // text expected. Effects that break the text into pieces need those joined again.
        QTest::addColumn<QByteArray>("variant");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blur") << QByteArray("blurText") << "document.getElementById('container').textContent"
                              << kHostile;
        QTest::newRow("split") << QByteArray("splitText") << "document.getElementById('container').textContent"
                               << kHostile;
        QTest::newRow("typewriter") << QByteArray("textType") << "document.getElementById('typed').textContent"
                                    << kHostile;
        // One element per word, so the pieces are joined with spaces.
        QTest::newRow("focus") << QByteArray("trueFocus")
                               << "Array.from(document.querySelectorAll('.focus-word')).map(s => s.textContent)"
                                  ".join(' ')"
                               << kHostile;
        QTest::newRow("rotating prefix") << QByteArray("rotatingText")
                                         << "document.getElementById('prefix').textContent" << kHostile;
        // The effect puts a star between repeated copies, so the first copy ends with a space, the
        // star and a space. The curved loop below ends with a no-break space instead.
        QTest::newRow("scrolling rows") << QByteArray("scrollingVelocity")
                                        << "document.querySelector('.sv-copy').textContent"
                                        << kHostile + QStringLiteral(" \u2726 ");
        QTest::newRow("curved loop") << QByteArray("curvedLoop") << "document.getElementById('measure').textContent"
                                     << kHostile + QStringLiteral(" \u2726\u00A0");
        // One element per character, so the pieces are joined with nothing between them.
        QTest::newRow("circle") << QByteArray("circularText")
                                << "Array.from(document.getElementById('circle').children).map(s => s.textContent)"
                                   ".join('')"
                                << kHostile;
    }
    void textsReadBackAsTyped()
    {
        QFETCH(QByteArray, variant);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        Json settings = withBackground(Json::object());
        settings["animationVariant"] = variant.toStdString();
        // The effects read their text from different keys. Setting all four lets one test body
        // serve every row.
        for (const char *key : {"animatedTextContent", "textTypePhrases", "rotatingTextPrefix", "scrollVelocityRows"})
            settings[key] = kHostile.toStdString();
        // Typing 19 characters at 10 ms each takes about 0.2 s, well inside the 5 s in which the
        // text is read again and again until it is complete.
        settings["textTypeSpeedMs"] = 10;
        AnimatedCanvas *canvas = show(Where::FullScreen, settings);
        QVERIFY(canvas);
        QTRY_VERIFY_WITH_TIMEOUT(canvas->ready(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(script).toString(), expected, 5000);
        // Nothing in the text closed the script and opened another.
        QCOMPARE(evaluate(QStringLiteral("document.scripts.length")).toInt(), 1);
    }

    // A colour and a background address that try to close the style element stay in their declarations.
    void hostileStyleValuesStayInTheirDeclarations()
    {
        Json settings = parse("{'animationVariant':'splitText','animatedBackgroundType':'image'}");
        // Set by key and not through parse(), which would turn the single quotes in these values
        // into double ones. This one tries to end the declaration, the rule and the style element,
        // in that order.
        settings["letterColor"] = "red;}</style><script>document.title='taken'</script><style>";
        // First closes the quoted address and its bracket, then goes on like the colour.
        settings["animatedBackgroundImage"] =
            "http://127.0.0.1:1/x\");}</style><script>document.title='taken'</script><style>";
        AnimatedCanvas *canvas = show(Where::FullScreen, settings);
        QVERIFY(canvas);
        QTRY_VERIFY_WITH_TIMEOUT(canvas->ready(), 20000);
        // Expects an empty title, one style element and one script. Had either value broken out,
        // the title would read "taken" and the counts would be higher.
        QCOMPARE(evaluate(QStringLiteral("document.title + '|' + document.querySelectorAll('style').length + '|' + "
                                         "document.scripts.length"))
                     .toString(),
                 QStringLiteral("|1|1"));
    }

    // An Arabic text loads its face: the style sheet from the configured host, the font file from the
    // configured font host, nothing from anywhere else the style sheet names.
    void fontsComeOnlyFromTheConfiguredHosts()
    {
        // Pages of earlier tests may have asked these servers for something, so the lists start
        // empty here.
        m_styleRequests.clear();
        m_fontRequests.clear();
        m_rogueRequests.clear();
        Json settings = withBackground(parse("{'animationVariant':'splitText','animatedFontPreset':'arabic'}"));
        // Arabic letters are needed because a browser downloads a declared face when text on the
        // page uses it, not when the style sheet is read.
        settings["animatedTextContent"] = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645";
        AnimatedCanvas *canvas = show(Where::FullScreen, settings);
        QVERIFY(canvas);
        QTRY_VERIFY_WITH_TIMEOUT(canvas->ready(), 20000);
        // Compares the whole list, so a second download or another file name fails as well.
        QTRY_COMPARE_WITH_TIMEOUT(m_fontRequests, QStringList{QStringLiteral("naskh.ttf")}, 10000);
        QCOMPARE(m_styleRequests,
                 QStringList{QStringLiteral("/css2?family=Noto+Naskh+Arabic:wght@400;600;700;900&display=swap")});
        // Whatever the engine would still fetch has had its chance by the time the page shows its face.
        QTRY_VERIFY_WITH_TIMEOUT(
            evaluate(QStringLiteral("document.fonts.check('16px \"Noto Naskh Arabic\"')")).toBool(), 5000);
        // Checked last, because a request that did not come can be judged just after the engine
        // has had time to make it. The sheet offers the foreign address ahead of the permitted
        // one, so an unrestricted page would have tried it first.
        QCOMPARE(m_rogueRequests, QStringList());
    }

    // A long press on a full-screen animated text runs the sidebar's hold: the pointer overlay lies
    // over the page.
    void longPressOpensTheSidebar()
    {
        // Gets the hand-moved clock explicitly, while the page runs on real time. The long press
        // can so be completed without waiting for it.
        SidebarController sidebar(m_world.settings.get(), m_world.clock.get(), {});
        QObject owner;
        // The three callbacks are open, start timer and cancel timer. They refer to the local
        // sidebar, so they are cleared under the same owner before it goes out of scope.
        setSidebarGestures(&owner,
                           {[&sidebar] { sidebar.openSidebar(); }, [&sidebar] { sidebar.startLongPressTimer(); },
                            [&sidebar] { sidebar.cancelLongPressTimer(); }});
        AnimatedCanvas *canvas = show(Where::FullScreen, withBackground(parse("{'animationVariant':'blurText'}")));
        QVERIFY(canvas);
        QTRY_VERIFY_WITH_TIMEOUT(canvas->ready(), 20000);
        const QPoint middle(kStage.width() / 2, kStage.height() / 2);
        // Pressing in the middle of the window hits the area covered by the page. A running timer
        // shows that the press reached the gestures instead of ending in the page.
        QTest::mousePress(&m_stage->window(), Qt::LeftButton, {}, middle);
        QVERIFY(sidebar.longPressRunning());
        // Opens the sidebar while the button is still down; the release comes afterwards and is
        // not what triggers it.
        m_world.clock->advance(SidebarController::kLongPressMs);
        QVERIFY(sidebar.isOpen());
        QTest::mouseRelease(&m_stage->window(), Qt::LeftButton, {}, middle);
        clearSidebarGestures(&owner);
    }

private:
    // Replaces every single quote, so text that contains an apostrophe must be set on the parsed
    // object instead. Malformed text makes nlohmann throw.
    static Json parse(const char *text) { return Json::parse(QByteArray(text).replace('\'', '"').toStdString()); }
    // Works on its own copy, so the caller's settings stay as they were.
    static Json withBackground(Json settings)
    {
        settings["animatedSolidColor"] = kBackground.name().toStdString();
        return settings;
    }

    // Wraps the same settings in the three shapes the views expect. Full screen and playlist share
    // one widget object with the settings under "config"; the template has them directly in the
    // element's data.
    ContentArgs argsFor(Where where, const Json &settings) const
    {
        ContentArgs args;
        args.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("1")};
        const Json widget = {{"type", "animatedtext"}, {"publishedRefId", "r"}, {"config", settings}};
        switch (where) {
        case Where::FullScreen:
            args.objectType = QStringLiteral("widget");
            args.object = widget;
            break;
        case Where::Template: {
            // Position and size are merged into a copy of the settings and win over equal keys.
            // The element starts at 0, 0 with width and height 100.
            Json data = settings;
            data.update(Json{{"left", 0}, {"top", 0}, {"width", 100}, {"height", 100}});
            args.objectType = QStringLiteral("template");
            args.object = {
                {"templateId", "t"},
                {"publishedRefId", "r"},
                {"screenSettings", {{"backgroundColor", "#000000"}}},
                {"templateElements",
                 Json::array({{{"templateElementId", "a"}, {"elementType", "animatedtext"}, {"elementData", data}}})}};
            break;
        }
        case Where::Playlist:
            args.objectType = QStringLiteral("playlist");
            // One item of 600 s and no transition: nothing but the effect can change the picture
            // while the test looks, as its waits add up to far less.
            args.object = {{"playlistId", "P"},
                           {"name", "Lobby"},
                           {"transitionMethod", "none"},
                           {"transitionDuration", 0},
                           {"playlistItems", Json::array({{{"objectType", "widget"},
                                                           {"playlistItemId", "w"},
                                                           {"order", 1},
                                                           {"durationSeconds", 600},
                                                           {"assignedObject", widget}}})}};
            break;
        }
        return args;
    }
    // Depends on the place and not on the settings, so showing changed settings goes to the slot
    // under the same key as before.
    static QString keyFor(Where where)
    {
        return where == Where::FullScreen ? QStringLiteral("widget_r")
               : where == Where::Template ? QStringLiteral("template_r")
                                          : QStringLiteral("gallery_r");
    }

    // Also does the first showing. It does not wait, so many rebuilds can be sent one after the
    // other.
    void showAgain(Where where, const Json &settings)
    {
        const ContentArgs args = argsFor(where, settings);
        m_stage->slot()->show(keyFor(where), args.objectType, args);
    }

    // Null for none and also for more than one, so a slot that holds an old and a new canvas at
    // once does not count as settled.
    AnimatedCanvas *canvasOnStage() const
    {
        const QList<AnimatedCanvas *> canvases = m_stage->slot()->findChildren<AnimatedCanvas *>();
        return canvases.size() == 1 ? canvases.first() : nullptr;
    }

    // Runs the event loop until exactly one canvas is there. After 10 s without one it gives null,
    // which the callers check before they use it.
    AnimatedCanvas *show(Where where, const Json &settings)
    {
        showAgain(where, settings);
        if (!QTest::qWaitFor([this] { return canvasOnStage() != nullptr; }, 10000))
            return nullptr;
        return canvasOnStage();
    }

    // What the page's script gives back for an expression.
    QVariant evaluate(const QString &script)
    {
        // Finds the web view by its object name; without one the empty result makes the caller's
        // comparison fail.
        auto *web = m_stage->window().contentItem()->findChild<QQuickItem *>(QStringLiteral("animatedTextWeb"));
        if (!web)
            return {};
        ScriptResult result;
        // The object lives on the stack. Without this the JavaScript engine would take a
        // parentless object for its own and might delete it when collecting garbage.
        QJSEngine::setObjectOwnership(&result, QJSEngine::CppOwnership);
        QQmlEngine &engine = m_stage->engine();
        // The outer function binds the receiver and returns the actual callback, a function of one
        // argument that passes the page's answer to take().
        const QJSValue callback =
            engine.evaluate(QStringLiteral("(function(o) { return function(r) { o.take(r); }; })"))
                .call({engine.newQObject(&result)});
        // Called by name through the meta-object system, so the test needs no C++ type for the web
        // view. The answer arrives later, which is why the event loop runs until the flag is set.
        QMetaObject::invokeMethod(web, "runJavaScript", Q_ARG(QString, script), Q_ARG(QJSValue, callback));
        if (!QTest::qWaitFor([&] { return result.done; }, 5000))
            return {};
        return result.value;
    }
};

WEBENGINE_TEST_MAIN(TestAnimatedTextOnScreen)

#include "tst_animatedtextonscreen.moc"
