#include <QtTest>

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

#include "base/clock.h"
#include "fakes/testsupport.h"
#include "media/audioplayerwidget.h"
#include "media/mpvplayerengine.h"

Q_IMPORT_QML_PLUGIN(Vitrana_MediaPlugin)

namespace {

const QSize kView(400, 200);

bool isBlack(QRgb p)
{
    return qRed(p) < 12 && qGreen(p) < 12 && qBlue(p) < 12;
}
bool isWhite(QRgb p)
{
    return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
}
bool isGreen(QRgb p)
{
    return qRed(p) < 20 && qGreen(p) > 110 && qBlue(p) < 20;
}

// Bounding box of the pixels that pass.
QRect boxOf(const QImage &image, bool (*test)(QRgb))
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// The audio view drawn offscreen (splash on black, the progress ring), and real playback on mpv.
class TestAudioPlayerView : public QObject {
    Q_OBJECT

    TestWorld m_world;
    QHttpServer m_http;
    quint16 m_port = 0;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<AudioPlayerWidget> m_widget;
    QPointer<QQuickItem> m_item;

    AudioPlayerServices services()
    {
        AudioPlayerServices s;
        s.settings = m_world.settings.get();
        s.identity = m_world.ids.get();
        s.followApplicationState = false;
        return s;
    }

    bool show(AudioPlayerParams p, AudioPlayerServices s)
    {
        m_widget = std::make_unique<AudioPlayerWidget>(std::move(p), s);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get(), AudioPlayerWidget::component());
        m_window = std::make_unique<QQuickWindow>();
        m_window->setColor(Qt::magenta); // the view must cover it
        m_window->resize(kView);
        m_item = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(m_widget.get())}}));
        if (!m_item) {
            qWarning() << component.errorString();
            return false;
        }
        m_item->setParentItem(m_window->contentItem());
        m_item->setSize(kView);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    QImage grab() { return m_window->grabWindow().convertToFormat(QImage::Format_RGB32); }

    AudioPlayerParams params(const QString &url)
    {
        AudioPlayerParams p;
        p.fullUrl = url;
        p.name = QStringLiteral("Tone");
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        const QByteArray png = solidPng(QColor(0, 128, 0), QSize(100, 100));
        m_http.route(QStringLiteral("/splash.png"),
                     [png] { return QHttpServerResponse(QByteArrayLiteral("image/png"), png); });
        m_port = m_http.listen(QHostAddress::LocalHost);
        QVERIFY(m_port != 0);
    }

    void init()
    {
        QVERIFY(m_world.setUp());
        m_world.openStores();
    }

    void cleanup()
    {
        delete m_item.data();
        m_window.reset();
        m_engine.reset();
        m_widget.reset();
        m_world.tearDown();
    }

    void showsTheSplashOrTheProgressRingOnBlack_data()
    {
        QTest::addColumn<QString>("splashPath");
        QTest::addColumn<bool>("splash");
        QTest::newRow("splash fitted in the middle") << "/splash.png" << true;
        QTest::newRow("no splash known: the ring") << "" << false;
        QTest::newRow("splash that fails to load: the ring") << "/missing.png" << false;
    }
    void showsTheSplashOrTheProgressRingOnBlack()
    {
        QFETCH(QString, splashPath);
        QFETCH(bool, splash);
        m_world.saveServer(m_port);
        if (!splashPath.isEmpty())
            m_world.ids->save_SplashScreenFilePath(splashPath);
        // Nothing plays: the view is what is under test here.
        AudioPlayerParams p = params(m_world.path(QStringLiteral("none.mp3")));
        QVERIFY(show(p, services()));
        QTRY_VERIFY_WITH_TIMEOUT(m_widget->ready(), 10000);

        const QImage shot = grab();
        for (const QPoint corner : {QPoint(2, 2), QPoint(397, 2), QPoint(2, 197), QPoint(397, 197)})
            QVERIFY2(isBlack(shot.pixel(corner)), qPrintable(QColor(shot.pixel(corner)).name()));
        if (splash) {
            // A square image fitted in 400 x 200: 200 x 200 in the middle.
            QCOMPARE(boxOf(shot, isGreen), QRect(100, 0, 200, 200));
            QVERIFY(boxOf(shot, isWhite).isNull());
        } else {
            const QRect ring = boxOf(shot, isWhite);
            QVERIFY2(qAbs(ring.center().x() - 200) <= 3 && qAbs(ring.center().y() - 100) <= 3,
                     qPrintable(QStringLiteral("ring at %1,%2").arg(ring.center().x()).arg(ring.center().y())));
            QVERIFY2(ring.width() >= 40 && ring.width() <= 50, qPrintable(QString::number(ring.width())));
        }
    }

    void loopsTheLimitOnTheRealPlayer()
    {
        const QString tone = m_world.path(QStringLiteral("tone.mp3"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=440:duration=2"), tone});
        QVERIFY(ffmpeg.waitForFinished(30000));
        QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());

        m_world.startDayFile();
        SystemClock clock;
        AudioPlayerServices s = services();
        s.clock = &clock;
        // This machine has no sound device; mpv's failed try at one would count as an error.
        s.engineFactory = [](QObject *parent) {
            auto *engine = new MpvPlayerEngine(MpvPlayerEngine::Output::Headless, parent);
            engine->setProperty(QStringLiteral("ao"), QStringLiteral("null"));
            return engine;
        };
        AudioPlayerParams p = params(tone);
        p.loopLimit = 2;
        QVERIFY(show(p, s));
        const QString done = QStringLiteral("⏹️ Audio playback completed (no more loops)");
        QString log;
        const bool finished = QTest::qWaitFor([&] { return (log = m_world.logText()).contains(done); }, 15000);
        QVERIFY2(finished, qPrintable(log.right(1500)));
        QCOMPARE(log.count(QStringLiteral("🔄 Looping audio (loop #")), 1);
        QVERIFY(!log.contains(QStringLiteral("❌ Error loading audio")));
        QVERIFY(!m_widget->isPlaying());
    }
};

QTEST_MAIN(TestAudioPlayerView)
#include "tst_audioplayerview.moc"
