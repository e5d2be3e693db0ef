/*
 * Draws SVG text through a real QML scene in a small window and judges the result by the colour of
 * single pixels. Before each test init() empties both SVG caches, collects the log console in
 * m_console and makes a fresh engine and an exposed window; show() puts a view in it and grab()
 * reads the window back. A setter may return before the picture is drawn, so the tests poll for
 * one colour or state first and check the other pixels after that.
 */
#include <QtTest>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "base/logservice.h"
#include "media/blurawaresvg.h"
#include "media/svgview.h"

PLAYER_IMPORT_QML_MODULE(Media);

namespace {

// Fitted into this box, the 100x50 picture of kWide doubles to 200x100 and covers rows 50 to 149,
// so rows 10 and 190 are in the white bands.
const QSize kWindow(200, 200);

// A red rectangle twice as wide as high.
const QString kWide = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">"
                                     "<rect width=\"100\" height=\"50\" fill=\"#ff0000\"/></svg>");

bool isRed(QRgb p)
{
    return qRed(p) > 240 && qGreen(p) < 15 && qBlue(p) < 15;
}
bool isWhite(QRgb p)
{
    return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
}

} // namespace

// The SVG view drawn in a window, read back in pixels.
class TestSvgView : public QObject {
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QByteArray m_console;

    // Returns null when the component cannot be created, with its errors as a warning; callers
    // check the pointer first.
    SvgView *show(const QString &svg, const QString &fit)
    {
        QQmlComponent component(m_engine.get());
        component.setData("import Vitrana.Media\nSvgView {}", QUrl());
        auto *view = qobject_cast<SvgView *>(component.create());
        if (!view) {
            qWarning() << component.errorString();
            return nullptr;
        }
        // The window owns the view; the item parent set next places it in the scene but does not
        // delete it.
        view->setParent(m_window.get());
        view->setParentItem(m_window->contentItem());
        view->setSize(QSizeF(kWindow));
        view->setSvg(svg);
        view->setFit(fit);
        return view;
    }
    QImage grab() { return m_window->grabWindow().convertToFormat(QImage::Format_RGB32); }

private slots:
    void init()
    {
        LogService::resetForTests();
        m_console.clear();
        LogService::setConsoleSinkForTests([this](const QByteArray &line) { m_console += line; });
        BlurAwareSvg::clearCache();
        SvgView::clearImageCache();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(Qt::white);
        m_window->resize(kWindow);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // The window goes first and takes the view with it, while the engine that made the view
        // still lives.
        m_window.reset();
        m_engine.reset();
        // Replaces the sink that captured this, so that later log lines no longer reach m_console.
        LogService::setConsoleSinkForTests([](const QByteArray &) {});
    }

    void fitsOrStretches_data()
    {
        QTest::addColumn<QString>("fit");
        QTest::addColumn<bool>("topIsRed");
        QTest::newRow("contain: centred, bands above and below") << "contain" << false;
        QTest::newRow("fill: stretched to the box") << "fill" << true;
    }
    void fitsOrStretches()
    {
        QFETCH(QString, fit);
        QFETCH(bool, topIsRed);
        QVERIFY(show(kWide, fit));
        // The centre is red in both rows, so it tells that the picture has been drawn.
        QTRY_VERIFY(isRed(grab().pixel(100, 100)));
        const QImage image = grab();
        QCOMPARE(isRed(image.pixel(100, 10)), topIsRed);
        QCOMPARE(isWhite(image.pixel(100, 10)), !topIsRed);
        QCOMPARE(isRed(image.pixel(100, 190)), topIsRed);
        QVERIFY(isRed(image.pixel(2, 100)) && isRed(image.pixel(197, 100)));
    }

    void followsNewTextAndSize()
    {
        SvgView *view = show(kWide, "fill");
        QVERIFY(view);
        QTRY_VERIFY(isRed(grab().pixel(150, 150)));
        QVERIFY(view->ready() && !view->failed());
        // Made after the first picture is ready, so it counts just the changes the new text
        // causes.
        QSignalSpy readiness(view, &SvgView::readyChanged);
        view->setSvg(QString(kWide).replace("#ff0000", "#0000ff"));
        QTRY_VERIFY(qBlue(grab().pixel(150, 150)) > 240 && qRed(grab().pixel(150, 150)) < 15);
        QVERIFY(view->ready());
        QCOMPARE(readiness.count(), 2); // false while the new text was drawn, then true
        view->setSize(QSizeF(100, 100));
        // The view now covers the top left quarter; this point is outside it and shows the
        // window's white.
        QTRY_VERIFY(isWhite(grab().pixel(150, 150)));
        QVERIFY(qBlue(grab().pixel(50, 50)) > 240);
    }

    void blurredTextGoesThroughTheLayers()
    {
        const QString svg = QStringLiteral(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><defs><filter id=\"b\">"
            "<feGaussianBlur stdDeviation=\"4\"/></filter></defs>"
            "<circle cx=\"50\" cy=\"50\" r=\"20\" fill=\"#ff0000\" filter=\"url(#b)\"/></svg>");
        QVERIFY(show(svg, "contain"));
        QTRY_VERIFY(isRed(grab().pixel(100, 100)));
        // 2x: the edge at 140; just past it, pink from the blur over white.
        const QRgb edge = grab().pixel(146, 100);
        QVERIFY2(qRed(edge) > 240 && qGreen(edge) > 20 && qGreen(edge) < 230, qPrintable(QString::number(edge, 16)));
        QVERIFY(isWhite(grab().pixel(195, 195)));
        // init() emptied the cache, so the one entry is from this text.
        QCOMPARE(BlurAwareSvg::cacheSize(), 1);
    }

    void unreadableTextDrawsNothing_data()
    {
        QTest::addColumn<QString>("svg");
        QTest::addColumn<bool>("triedLayers");
        QTest::newRow("plain text cut short") << "<svg><rect" << false;
        QTest::newRow("blurred text cut short") << "<svg><feGaussianBlur/><rect filter=\"url(#b)\">" << true;
    }
    void unreadableTextDrawsNothing()
    {
        QFETCH(QString, svg);
        QFETCH(bool, triedLayers);
        SvgView *view = show(svg, "contain");
        QVERIFY(view);
        QTRY_VERIFY(view->failed());
        QVERIFY(isWhite(grab().pixel(100, 100)));
        QVERIFY(m_console.contains("SVG render failed: "));
        // Text with a blur filter is tried in layers first and logs the fall back to plain SVG;
        // text without one must not log it.
        QCOMPARE(m_console.contains("BlurAwareSvg: falling back to plain SVG: "), triedLayers);
    }
};

QTEST_MAIN(TestSvgView)
#include "tst_svgview.moc"
