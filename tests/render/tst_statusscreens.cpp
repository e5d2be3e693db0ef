/*
 * Shows the status screen QML in a real window and checks it twice, through the numbers its model
 * reports and through the pixels of a grabbed image. A test opens a view with show(), fetches the
 * model from its root object, and finds the parts in the picture by their colour with the helpers
 * at the top. The branding image, configuration and fake server are set up once and shared, while
 * the world with its clock and log is renewed around each test. Toast times are moved with that
 * clock; image loads and resizes are waited for in real time.
 */
#include <QtTest>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "base/qmlmodule.h"
#include "core/appconfig.h"
#include "core/appsettings.h"
#include "base/clock.h"
#include "base/logservice.h"
#include "fakes/fakemanagementserver.h"
#include "fakes/testsupport.h"
#include "render/screenbuilder.h"
#include "render/statusscreenmodel.h"

PLAYER_IMPORT_QML_MODULE(Render);

namespace {

// Colours the views paint, and the solid colours of the images the test serves.
const QColor kPillGrey(0xE6, 0xE6, 0xE6);
const QColor kVersionGrey(0x8A, 0x8A, 0x8A);
const QColor kSpinnerBlue(0x25, 0x63, 0xEB);
const QColor kErrorRed(0xF4, 0x43, 0x36);
const QColor kToastDark(0x32, 0x32, 0x32);
const QColor kBrandingOrange(0xFF, 0x8C, 0x00);
const QColor kQrGreen(0x00, 0xA0, 0x00);

const QString kCode = QStringLiteral("ABC-123");

// The tolerance is per channel and alpha is ignored. Callers pass small values for flat areas and
// larger ones, up to 40, for the spinner.
bool near(QRgb pixel, const QColor &colour, int tolerance)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance &&
           qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Allows a little rounding near 255; anything darker in one channel counts as ink to the helpers
// below.
bool isWhite(QRgb pixel)
{
    return qRed(pixel) >= 250 && qGreen(pixel) >= 250 && qBlue(pixel) >= 250;
}

// Bounding box of the pixels in `region` that pass `test`; empty when none does.
QRect boundingBox(const QImage &image, QRect region, const std::function<bool(QRgb)> &test)
{
    // Clipping keeps the row and column indexes inside the image. A region wholly outside becomes
    // empty and the loops do not run.
    region &= image.rect();
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        // Reading a row as QRgb needs 32 bits per pixel, which is why grab() converts its image
        // first.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = region.left(); x <= region.right(); ++x) {
            if (!test(line[x]))
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // Both corners are inclusive, so a single matching pixel gives a box of 1 x 1. A right edge
    // still at -1 means that nothing matched.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Rows holding a run of at least minRun pixels of the colour: boxes, not antialiased text edges.
QRect boxOfColour(const QImage &image, const QColor &colour, int minRun, int tolerance = 3)
{
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // Starts anew on each row, so a run cannot continue from the end of one row into the next.
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = near(line[x], colour, tolerance) ? run + 1 : 0;
            if (run >= minRun) {
                // The first pixels of a run are counted in afterwards. With minRun 20 and a run
                // starting at x = 100, the test first passes at x = 119 and gives 119 - 20 + 1 =
                // 100.
                left = std::min(left, x - run + 1);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// The first band of rows with ink, from `fromY` down to the next blank row.
QRect firstInkBand(const QImage &image, int fromY, int toY)
{
    int top = -1;
    int bottom = -1;
    for (int y = fromY; y < toY; ++y) {
        const QRect row = boundingBox(image, QRect(0, y, image.width(), 1), [](QRgb p) { return !isWhite(p); });
        // Blank rows above the band are skipped; the first one after it ends the search, so a
        // second line of text stays out. The row toY itself is not looked at.
        if (row.isEmpty()) {
            if (top >= 0)
                break;
            continue;
        }
        if (top < 0)
            top = y;
        bottom = y;
    }
    if (top < 0)
        return {};
    // The loop found the rows alone; this second look over the whole band gives its left and right
    // edges.
    return boundingBox(image, QRect(0, top, image.width(), bottom - top + 1), [](QRgb p) { return !isWhite(p); });
}

} // namespace

class TestStatusScreens : public QObject {
    Q_OBJECT

    QTemporaryDir m_assets;
    // Created in initTestCase() and kept for all tests, so routes persist while init() clears its
    // request log.
    std::unique_ptr<FakeManagementServer> m_server;
    TestWorld m_world;

    QString qrUrl(const QString &path) const { return m_server->url(path).toString(); }

    // Opens the screen at the given size and returns once the window is exposed. Returns null when
    // the QML fails to load or the window does not appear; callers check this before they use the
    // root object.
    std::unique_ptr<QQuickView> show(QSize size, const QString &kind, const QVariant &registryId, const QString &qrPath)
    {
        auto view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        // Initial properties are applied while the root object is created, so they have to be set
        // before setSource().
        view->setInitialProperties({{QStringLiteral("kind"), kind},
                                    {QStringLiteral("registryId"), registryId},
                                    {QStringLiteral("qrPath"), qrPath}});
        // The root item takes the window's size, so resizing the view is all a test needs to do to
        // change the layout.
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setSource(QUrl(QStringLiteral("qrc:/Vitrana/Render/StatusScreen.qml")));
        if (view->status() != QQuickView::Ready) {
            qWarning() << view->errors();
            return nullptr;
        }
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        return view;
    }

    // Needs a loaded root object. Gives null when the property is missing or holds another type.
    static StatusScreenModel *modelOf(QQuickView *view)
    {
        return qvariant_cast<StatusScreenModel *>(view->rootObject()->property("screenModel"));
    }

    // Returns the window's picture as RGB32 for the helpers above, and leaves a PNG under the
    // given name in the output directory for people to look at.
    static QImage grab(QQuickView *view, const QString &name)
    {
        QImage image = view->grabWindow().convertToFormat(QImage::Format_RGB32);
        image.save(QDir(outputDir()).filePath(name + QStringLiteral(".png")));
        return image;
    }

    static void clickItem(QQuickView *view, QQuickItem *item)
    {
        // The centre is mapped to the scene, whose coordinates are those of the window that
        // receives the click.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view, Qt::LeftButton, {}, centre.toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Sends the standard paths to test locations, away from the settings and data of the user
        // who runs the tests.
        QStandardPaths::setTestModeEnabled(true);
        // The graphics API can be chosen only before the first Quick window is created, hence here
        // and not in show().
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

        QVERIFY(m_assets.isValid());
        QVERIFY(QDir(m_assets.path()).mkpath(QStringLiteral("assets/images")));
        // One solid colour that the views do not use elsewhere on the page, so the logo can be
        // found in a picture by colour alone.
        QVERIFY(QImage::fromData(solidPng(kBrandingOrange, QSize(200, 50)), "PNG")
                    .save(m_assets.filePath(QStringLiteral("assets/images/brand.png"))));
        const QString config = m_assets.filePath(QStringLiteral("config.json"));
        QVERIFY(writeFile(config, R"({
            "brandingImage": "assets/images/brand.png",
            "productionLable": "Production",
            "connectScreenTitle": "Connect your display",
            "connectScreenSubtitle": "Type the code below into the portal to pair",
            "copySuccess": "Code copied",
            "noRegistryMessage": "Waiting for a registration from the server"
        })"));
        // An empty optional is the success case; a value would fail the comparison and stop the
        // run here.
        QCOMPARE(AppConfig::load(config), std::nullopt);
        // The configuration names the branding image by a relative path, which is looked up below
        // this directory.
        ScreenBuilder::setAssetsRootForTests(m_assets.path());

        m_server = std::make_unique<FakeManagementServer>();
        QVERIFY(m_server->listen());
        const FakeHeaders png{{"Content-Type", "image/png"}};
        m_server->setRoute("GET", QStringLiteral("/qr/code.png"),
                           FakeResponse{200, solidPng(kQrGreen, {120, 120}), png});
        // The same picture as code.png, answered late: the spinner test grabs its first image
        // before this answer has arrived.
        m_server->setRoute("GET", QStringLiteral("/qr/slow.png"),
                           FakeResponse{200, solidPng(kQrGreen, {120, 120}), png, 1500});
    }

    void cleanupTestCase()
    {
        // Asset root and configuration are static state that would otherwise outlast this class.
        ScreenBuilder::setAssetsRootForTests({});
        AppConfig::resetForTests();
        m_server.reset();
    }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.startDayFile();
        // The writer is static, so one left behind by another test would catch this test's copies.
        StatusScreenModel::setClipboardWriterForTests({});
        // The server is shared, and the 404 test expects exactly one request in the log.
        m_server->clearLog();
    }

    void cleanup()
    {
        // Runs after a failed test too, so a replaced writer does not leak even when a check
        // returns early.
        StatusScreenModel::setClipboardWriterForTests({});
        m_world.tearDown();
    }

    // The expected sizes are worked out by hand from the view size, so a changed factor in the
    // model shows up as a failed row.
    void layoutFollowsTheViewSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QVariant>("registryId");
        QTest::addColumn<bool>("withQr");
        QTest::addColumn<qreal>("textSize"); // title, or the message of the screens without one
        QTest::addColumn<qreal>("qrSide");   // 0: no QR image
        QTest::addColumn<QString>("picture");

        // Both sizes have the same two sides swapped, so a formula that uses the wrong side gives
        // a wrong number in one of them.
        const QSize landscape(1920, 1080);
        const QSize portrait(1080, 1920);
        // Connect: a = 0.7 H landscape, W portrait.
        QTest::newRow("connect landscape: 0.045 x 0.7 H title, 0.22 H QR")
            << "connect" << landscape << QVariant(kCode) << true << 34.02 << 237.6 << "status-connect-1920x1080";
        // Here a = W = 1080: the title is 0.045 x 1080 = 48.6 and the QR side 0.5 x 1080 = 540.
        QTest::newRow("connect portrait: 0.045 W title, 0.5 W QR")
            << "connect" << portrait << QVariant(kCode) << true << 48.6 << 540.0 << "status-connect-1080x1920";
        // Not linked: a = 0.7 H landscape, 0.9 W portrait.
        QTest::newRow("not linked landscape")
            << "notLinked" << landscape << QVariant(kCode) << true << 30.24 << 237.6 << "status-notLinked-1920x1080";
        // Here a = 0.9 x 1080 = 972: the title is 0.04 x 972 = 38.88, while the QR side is taken
        // from the full width, 0.4 x 1080 = 432.
        QTest::newRow("not linked portrait: 0.4 W QR")
            << "notLinked" << portrait << QVariant(kCode) << true << 38.88 << 432.0 << "status-notLinked-1080x1920";
        // An invalid QVariant stands for a missing registration id, which is different from an
        // empty text.
        QTest::newRow("not linked without id or QR address shows neither pill nor image")
            << "notLinked" << landscape << QVariant() << false << 30.24 << 0.0 << "status-notLinked-bare-1920x1080";
        // The message size is 0.03 x a, with a = 0.7 x 1080 = 756, which gives 22.68.
        QTest::newRow("no registry id landscape")
            << "noRegistryId" << landscape << QVariant() << false << 22.68 << 0.0 << "status-noRegistryId-1920x1080";
        // This screen uses the full width in portrait: 0.03 x 1080 = 32.4.
        QTest::newRow("no registry id portrait")
            << "noRegistryId" << portrait << QVariant() << false << 32.4 << 0.0 << "status-noRegistryId-1080x1920";
        QTest::newRow("health error landscape")
            << "healthError" << landscape << QVariant() << false << 30.24 << 0.0 << "status-healthError-1920x1080";
        // This one uses 0.9 W as the not-linked screen does: 0.04 x 972 = 38.88.
        QTest::newRow("health error portrait")
            << "healthError" << portrait << QVariant() << false << 38.88 << 0.0 << "status-healthError-1080x1920";
    }
    // Checks the model's numbers first, then measures the same layout in the picture from the
    // frame inwards: logo, version, title, pill, QR image, spinner. Later steps use the boxes
    // found earlier as their limits.
    void layoutFollowsTheViewSize()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        QFETCH(QVariant, registryId);
        QFETCH(bool, withQr);
        QFETCH(qreal, textSize);
        QFETCH(qreal, qrSide);
        QFETCH(QString, picture);

        auto view = show(size, kind, registryId, withQr ? qrUrl(QStringLiteral("/qr/code.png")) : QString());
        QVERIFY(view);
        StatusScreenModel *model = modelOf(view.get());
        QVERIFY(model);
        const bool hasTitle = kind == QLatin1String("connect") || kind == QLatin1String("notLinked");
        QCOMPARE(model->portrait(), size.height() > size.width());
        // qFuzzyCompare allows for floating-point rounding such as that in 0.045 x 0.7 x 1080; an
        // exact comparison could fail on the last digit.
        QVERIFY(qFuzzyCompare(hasTitle ? model->titleSize() : model->messageSize(), textSize));
        QCOMPARE(model->showQr(), withQr);
        if (withQr) {
            // Compared only when a QR image is expected: qFuzzyCompare is relative and is of no
            // use against the 0 of the other rows.
            QVERIFY(qFuzzyCompare(model->qrSide(), qrSide));
            QQuickItem *qr = findItem(view->rootObject(), QStringLiteral("qrImage"));
            QVERIFY(qr);
            // The image arrives over the network, so the picture must not be taken before it is
            // ready.
            QTRY_COMPARE(qr->property("status").toInt(), 1); // Image.Ready
        }
        const QImage image = grab(view.get(), picture);
        QCOMPARE(image.size(), size);
        const int w = size.width();
        const int h = size.height();

        // A white page.
        for (const QPoint p : {QPoint(3, 3), QPoint(w - 4, 3), QPoint(3, h / 2), QPoint(w - 4, h / 2)})
            QVERIFY2(isWhite(image.pixel(p)), qPrintable(QStringLiteral("not white at %1,%2").arg(p.x()).arg(p.y())));

        // Frame: the logo above the version label, both centred at the bottom.
        const qreal brandingHeight = model->portrait() ? 0.05 * w : 0.035 * h;
        // A run of 10 pixels is enough for the logo, which is some 150 pixels wide in landscape:
        // 37.8 high at the 4 to 1 shape of the served image.
        const QRect logo = boxOfColour(image, kBrandingOrange, 10, 8);
        QVERIFY(!logo.isEmpty());
        QVERIFY2(qAbs(logo.height() - brandingHeight) <= 2, qPrintable(QString::number(logo.height())));
        QVERIFY(qAbs(logo.center().x() - w / 2) <= 2);
        // For 1920 x 1080 this is 21.6, so the ink may be 10.8 to 25.9 pixels high and must end
        // within 43.2 of the lower edge.
        const qreal versionSize = model->portrait() ? 0.025 * w : 0.02 * h;
        const QRect version = boundingBox(image, QRect(0, logo.bottom() + 1, w, h - logo.bottom() - 1),
                                          [](QRgb p) { return !isWhite(p); });
        QVERIFY(!version.isEmpty());
        QVERIFY2(version.height() >= 0.5 * versionSize && version.height() <= 1.2 * versionSize,
                 qPrintable(QString::number(version.height())));
        QVERIFY2(h - version.bottom() <= 2 * versionSize, qPrintable(QString::number(h - version.bottom())));
        QVERIFY(qAbs(version.center().x() - w / 2) <= 0.01 * w);
        QVERIFY(!boundingBox(image, version, [](QRgb p) { return near(p, kVersionGrey, 12); }).isEmpty());
        QVERIFY(boundingBox(image, version, [](QRgb p) { return qGray(p) < 0x70; }).isEmpty()); // grey, not black

        // The title (or the message) is the first line of ink on the page.
        const QRect title = firstInkBand(image, 0, logo.top());
        QVERIFY(!title.isEmpty());
        // Ink is not as high as the font size: it depends on which letters reach above and below
        // the line. Hence a range and not one value.
        QVERIFY2(title.height() >= 0.7 * textSize && title.height() <= 1.25 * textSize,
                 qPrintable(QStringLiteral("ink %1 for size %2").arg(title.height()).arg(textSize)));
        QVERIFY(qAbs(title.center().x() - w / 2) <= 0.01 * w);
        const bool topAligned = kind == QLatin1String("notLinked") || kind == QLatin1String("healthError");
        // At a height of 1080 the ink has to start between 129.6 and 129.6 plus half the text
        // size; the half leaves room for the gap above the letters inside their line.
        if (topAligned) {
            // 0.12 H of space, then the first line's box.
            QVERIFY2(title.top() >= 0.12 * h && title.top() <= 0.12 * h + 0.5 * textSize,
                     qPrintable(QString::number(title.top())));
        }

        // The pill: present exactly when the screen has a code, 2 x the code size high, centred.
        const QRect pill = boxOfColour(image, kPillGrey, 20);
        if (registryId.isValid()) {
            const qreal codeSize = model->codeSize();
            // The code is 0.035 of the same base as the title. Connect in landscape gives 0.035 x
            // 756 = 26.46 and so a pill 52.92 high; not linked in portrait gives 0.035 x 972 =
            // 34.02.
            QVERIFY(qFuzzyCompare(codeSize, 0.035 * (model->portrait() ? (kind == "connect" ? w : 0.9 * w) : 0.7 * h)));
            QVERIFY(!pill.isEmpty());
            QVERIFY2(qAbs(pill.height() - 2 * codeSize) <= 2, qPrintable(QString::number(pill.height())));
            QVERIFY(qAbs(pill.center().x() - w / 2) <= 2);
            QVERIFY(pill.top() > title.bottom());
            QVERIFY(!boundingBox(image, pill, [](QRgb p) { return qGray(p) < 0x40; }).isEmpty()); // the code
        } else {
            QVERIFY2(pill.isEmpty(), "a pill without a registration id");
        }

        // The QR image: a square of the given side below the pill.
        const QRect qr = boxOfColour(image, kQrGreen, 20, 8);
        // The green is served by the test alone, so in the rows without an address any box of it
        // would mean that an image was shown.
        if (qrSide > 0) {
            QVERIFY(!qr.isEmpty());
            QVERIFY2(qAbs(qr.width() - qrSide) <= 2 && qAbs(qr.height() - qrSide) <= 2,
                     qPrintable(QStringLiteral("%1x%2").arg(qr.width()).arg(qr.height())));
            QVERIFY(qAbs(qr.center().x() - w / 2) <= 2);
            QVERIFY(qr.top() > pill.bottom());
            QVERIFY(qr.bottom() < logo.top());
        } else {
            QVERIFY(qr.isEmpty());
        }

        // The spinner below the message of the two screens without a title.
        if (!hasTitle) {
            // Looks strictly between the message and the logo, with a wide tolerance for the
            // blended pixels at the edge of the stroke.
            const QRect spinner = boundingBox(image, QRect(0, title.bottom() + 1, w, logo.top() - title.bottom() - 1),
                                              [](QRgb p) { return near(p, kSpinnerBlue, 40); });
            QVERIFY(!spinner.isEmpty());
            // The limits are loose because the spinner may be caught with just part of its circle
            // drawn: its box can then be narrower than progressSize and lie to one side.
            QVERIFY(spinner.width() <= model->progressSize() + 2);
            QVERIFY(qAbs(spinner.center().x() - w / 2) <= model->progressSize() / 2 + 2);
        }
    }

