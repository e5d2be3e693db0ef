// The board's background builder: the same theme path keeps its view (and a video its player) with
// the new location swapped in; another path or kind makes a new view and lets the old one go.
#include <QtTest>

#include <memory>

#include "base/clock.h"
#include "catalogue/catalogbackgroundbuilder.h"
#include "catalogue/catalogbackgroundimage.h"
#include "catalogue/catalogbackgroundvideo.h"
#include "fakes/fakeplayerengine.h"
#include "fakes/testsupport.h"

using namespace catalog;

class TestCatalogBackgroundBuilder : public QObject {
    Q_OBJECT

    TestWorld m_world;
    int m_players = 0;

    CatalogBackgroundServices services()
    {
        CatalogBackgroundServices s;
        s.clock = m_world.clock.get();
        s.settings = m_world.settings.get();
        s.cacheFolder = [] { return std::optional<QString>(); };
        s.followApplicationState = false;
        s.playerFactory = [this](QObject *owner) {
            ++m_players;
            return VideoPlayerSurface{new FakePlayerEngine(owner), nullptr};
        };
        return s;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_world.setUp());
        m_players = 0;
    }
    void cleanup() { m_world.tearDown(); }

    void keyedByTheThemePath()
    {
        QCOMPARE(CatalogBackgroundBuilder::key("/media/loop.mp4"), "catalog_bg_/media/loop.mp4");
    }

    void anUnchangedVideoKeepsItsPlayer()
    {
        CatalogBackgroundBuilder builder(services());
        const CatalogBackgroundView first = builder.build("http://127.0.0.1:9/media/loop.mp4", "/media/loop.mp4", true);
        QCOMPARE(first.component, CatalogBackgroundVideo::component());
        auto *video = qobject_cast<CatalogBackgroundVideo *>(first.controller);
        QVERIFY(video);
        auto *engine = static_cast<FakePlayerEngine *>(video->engine());
        // Rebuilt with the same location, then with the cached copy's: one view, one player.
        QCOMPARE(builder.build("http://127.0.0.1:9/media/loop.mp4", "/media/loop.mp4", true).controller, video);
        QCOMPARE(engine->calls.filter("open ").size(), 1);
        QCOMPARE(builder.build("http://127.0.0.1:9/cached/loop.mp4", "/media/loop.mp4", true).controller, video);
        QCOMPARE(engine->source, "http://127.0.0.1:9/cached/loop.mp4");
        QCOMPARE(m_players, 1);
    }

    void anotherPathOrKindMakesANewView_data()
    {
        QTest::addColumn<QString>("themePath");
        QTest::addColumn<bool>("isVideo");
        QTest::newRow("another path") << "/media/other.mp4" << true;
        QTest::newRow("the same path as a picture") << "/media/loop.mp4" << false;
    }
    void anotherPathOrKindMakesANewView()
    {
        QFETCH(QString, themePath);
        QFETCH(bool, isVideo);
        CatalogBackgroundBuilder builder(services());
        QPointer<QObject> old = builder.build("http://127.0.0.1:9/media/loop.mp4", "/media/loop.mp4", true).controller;
        const CatalogBackgroundView next = builder.build("http://127.0.0.1:9/x", themePath, isVideo);
        QVERIFY(next.controller != old.data());
        QCOMPARE(next.component, isVideo ? CatalogBackgroundVideo::component() : CatalogBackgroundImage::component());
        QCOMPARE(qobject_cast<CatalogBackgroundVideo *>(next.controller) != nullptr, isVideo);
        // The old view goes once the board has taken its item down.
        QVERIFY(old);
        QTRY_VERIFY(!old);
        // A picture's download ends (refused: nothing listens there) before the test does.
        if (auto *image = qobject_cast<CatalogBackgroundImage *>(next.controller))
            QTRY_COMPARE(image->status(), CatalogBackgroundImage::Status::failed);
    }
};

QTEST_GUILESS_MAIN(TestCatalogBackgroundBuilder)
#include "tst_catalogbackgroundbuilder.moc"
