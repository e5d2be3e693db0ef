/*
 * Checks how long a playlist item is waited for before it is shown, and how the change to it looks
 * at a given progress. Some tests compare static functions with tables; others run the coroutines
 * of PlaylistReadiness and PlaylistTransition on a TestClock, which moves when a test advances it.
 * timeWait() does so in small steps, processing events in between, until the wait ends. host()
 * supplies the callbacks, and a test that needs others changes its copy before building the
 * PlaylistReadiness. init() gives each data row a new clock and a frame count of zero.
 */
#include <QtTest>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "schedule/playlistitem.h"
#include "schedule/playlistreadiness.h"
#include "schedule/playlisttransition.h"

namespace {

// Single quotes are replaced before parsing, so a fixture value cannot contain an apostrophe.
OrderedJson json(const char *text)
{
    return OrderedJson::parse(QByteArray(text).replace('\'', '"').toStdString());
}

PlaylistItem itemOf(const QByteArray &entry)
{
    return PlaylistItem::fromJson(json(entry.constData()), QStringLiteral("http"), QStringLiteral("127.0.0.1"),
                                  QStringLiteral("1"));
}

using Kind = ReadinessWait::Kind;
using T = PlaylistTransitionKind;

} // namespace

Q_DECLARE_METATYPE(ReadinessWait)
Q_DECLARE_METATYPE(PlaylistTransitionKind)
Q_DECLARE_METATYPE(TransitionLayer)

// Readiness waits and the transitions' parameters, on the test clock.
class TestPlaylistTransition : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    // Counts calls of the nextFrameEnd callback from host(); the video test uses it to prove that
    // three frames were awaited.
    int m_frames = 0;

    // The frame callback finishes at once, so waiting for frames takes no time on the test clock
    // and does not show up in measured durations. The image and document callbacks stay unset;
    // tests that need them assign their own.
    PlaylistReadiness::Host host()
    {
        PlaylistReadiness::Host h;
        h.nextFrameEnd = [this]() -> QCoro::Task<> {
            ++m_frames;
            co_return;
        };
        return h;
    }

    // Runs the wait; how long it took on the test clock, or -1 when it did not end within limitMs.
    qint64 timeWait(PlaylistReadiness &readiness, const PlaylistItem &item, const QString &path,
                    ReadySignal *firstFrame, ReadySignal *ready, qint64 completeAt = -1, qint64 limitMs = 10000)
    {
        // Set by the coroutine on its last steps. took is read from the clock inside the coroutine
        // too, so it marks the moment the wait ended and not the moment the loop below noticed.
        bool done = false;
        bool withinBound = false;
        const qint64 start = m_clock->monotonicMs();
        qint64 took = -1;
        const QPointer<ReadySignal> first = firstFrame, readySignal = ready;
        // A coroutine lambda reaches its captures through the closure object, so run has to be a
        // named local that lives while the coroutine is used; calling a temporary lambda would
        // leave it with dangling captures.
        auto run = [&]() -> QCoro::Task<> {
            withinBound = co_await readiness.waitUntilReadyBounded(item, path, first, readySignal);
            done = true;
            took = m_clock->monotonicMs() - start;
        };
        // The coroutine starts here and runs to its first suspension, before the clock has moved,
        // so start is also the beginning of the wait.
        auto task = run();
        // Steps of 10 ms set the resolution, which is why callers allow 20 ms of difference.
        // completeAt has to be a multiple of 10 to be hit, and -1 never matches because t starts
        // at 0. With 300 the signals complete after 30 advances, at 300 ms on the clock.
        for (qint64 t = 0; !done && t <= limitMs; t += 10) {
            if (t == completeAt) {
                if (firstFrame)
                    firstFrame->complete();
                if (ready)
                    ready->complete();
            }
            // Lets a wait woken by the signals continue at the current time. Without this the
            // clock would move first and the measured time would be a step too long.
            QCoreApplication::processEvents();
            if (!done)
                m_clock->advance(10);
            // Resumes whatever the advance made due before the next step moves the clock again.
            QCoreApplication::processEvents();
        }
        Q_UNUSED(withinBound);
        return took;
    }