    // Keeps one view and one model through a change of size and then of kind, to show that both
    // are followed without loading the screen again.
    void resizeAndStateChangesRebuildTheScreen()
    {
        auto view = show({1920, 1080}, QStringLiteral("connect"), kCode, QString());
        QVERIFY(view);
        StatusScreenModel *model = modelOf(view.get());
        QVERIFY(qFuzzyCompare(model->titleSize(), 34.02));
        QVERIFY(findItem(view->rootObject(), QStringLiteral("connectScreen")));
        view->resize(1080, 1920);
        // The resize reaches the model through the event loop, so the test waits here before it
        // compares the sizes.
        QTRY_VERIFY(model->portrait());
        QVERIFY(qFuzzyCompare(model->titleSize(), 48.6));
        // The side is calculated although this view was opened without a QR address.
        QVERIFY(qFuzzyCompare(model->qrSide(), 540.0));

        // The main screen moves the same item on to another state.
        view->rootObject()->setProperty("kind", QStringLiteral("healthError"));
        QTRY_VERIFY(findItem(view->rootObject(), QStringLiteral("healthErrorScreen")));
        // The old screen has to be gone and not just covered by the new one.
        QVERIFY(!findItem(view->rootObject(), QStringLiteral("connectScreen")));
        QCOMPARE(model->message(), QString::fromUtf8(ScreenBuilder::kHealthErrorText));
        QVERIFY(qFuzzyCompare(model->messageSize(), 0.04 * 0.9 * 1080));
        QVERIFY(m_world.logText().contains(
            QStringLiteral("🔍 Building state wrapper for tenant: Ombrel, version: 1.1.76(76), level: 3")));
    }

