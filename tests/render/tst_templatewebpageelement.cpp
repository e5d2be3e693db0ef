// A template's web page element in the real web engine, placed on the canvas: PLAYER_TEST_XVFB.
#include <QtTest>

#include <QGuiApplication>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <unistd.h>

#include "base/qmlmodule.h"
#include "core/identitymanager.h"
#include "fakes/webenginetestmain.h"
#include "fakes/contentstage.h"
#include "fakes/testsupport.h"
#include "render/contentslot.h"
#include "render/sharedwebview.h"
#include "render/templateclass.h"
#include "render/templatecontent.h"
#include "render/templatewidgetelements.h"

PLAYER_IMPORT_QML_MODULE(Render);

using Json = nlohmann::ordered_json;

namespace {

const QSize kStage(320, 180);
const QByteArray kRedPage = "<!doctype html><html><body style=\"margin:0;background:#ff0000\"></body></html>";

bool near(QRgb pixel, QColor colour, int tolerance = 12)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

} // namespace

class TestTemplateWebPageElement : public QObject {
    Q_OBJECT

    TestWorld m_world;
    QHttpServer m_server;
    quint16 m_port = 0;

private Q_SLOTS:
    void initTestCase()
    {
        m_server.route(QStringLiteral("/red"), [] { return QHttpServerResponse("text/html", kRedPage); });
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
        ContentViewRegistry::instance().registerView(QStringLiteral("template"), templateContentView());
        registerTemplateWidgetElements();
    }
    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
        m_world.saveServer(1);
        IdentityManager::setInstance(m_world.ids.get());
    }
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        IdentityManager::setInstance(nullptr);
        m_world.tearDown();
    }

    // The page takes its element's box on the canvas, with the element's config as its settings and
    // its own key; the template shows around it and no frame of the element is drawn.
    void pagePlaysInItsBox()
    {
        ContentStage stage(kStage);
        SharedWebViewController *web = showPage(stage, Json::object());
        QVERIFY(web);
        QVERIFY(web->canvasForm());
        QCOMPARE(web->params().named.key, QStringLiteral("template_web_page_web"));
        QCOMPARE(web->box(), QRectF(160, 90, 80, 45));
        QTRY_VERIFY_WITH_TIMEOUT(web->pageShown(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(near(stage.grab().pixel(200, 112), Qt::red), 5000);
        const QImage image = stage.grab();
        QVERIFY(near(image.pixel(162, 92), Qt::red));   // no border of the element's frame
        QVERIFY(near(image.pixel(100, 50), Qt::green)); // the template around it
        QVERIFY(near(image.pixel(260, 150), Qt::green));
    }

    // The element's animation acts on the page: a fade-in ten minutes long still shows the template
    // through the loaded page; settings of the wrong kind show the page without an effect.
    void pageTakesItsElementAnimation()
    {
        {
            ContentStage stage(kStage);
            SharedWebViewController *web =
                showPage(stage, Json{{"animationName", "fadeIn"}, {"animationDuration", 600}});
            QVERIFY(web);
            QTRY_VERIFY_WITH_TIMEOUT(web->pageShown(), 20000);
            QTest::qWait(300);
            QVERIFY(near(stage.grab().pixel(200, 112), Qt::green, 30));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ContentStage stage(kStage);
        SharedWebViewController *web = showPage(stage, Json{{"animationName", 7}, {"animationDuration", "long"}});
        QVERIFY(web);
        QTRY_VERIFY_WITH_TIMEOUT(web->pageShown(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(near(stage.grab().pixel(200, 112), Qt::red), 5000);
    }

private:
    // A template of one web page element at 50 %, 50 % (a quarter of the stage each way) on green, with
    // the extra keys in its element data; the page's controller once the element has placed it.
    SharedWebViewController *showPage(ContentStage &stage, const Json &extra)
    {
        Json design = Json::parse(QByteArray(R"({'templateId':'t','publishedRefId':'r',
            'screenSettings':{'backgroundColor':'#00ff00'},
            'templateElements':[{'templateElementId':'web','elementType':'web_page',
              'elementData':{'left':50,'top':50,'width':25,'height':25,'borderWidth':6,'borderColor':'#0000ff',
                'config':{}}}]})")
                                      .replace('\'', '"')
                                      .toStdString());
        Json &data = design["templateElements"][0]["elementData"];
        data["config"]["url"] = QStringLiteral("http://127.0.0.1:%1/red").arg(m_port).toStdString();
        data.update(extra);
        if (!QTest::qWaitForWindowExposed(&stage.window()))
            return nullptr;
        ContentArgs args;
        args.objectType = QStringLiteral("template");
        args.object = design;
        args.server = {QStringLiteral("http"), QStringLiteral("127.0.0.1"), QStringLiteral("1")};
        stage.slot()->show(QStringLiteral("template_r"), QStringLiteral("template"), args);
        auto *content = qobject_cast<TemplateContent *>(stage.slot()->currentController());
        ContentSlot *elementSlot = content ? content->elementSlot(QStringLiteral("template_element_web")) : nullptr;
        auto *element = elementSlot ? qobject_cast<Templateclass *>(elementSlot->currentController()) : nullptr;
        if (!element || !QTest::qWaitFor([&] { return element->selfPlaced() && element->contentSlot(); }))
            return nullptr;
        return qobject_cast<SharedWebViewController *>(element->contentSlot()->currentController());
    }
};

WEBENGINE_TEST_MAIN(TestTemplateWebPageElement)

#include "tst_templatewebpageelement.moc"