private Q_SLOTS:
    void init()
    {
        m_clock = std::make_unique<TestClock>();
        m_frames = 0;
    }
    void cleanup() { m_clock.reset(); }

    void waitsByKind_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("path");
        QTest::addColumn<ReadinessWait>("wait");
        QTest::addColumn<qint64>("timeout");
        QTest::addColumn<bool>("platformView");
        // The path decides between network and local: the same entry gets 6000 ms with an http
        // address and 800 ms with a file path. The time-out is longer than the wait's own limit in
        // both cases, 8000 and 4000 ms.
        QTest::newRow("network video") << QByteArray("{'assignedObject': {'contentType': 'video/mp4'}}")
                                       << "http://h/a.mp4" << ReadinessWait{Kind::FirstFrame, 6000} << qint64(8000)
                                       << false;
        QTest::newRow("local video") << QByteArray("{'assignedObject': {'contentType': 'video/mp4'}}") << "/c/a.mp4"
                                     << ReadinessWait{Kind::FirstFrame, 800} << qint64(4000) << false;
        QTest::newRow("local HLS rendition named only by its path")
            << QByteArray("{'assignedObject': {}}") << "/c/hls/1/playlist.m3u8" << ReadinessWait{Kind::FirstFrame, 800}
            << qint64(4000) << false;
        // With no content type to go by, the item counts as an image; the row above has the same
        // entry and is a video because of its path.
        QTest::newRow("image") << QByteArray("{'assignedObject': {}}") << "http://h/a.png"
                               << ReadinessWait{Kind::Image, 3000} << qint64(4000) << false;
        // With no page images there is nothing to load, so a fixed delay stands in for the wait on
        // the first page.
        QTest::newRow("document without pages") << QByteArray("{'assignedObject': {'contentType': 'application/pdf'}}")
                                                << "" << ReadinessWait{Kind::Delay, 300} << qint64(4000) << false;
        QTest::newRow("document with pages")
            << QByteArray("{'assignedObject': {'contentType': 'application/pdf', 'pdfPageImagePaths': ['p.png']}}")
            << "" << ReadinessWait{Kind::DocumentPage, 3000} << qint64(4000) << false;
        QTest::newRow("audio") << QByteArray("{'assignedObject': {'contentType': 'audio/mpeg'}}") << "/c/a.mp3"
                               << ReadinessWait{Kind::None, 0} << qint64(4000) << false;
        QTest::newRow("nested playlist") << QByteArray("{'objectType': 'playlist'}") << ""
                                         << ReadinessWait{Kind::Delay, 250} << qint64(4000) << false;
        QTest::newRow("template") << QByteArray("{'objectType': 'template'}") << "" << ReadinessWait{Kind::NextFrame, 0}
                                  << qint64(4000) << false;
        QTest::newRow("web page") << QByteArray("{'objectType': 'web_page'}") << ""
                                  << ReadinessWait{Kind::ReadySignal, 3000} << qint64(4000) << true;
        QTest::newRow("html widget") << QByteArray("{'objectType': 'widget', 'assignedObject': {'type': 'html'}}") << ""
                                     << ReadinessWait{Kind::Delay, 700} << qint64(4000) << true;
        QTest::newRow("youtube widget") << QByteArray("{'objectType': 'widget', 'assignedObject': {'type': 'youtube'}}")
                                        << "" << ReadinessWait{Kind::ReadySignal, 1800} << qint64(4000) << true;
        // Being a native view and the kind of wait are separate matters: this widget is a native
        // view yet waits for a frame, while the weather widget is not one and still gets a delay.
        QTest::newRow("animated text widget")
            << QByteArray("{'objectType': 'widget', 'assignedObject': {'type': 'animatedtext'}}") << ""
            << ReadinessWait{Kind::NextFrame, 0} << qint64(4000) << true;
        QTest::newRow("weather widget") << QByteArray("{'objectType': 'widget', 'assignedObject': {'type': 'weather'}}")
                                        << "" << ReadinessWait{Kind::Delay, 500} << qint64(4000) << false;
        QTest::newRow("clock widget") << QByteArray("{'objectType': 'widget', 'assignedObject': {'type': 'clock'}}")
                                      << "" << ReadinessWait{Kind::NextFrame, 0} << qint64(4000) << false;
    }
    void waitsByKind()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, path);
        QFETCH(ReadinessWait, wait);
        QFETCH(qint64, timeout);
        QFETCH(bool, platformView);
        const PlaylistItem item = itemOf(entry);
        const ReadinessWait got = PlaylistReadiness::waitFor(item, path);
        QCOMPARE(int(got.kind), int(wait.kind));
        QCOMPARE(got.limitMs, wait.limitMs);
        QCOMPARE(PlaylistReadiness::readinessTimeoutMs(item, path), timeout);
        QCOMPARE(PlaylistReadiness::isPlatformViewItem(item), platformView);
    }

    // A video that never reports a frame waits its limit, 50 ms and three frames; one that reports
    // early starts at once after the settle.
    void videoWaitsForItsFirstFrame_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("completeAt");
        QTest::addColumn<qint64>("took");
        // The limit of 800 ms plus 50 ms of settling makes 850; the network row is 6000 + 50, and
        // a frame reported at 300 ms gives 300 + 50. The three frames add nothing because host()
        // answers at once.
        QTest::newRow("local, never") << "/c/a.mp4" << qint64(-1) << qint64(850);
        QTest::newRow("network, never") << "http://h/a.mp4" << qint64(-1) << qint64(6050);
        QTest::newRow("network, after 300 ms") << "http://h/a.mp4" << qint64(300) << qint64(350);
    }
    void videoWaitsForItsFirstFrame()
    {
        QFETCH(QString, path);
        QFETCH(qint64, completeAt);
        QFETCH(qint64, took);
        PlaylistReadiness readiness(host(), m_clock.get());
        ReadySignal firstFrame, ready;
        const PlaylistItem item = itemOf("{'assignedObject': {'contentType': 'video/mp4'}}");
        const qint64 ms = timeWait(readiness, item, path, &firstFrame, &ready, completeAt);
        QVERIFY2(qAbs(ms - took) <= 20, qPrintable(QString::number(ms)));
        // The frames are awaited in every row, whether the first frame was reported or the limit
        // ran out.
        QCOMPARE(m_frames, 3);
    }

    void youtubeWaitsForReadyAtMost1800ms_data()
    {
        QTest::addColumn<qint64>("completeAt");
        QTest::addColumn<qint64>("took");
        // Unlike a video there is no settling time afterwards: a signal at 300 ms ends the wait at
        // 300 ms.
        QTest::newRow("ready after 300 ms") << qint64(300) << qint64(300);
        QTest::newRow("never ready") << qint64(-1) << qint64(1800);
    }
    void youtubeWaitsForReadyAtMost1800ms()
    {
        QFETCH(qint64, completeAt);
        QFETCH(qint64, took);
        PlaylistReadiness readiness(host(), m_clock.get());
        ReadySignal ready;
        const PlaylistItem item = itemOf("{'objectType': 'widget', 'assignedObject': {'type': 'youtube'}}");
        // This kind of wait uses the ready signal, so no first-frame signal is passed; timeWait()
        // skips a null one.
        const qint64 ms = timeWait(readiness, item, QString(), nullptr, &ready, completeAt);
        QVERIFY2(qAbs(ms - took) <= 20, qPrintable(QString::number(ms)));
    }

    // A wait that outlasts the item's time-out is cut there.
    void boundedByTheTimeout()
    {
        PlaylistReadiness::Host h = host();
        // Both callbacks take 60 s, far beyond any limit here, so whatever ends the wait must be a
        // limit and not the callback.
        h.loadImage = [this](QString) -> QCoro::Task<bool> {
            co_await m_clock->delay(60000);
            co_return true;
        };
        h.nextFrameEnd = [this]() -> QCoro::Task<> { co_await m_clock->delay(60000); };
        PlaylistReadiness readiness(h, m_clock.get());
        // A frame wait has a limitMs of 0, meaning no limit of its own, so the item's 4000 ms
        // time-out is what cuts it.
        const qint64 ms = timeWait(readiness, itemOf("{'objectType': 'template'}"), QString(), nullptr, nullptr);
        QVERIFY2(qAbs(ms - 4000) <= 20, qPrintable(QString::number(ms)));
        // The picture's own limit (3 s) comes first.
        const qint64 image =
            timeWait(readiness, itemOf("{'assignedObject': {}}"), QStringLiteral("/c/a.png"), nullptr, nullptr);
        QVERIFY2(qAbs(image - 3000) <= 20, qPrintable(QString::number(image)));
    }

    // Two documents with the same id and pages share one resolution; only a non-empty list is kept.
    void documentsShareOnePageResolution()
    {
        int calls = 0;
        PlaylistReadiness::Host h = host();
        h.pdfPageUrls = [this, &calls](OrderedJson request) -> QCoro::Task<QStringList> {
            ++calls;
            // The delay keeps the first request unfinished while the second wait begins, so the
            // test covers sharing a request in progress and not just reusing a stored list.
            co_await m_clock->delay(500);
            QStringList pages;
            for (const auto &page : request.at("pdfPageImagePaths"))
                pages << QStringLiteral("/c/") + QString::fromStdString(page.get<std::string>());
            co_return pages;
        };
        PlaylistReadiness readiness(h, m_clock.get());
        const PlaylistItem doc = itemOf("{'playlistItemId': 'd', 'assignedObject': {'contentType': 'application/pdf', "
                                        "'pdfPageImagePaths': ['a.png', 'b.png']}}");
        const QString key = PlaylistReadiness::pdfPageListKey(doc);
        // The key is the playlist item id, an underscore and the page names joined by commas, so
        // changing either the id or the pages leads to a new resolution.
        QCOMPARE(key, QStringLiteral("d_a.png,b.png"));
        bool first = false, second = false;
        auto wait = [&](bool &flag) -> QCoro::Task<> {
            const QPointer<ReadySignal> none;
            const QString noPath;
            co_await readiness.waitUntilReady(doc, noPath, none, none);
            flag = true;
        };
        // Both waits start before the clock moves, so the second one finds the first request
        // pending.
        auto a = wait(first);
        auto b = wait(second);
        // At most 60 steps of 10 ms, 600 ms in all, which leaves room for the 500 ms resolution
        // without looping for ever on a failure.
        for (int i = 0; i < 60 && !(first && second); ++i) {
            m_clock->advance(10);
            QCoreApplication::processEvents();
        }
        QVERIFY(first && second);
        QCOMPARE(calls, 1);
        // The /c/ prefix shows that the resolver's answer is stored and not the names from the
        // entry.
        QCOMPARE(readiness.pdfPageUrls(key), (QStringList{"/c/a.png", "/c/b.png"}));

        PlaylistReadiness empty(host(), m_clock.get()); // no resolver: an empty list is not stored
        // timeWait() returns -1 for a wait that did not end, so this checks that a document
        // without resolved pages does not hold up the playlist.
        QVERIFY(timeWait(empty, doc, QString(), nullptr, nullptr) >= 0);
        QVERIFY(!empty.hasPdfPageUrls(key));
    }

    void easedCurve()
    {
        // The ends must be exact, or a finished slide would rest slightly off its place. The
        // values at 0.25 and 0.75 add up to 1, as the curve is symmetric about its middle.
        QCOMPARE(PlaylistTransition::eased(0.0), 0.0);
        QCOMPARE(PlaylistTransition::eased(1.0), 1.0);
        QVERIFY(qAbs(PlaylistTransition::eased(0.5) - 0.5) < 1e-3);
        // Slow at both ends: the standard ease-in-out cubic at a quarter is about 0.129.
        QVERIFY2(qAbs(PlaylistTransition::eased(0.25) - 0.129) < 0.01,
                 qPrintable(QString::number(PlaylistTransition::eased(0.25))));
        QVERIFY(qAbs(PlaylistTransition::eased(0.75) - 0.871) < 0.01);
    }

    void incomingLayer_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("progress");
        QTest::addColumn<TransitionLayer>("incoming");
        // Taken from the code under test, so this table checks where the eased value is used and
        // leaves the curve itself to easedCurve(). It is about 0.129.
        const double e = PlaylistTransition::eased(0.25);
        // The fields are visible, opacity, horizontal and vertical offset, scale and rotation.
        // Opacity follows the plain progress, 0.25 here, while movement, scale and rotation use
        // the eased value.
        QTest::newRow("fade") << "fade" << 0.25 << TransitionLayer{true, 0.25, 0, 0, 1, 0};
        QTest::newRow("slide from the right") << "slide" << 0.25 << TransitionLayer{true, 1, 1 - e, 0, 1, 0};
        // The upper-case name shows that case does not matter. The offset runs from -1 to 0 and is
        // about -0.871 here; the plain slide mirrors it with 0.871.
        QTest::newRow("slide from the left") << "SLIDE_LEFT" << 0.25 << TransitionLayer{true, 1, e - 1, 0, 1, 0};
        QTest::newRow("slide from below") << "slide_up" << 0.25 << TransitionLayer{true, 1, 0, 1 - e, 1, 0};
        QTest::newRow("slide from above") << "slide_down" << 0.25 << TransitionLayer{true, 1, 0, e - 1, 1, 0};
        QTest::newRow("scale") << "scale" << 0.25 << TransitionLayer{true, 1, 0, 0, e, 0};
        QTest::newRow("scale and fade") << "scale_fade" << 0.25 << TransitionLayer{true, 0.25, 0, 0, e, 0};
        // About 46 degrees: a quarter of the time, but just 0.129 of the full turn.
        QTest::newRow("rotation") << "rotation" << 0.25 << TransitionLayer{true, 0.25, 0, 0, 1, 360 * e};
        QTest::newRow("unknown name fades") << "zoom" << 0.25 << TransitionLayer{true, 0.25, 0, 0, 1, 0};
        QTest::newRow("slide ends in place") << "slide" << 1.0 << TransitionLayer{true, 1, 0, 0, 1, 0};
        QTest::newRow("rotation ends a full turn") << "rotation" << 1.0 << TransitionLayer{true, 1, 0, 0, 1, 360};
        QTest::newRow("scale starts at nothing") << "scale" << 0.0 << TransitionLayer{true, 1, 0, 0, 0, 0};
    }
    void incomingLayer()
    {
        QFETCH(QString, method);
        QFETCH(double, progress);
        QFETCH(TransitionLayer, incoming);
        const TransitionFrame frame =
            PlaylistTransition::frameAt(PlaylistTransition::kindFor(method), progress, false, false, false);
        QCOMPARE(frame.incoming.visible, incoming.visible);
        // qFuzzyCompare compares relative to the size of its arguments and is of no use against
        // zero, so 1 is added to both sides; many of the expected values are 0.
        QVERIFY(qFuzzyCompare(1 + frame.incoming.opacity, 1 + incoming.opacity));
        QVERIFY(qFuzzyCompare(1 + frame.incoming.offsetX, 1 + incoming.offsetX));
        QVERIFY(qFuzzyCompare(1 + frame.incoming.offsetY, 1 + incoming.offsetY));
        QVERIFY(qFuzzyCompare(1 + frame.incoming.scale, 1 + incoming.scale));
        QVERIFY(qFuzzyCompare(1 + frame.incoming.rotation, 1 + incoming.rotation));
        // The outgoing layer is never moved, only faded linearly.
        QVERIFY(qFuzzyCompare(frame.outgoing.opacity + 1, 2 - progress));
        QCOMPARE(frame.outgoing.offsetX, 0.0);
        QCOMPARE(frame.outgoing.scale, 1.0);
    }

    // Native views are cut in once ready and stay whole when they are the outgoing layer.
    void nativeViewsCut()
    {
        // The incoming native view is not ready: it stays visible but fully transparent and in
        // place instead of sliding. The outgoing layer is an ordinary one and fades on, to 0.5 at
        // half-way.
        const auto hidden = PlaylistTransition::frameAt(T::Slide, 0.5, false, true, false);
        QCOMPARE(hidden.incoming, (TransitionLayer{true, 0, 0, 0, 1, 0}));
        QCOMPARE(hidden.outgoing.opacity, 0.5);
        // Once ready, the view is at full opacity at a progress of just 0.1, so its opacity does
        // not follow the progress. The outgoing layer is native here too and does not fade.
        const auto shown = PlaylistTransition::frameAt(T::Slide, 0.1, true, true, true);
        QCOMPARE(shown.incoming, (TransitionLayer{true, 1, 0, 0, 1, 0}));
        QCOMPARE(shown.outgoing.opacity, 1.0);
    }

    void driverRunsLinearlyOnTheClock()
    {
        PlaylistTransition transition(m_clock.get());
        transition.setMethod(QStringLiteral("fade"));
        transition.setDurationMs(1000);
        transition.beginIncoming(false, false);
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await transition.run();
            done = true;
        };
        auto task = run();
        m_clock->advance(496);
        // 496 of 1000 ms is a progress of 0.496; the tolerance also leaves room for updates that
        // come in steps.
        QVERIFY(qAbs(transition.progress() - 0.5) < 0.02);
        QVERIFY(qAbs(transition.incomingOpacity() - transition.progress()) < 1e-9);
        QVERIFY(!done);
        // Brings the total to 1096 ms, past the end, so the progress of exactly 1.0 below also
        // shows that it does not overshoot.
        m_clock->advance(600);
        // The coroutine may need the event loop to resume, which QTRY_VERIFY keeps running while
        // it waits.
        QTRY_VERIFY(done);
        QCOMPARE(transition.progress(), 1.0);
        // A fade ends with the outgoing layer at opacity 0; this call brings it back to 1 and
        // hides the incoming layer, ready for the next change.
        transition.endIncoming();
        QCOMPARE(transition.outgoingOpacity(), 1.0);
        QVERIFY(!transition.incomingVisible());

        // No length: done at once, at the end.
        transition.setDurationMs(0);
        transition.beginIncoming(false, false);
        // Must be cleared, or the check below would pass on the result of the first run.
        done = false;
        auto instant = run();
        // Checked without running the event loop: with no duration, run() has to finish before it
        // returns.
        QVERIFY(done);
        QCOMPARE(transition.progress(), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestPlaylistTransition)
#include "tst_playlisttransition.moc"