    void qrShowsSpinnerWhileLoadingThenTheImage()
    {
        auto view = show({1920, 1080}, QStringLiteral("connect"), kCode, qrUrl(QStringLiteral("/qr/slow.png")));
        QVERIFY(view);
        QQuickItem *box = findItem(view->rootObject(), QStringLiteral("qrBox"));
        QQuickItem *qr = findItem(view->rootObject(), QStringLiteral("qrImage"));
        QVERIFY(box && qr);
        // Checked straight after the view opens, while the slow answer is still outstanding; the
        // first picture depends on it.
        QCOMPARE(qr->property("status").toInt(), 2); // Image.Loading
        // Rounded outwards to whole pixels, so that the edge of the box is searched as well.
        const QRect area = box->mapRectToScene(QRectF(0, 0, box->width(), box->height())).toAlignedRect();

        QImage image = grab(view.get(), QStringLiteral("status-connect-qr-loading"));
        QVERIFY(!boundingBox(image, area, [](QRgb p) { return near(p, kSpinnerBlue, 40); }).isEmpty());
        QVERIFY(boundingBox(image, area, [](QRgb p) { return near(p, kQrGreen, 8); }).isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(qr->property("status").toInt(), 1, 5000);
        image = grab(view.get(), QStringLiteral("status-connect-qr-loaded"));
        // After loading, the two colours change places: the spinner must be gone and the green
        // there.
        QVERIFY(boundingBox(image, area, [](QRgb p) { return near(p, kSpinnerBlue, 40); }).isEmpty());
        QVERIFY(!boundingBox(image, area, [](QRgb p) { return near(p, kQrGreen, 8); }).isEmpty());
    }

    // Two ways to fail: a refused address is turned down before any load is tried, the other one
    // is requested and fails. Both have to end in the same icon.
    void qrThatCannotBeLoadedShowsRedErrorIcon_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("picture");
        // A leading slash marks a path on the fake server, whose full address is known only at run
        // time.
        QTest::newRow("the server answers 404") << "/qr/missing.png" << false << "status-connect-qr-404";
        // Replaced in the test by the address of the branding image. That file exists, so the
        // refusal cannot be due to a missing file.
        QTest::newRow("a local file is never read") << "file-url" << true << "status-connect-qr-file";
        // This resource exists too: it is the screen that show() itself loads.
        QTest::newRow("an application resource is never read")
            << "qrc:/Vitrana/Render/StatusScreen.qml" << true << "status-connect-qr-qrc";
        QTest::newRow("ftp is not loaded") << "ftp://127.0.0.1/qr.png" << true << "status-connect-qr-ftp";
        QTest::newRow("text that is no address") << "not an address" << true << "status-connect-qr-garbage";
    }
    void qrThatCannotBeLoadedShowsRedErrorIcon()
    {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        QFETCH(QString, picture);
        if (address.startsWith(QLatin1Char('/')))
            address = qrUrl(address);
        else if (address == QLatin1String("file-url"))
            address = QUrl::fromLocalFile(m_assets.filePath(QStringLiteral("assets/images/brand.png"))).toString();

        auto view = show({1920, 1080}, QStringLiteral("connect"), kCode, address);
        QVERIFY(view);
        StatusScreenModel *model = modelOf(view.get());
        QQuickItem *box = findItem(view->rootObject(), QStringLiteral("qrBox"));
        QQuickItem *qr = findItem(view->rootObject(), QStringLiteral("qrImage"));
        QVERIFY(box && qr);
        QCOMPARE(model->qrRefused(), refused);
        if (refused) {
            QCOMPARE(qr->property("status").toInt(), 0); // Image.Null: nothing was loaded
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(qr->property("status").toInt(), 3, 5000); // Image.Error
            // The load went to the server once and was not repeated after the 404.
            QCOMPARE(m_server->requests(QStringLiteral("/qr/missing.png")).size(), 1);
        }

        const QImage image = grab(view.get(), picture);
        const QRect area = box->mapRectToScene(QRectF(0, 0, box->width(), box->height())).toAlignedRect();
        const QRect icon = boundingBox(image, area, [](QRgb p) { return near(p, kErrorRed, 12); });
        QVERIFY(!icon.isEmpty());
        QVERIFY2(qAbs(icon.width() - model->qrIndicatorSize()) <= 2, qPrintable(QString::number(icon.width())));
        // The icon is measured against the QR box and not the window, so it has to sit in the
        // middle of the place kept for the image.
        QVERIFY(qAbs(icon.center().x() - area.center().x()) <= 2);
        QVERIFY(qAbs(icon.center().y() - area.center().y()) <= 2);
        // Nothing of the logo's colour got in: the local file was not shown.
        QVERIFY(boundingBox(image, area, [](QRgb p) { return near(p, kBrandingOrange, 8); }).isEmpty());
        // The spinner has to go as well, or a failed load would look as if it were still running.
        QVERIFY(boundingBox(image, area, [](QRgb p) { return near(p, kSpinnerBlue, 40); }).isEmpty());
    }

