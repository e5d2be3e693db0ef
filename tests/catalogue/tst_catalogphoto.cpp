// The product picture frame: a picture from a loopback server covers a circle or a rounded
// square inside its border; a missing picture, an unreadable one and any address other than http
// or https leave the fill and the border.
#include <QtTest>

#include <QHttpServer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "base/qmlmodule.h"
#include "catalogue/catalogmarkviews.h"
#include "fakes/testsupport.h"

PLAYER_IMPORT_QML_MODULE(Catalogue);

using namespace catalog;

namespace {

const QColor kBlue(0, 0, 0xFF);
const QColor kGreen(0, 0x80, 0);
const QColor kRed(0xFF, 0, 0);
const QColor kWhiteColour(0xFF, 0xFF, 0xFF);

} // namespace

class TestCatalogPhoto : public QObject {
    Q_OBJECT

    QHttpServer m_http;
    quint16 m_port = 0;
    int m_hits = 0;
    QQmlEngine m_engine;

    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }

private Q_SLOTS:
    void initTestCase()
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        // A wide picture: covering a square keeps its blue middle and cuts its red ends.
        QImage wide(300, 100, QImage::Format_RGB32);
        wide.fill(kRed);
        for (int y = 0; y < 100; ++y)
            for (int x = 100; x < 200; ++x)
                wide.setPixelColor(x, y, kBlue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        wide.save(&buffer, "PNG");
        m_http.route(QStringLiteral("/<arg>"), [this, png](const QString &name) {
            ++m_hits;
            if (name == u"wide.png")
                return QHttpServerResponse(QByteArrayLiteral("image/png"), png);
            if (name == u"junk.png")
                return QHttpServerResponse(QByteArrayLiteral("image/png"), QByteArrayLiteral("not a picture"));
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        });
        m_port = m_http.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
    }

    void frames_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("circle");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("requests");
        QTest::newRow("circle covered by the picture's middle") << url("/wide.png") << true << true << 1;
        QTest::newRow("rounded square") << url("/wide.png") << false << true << 1;
        QTest::newRow("not found: the fill") << url("/missing.png") << true << false << 1;
        QTest::newRow("unreadable: the fill") << url("/junk.png") << false << false << 1;
        QTest::newRow("a file is never opened")
            << QUrl::fromLocalFile(QFINDTESTDATA("tst_catalogphoto.cpp")).toString() << true << false << 0;
        QTest::newRow("no picture") << QString() << false << false << 0;
    }
    void frames()
    {
        QFETCH(QString, source);
        QFETCH(bool, circle);
        QFETCH(bool, loaded);
        QFETCH(int, requests);
        m_hits = 0;
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Vitrana.Catalogue\nRectangle { width: 120; height: 120; color: "
                          "'white'; CatalogPhoto { objectName: 'photo'; x: 10; y: 10 } }",
                          QUrl(QStringLiteral("qrc:/tst_catalogphoto.qml")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(root, qPrintable(component.errorString()));
        QQuickItem *photo = findItem(root.get(), u"photo"_qs);
        ThumbnailSpec spec;
        spec.image = networkImageUrl(source);
        // The view is handed exactly what the model allows; the item refuses a local file itself too.
        if (spec.image.isEmpty() && !source.isEmpty())
            spec.image = QUrl(source);
        spec.side = 100;
        spec.circle = circle;
        spec.radius = 20;
        spec.borderWidth = 4;
        spec.fill = 0xFF008000;
        spec.border = 0xFFFF0000;
        QSignalSpy failed(photo, SIGNAL(failed()));
        applyThumbnail(photo, spec);
        QQuickWindow window;
        window.resize(120, 120);
        root->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (loaded)
            QTRY_VERIFY(photo->property("loaded").toBool());
        else if (requests > 0 || !source.isEmpty())
            QTRY_VERIFY(failed.count() == 1);
        QCOMPARE(photo->property("loaded").toBool(), loaded);
        QCOMPARE(m_hits, requests);
        QTRY_VERIFY(colourNear(window.grabWindow().pixel(60, 60), loaded ? kBlue : kGreen, 30));
        const QImage image = window.grabWindow();
        // Cover keeps the middle third of the wide picture: no red end inside the frame.
        QVERIFY(colourNear(image.pixel(20, 60), loaded ? kBlue : kGreen, 40));
        // The border over the picture, inside the frame's edge.
        QVERIFY(colourNear(image.pixel(60, 11), kRed, 60));
        // Outside the rounded shape, the corner shows what lies behind.
        QVERIFY(colourNear(image.pixel(12, 12), kWhiteColour, 20));
        // A circle leaves more of the corner uncovered than a radius of 20.
        QCOMPARE(colourNear(image.pixel(20, 20), kWhiteColour, 20), circle);
    }
};

QTEST_MAIN(TestCatalogPhoto)
#include "tst_catalogphoto.moc"