    void tapCopiesTheCodeAndShowsToast_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("leftToRight");
        QTest::newRow("connect screen") << "connect" << false;
        QTest::newRow("not-linked screen holds its toast left to right") << "notLinked" << true;
    }
    void tapCopiesTheCodeAndShowsToast()
    {
        QFETCH(QString, kind);
        QFETCH(bool, leftToRight);
        // Emptied first, so that the code found after the click can only come from this tap.
        QGuiApplication::clipboard()->clear();
        auto view = show({1920, 1080}, kind, kCode, QString());
        QVERIFY(view);
        StatusScreenModel *model = modelOf(view.get());
        QQuickItem *pill = findItem(view->rootObject(), QStringLiteral("pairingPill"));
        QQuickItem *toast = findItem(view->rootObject(), QStringLiteral("toast"));
        QVERIFY(pill && toast);
        QVERIFY(!toast->isVisible());

        clickItem(view.get(), pill);
        QCOMPARE(QGuiApplication::clipboard()->text(), kCode);
        QVERIFY(model->toastVisible());
        QCOMPARE(model->toastText(), QStringLiteral("Code copied"));
        QCOMPARE(model->toastLeftToRight(), leftToRight);
        QVERIFY(toast->isVisible());
        const QImage image = grab(view.get(), QStringLiteral("status-%1-toast").arg(kind));
        // The dark box needs a run of 20 pixels, which keeps the thin strokes of dark text on the
        // page out of the result.
        const QRect box = boxOfColour(image, kToastDark, 20);
        const QRect logo = boxOfColour(image, kBrandingOrange, 10, 8);
        QVERIFY(!box.isEmpty() && !logo.isEmpty());
        QVERIFY(box.bottom() < logo.top() && box.bottom() > 0.8 * image.height()); // floats just above the logo
        QVERIFY(qAbs(box.center().x() - image.width() / 2) <= 2);
        QVERIFY(!boundingBox(image, box, [](QRgb p) { return isWhite(p); }).isEmpty()); // its text

        // One millisecond before the end the toast must still be there, and the next one must
        // remove it, which pins the duration exactly.
        m_world.clock->advance(StatusScreenModel::kSuccessToastMs - 1);
        QVERIFY(toast->isVisible());
        m_world.clock->advance(1);
        QVERIFY(!toast->isVisible());

        const QString log = m_world.logText();
        const QStringList lines = {
            QStringLiteral("👉 Tap detected, level: 3"), QStringLiteral("👉 registryId value: ABC-123, level: 3"),
            QStringLiteral("📣 Showing success snackbar, level: 3"), QStringLiteral("🏁 onTap finished, level: 3")};
        // Each search starts where the line before was found, so the four lines have to appear in
        // this order; other lines may stand between them.
        qsizetype at = 0;
        for (const QString &line : lines) {
            const qsizetype found = log.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(line));
            at = found;
        }
    }

    // Both screens behave alike here and differ in the level they log, which the second column
    // holds.
    void copyAfterTheScreenLeftShowsNoToast_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("level");
        QTest::newRow("connect screen logs at level 2") << "connect" << 2;
        QTest::newRow("not-linked screen logs at level 3") << "notLinked" << 3;
    }
    void copyAfterTheScreenLeftShowsNoToast()
    {
        QFETCH(QString, kind);
        QFETCH(int, level);
        QGuiApplication::clipboard()->clear();
        auto view = show({1920, 1080}, kind, kCode, QString());
        QVERIFY(view);
        StatusScreenModel *model = modelOf(view.get());
        // The main screen hides the status screen as content replaces it.
        view->rootObject()->setVisible(false);
        // Hiding the root item is what makes the model count as no longer mounted.
        QVERIFY(!model->mounted());
        // Called directly because a hidden pill cannot be tapped; this stands for a copy that ends
        // after the screen has gone.
        model->copyCode();
        // The copy itself still takes place; what is left out is the toast and its log line.
        QCOMPARE(QGuiApplication::clipboard()->text(), kCode);
        QVERIFY(!model->toastVisible());
        const QString log = m_world.logText();
        QVERIFY(log.contains(QStringLiteral("⚠️ Context is not mounted anymore, level: %1").arg(level)));
        QVERIFY(!log.contains(QStringLiteral("📣 Showing success snackbar")));
    }

    void clipboardFailureShowsFailedToCopyForFourSeconds()
    {
        // The writer returns an error text, and an empty optional would mean success. This one
        // fails without touching the real clipboard.
        StatusScreenModel::setClipboardWriterForTests(
            [](const QString &) { return std::optional<QString>(QStringLiteral("clipboard is locked")); });
        auto view = show({1080, 1920}, QStringLiteral("connect"), kCode, QString());
        QVERIFY(view);
        StatusScreenModel *model = modelOf(view.get());
        clickItem(view.get(), findItem(view->rootObject(), QStringLiteral("pairingPill")));
        QVERIFY(model->toastVisible());
        QCOMPARE(model->toastText(), QStringLiteral("Failed to copy"));
        // Taken for the PNG alone; the checks below go through the model.
        grab(view.get(), QStringLiteral("status-connect-copy-failed-1080x1920"));
        // Failure has a duration of its own, kFailureToastMs, tested from both sides like the
        // success toast.
        m_world.clock->advance(StatusScreenModel::kFailureToastMs - 1);
        QVERIFY(model->toastVisible());
        m_world.clock->advance(1);
        QVERIFY(!model->toastVisible());
        const QString log = m_world.logText();
        QVERIFY(log.contains(QStringLiteral("❌ Clipboard ERROR: clipboard is locked, level: 1")));
        QVERIFY(log.contains(QStringLiteral("📣 Showing failure snackbar, level: 3")));
    }
};

QTEST_MAIN(TestStatusScreens)
#include "tst_statusscreens.moc"
