/*
 * Checks how table texts animate: first the easing curves, the keyframe presets and the transform
 * made from a frame, then the state kept for each animated text. Time comes from a TestClock that
 * the tests advance by hand, so opacities and end times can be expected exactly. The Table helper
 * keeps one set of animation states while the scene is built again from new records or settings,
 * which shows when a text plays again and when its state is dropped.
 */
#include <QtTest>

#include "base/clock.h"
#include "widgets/tableanimation.h"
#include "widgets/tablelayout.h"

using table::Json;

namespace {

// Fixed at half the font size per character, so layouts do not depend on installed fonts.
double fakeWidth(const QString &text, const table::TextStyle &style)
{
    return double(text.size()) * style.size * 0.5;
}

Json queueConfig(const Json &animation)
{
    return Json{{"source", "queue"},
                {"recordCount", 5},
                {"columns", Json::parse(R"([{"id": "t", "key": "T", "extra": {"enabled": true, "key": "S"}},
                                            {"id": "d", "key": "D"}])")},
                {"valueAnimation", animation}};
}

Json record(const char *ticket, const char *desk, const char *service = "")
{
    return Json{{"T", ticket}, {"D", desk}, {"S", service}};
}

// One table's animation states, rebuilt like the view rebuilds it.
struct Table {
    // The clock must stay declared before the animations: they are given its address, so it has to
    // be built first and destroyed last.
    TestClock clock;
    table::TableAnimations animations{&clock};
    table::Measure measure{&fakeWidth};
    Json config;

    explicit Table(Json c) : config(std::move(c)) {}
    table::Scene build(const Json &records, QSizeF size = QSizeF(800, 600))
    {
        // Model and layout are made afresh from the current config while the animation states live
        // on, so each build is compared with the state left by the one before.
        const table::Model model{config, Json()};
        table::Layout layout(model, measure, &animations, 1);
        return layout.build(size, table::viewRecords(model, records));
    }
};

} // namespace

class TstTableAnimation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void curves()
    {
        QCOMPARE(table::Curve::straight()(0.3), 0.3);
        // The CSS "ease" at half time.
        QVERIFY(qAbs(table::Curve::ease()(0.5) - 0.8024) < 1e-3);
        QCOMPARE(table::Curve::ease()(0), 0.0);
        QCOMPARE(table::Curve::ease()(1), 1.0);
    }

    void sampling()
    {
        const auto &anims = table::anims();
        QCOMPARE(anims.size(), 38);
        const table::Anim &flash = anims[QStringLiteral("flash")];
        QCOMPARE(table::sample(flash, 0.25).opacity, 0.0);
        // Times outside 0 to 1 hold the nearest end: -1 gives the first frame here, and 2 gives
        // the last one for spin below.
        QCOMPARE(table::sample(flash, -1).opacity, 1.0);
        // 0.125 is halfway through the segment from 0 to 0.25, where the opacity falls from 1 to
        // 0: about 1 - 0.8024 = 0.1976.
        QCOMPARE(table::sample(flash, 0.125).opacity, 1 - table::Curve::ease()(0.5));
        QCOMPARE(table::sample(anims[QStringLiteral("spin")], 0.5).rotZ, 180.0);
        QCOMPARE(table::sample(anims[QStringLiteral("spin")], 2).rotZ, 360.0);
        // The easing named by a keyframe governs the segment that starts there.
        const table::Anim &bounce = anims[QStringLiteral("bounce")];
        QCOMPARE(table::sample(bounce, 0.4).dy, -30.0);
        // 0.3 lies midway between the frames at 0.2 and 0.4, so easeOutCubic is asked at 0.5.
        QCOMPARE(table::sample(bounce, 0.3).dy, -30 * table::Curve::easeOutCubic()(0.5));
        QCOMPARE(bounce.origin, table::Origin::BottomCentre);
        QCOMPARE(table::sample(anims[QStringLiteral("heartBeat")], 0.14).scaleX, 1.3);
        QCOMPARE(table::sample(anims[QStringLiteral("fadeInUp")], 0).fracY, 100.0);
        // Each preset has to span 0 to 1 so that a time in that range falls between two frames.
        // Ending at full opacity keeps a text visible after its run; spin is exempt from that
        // check.
        for (auto it = anims.begin(); it != anims.end(); ++it) {
            QCOMPARE(it->frames.first().t, 0.0);
            QCOMPARE(it->frames.last().t, 1.0);
            if (it.key() != u"spin")
                QCOMPARE(table::sample(*it, 1).opacity, 1.0);
        }
    }

    void shakeFrames()
    {
        // The flag picks the axis, true for dx and false for dy. The eleven frames start and end
        // at rest, with odd ones at -10 and even ones at 10 in between.
        const auto frames = table::shake(true);
        QCOMPARE(frames.size(), 11);
        QCOMPARE(frames[0].dx, 0.0);
        QCOMPARE(frames[1].dx, -10.0);
        QCOMPARE(frames[2].dx, 10.0);
        QCOMPARE(frames[9].dx, -10.0);
        QCOMPARE(frames[10].dx, 0.0);
        QCOMPARE(table::shake(false)[1].dy, -10.0);
        QCOMPARE(table::shake(false)[1].dx, 0.0);
    }

    void transforms()
    {
        const QRectF box(100, 100, 40, 20);
        table::KF shift;
        shift.dx = 10;
        shift.fracY = 50;
        // dx is multiplied by the last argument, 10 * 2 = 20, while fracY is a percentage of the
        // box height, 50 % of 20 = 10, so (100, 100) lands on (120, 110).
        QCOMPARE(table::frameTransform(shift, table::Origin::Centre, box, 2).map(QPointF(100, 100)), QPointF(120, 110));
        table::KF turn;
        turn.rotZ = 90;
        // A positive turn is clockwise about the centre: the right end goes down.
        const QPointF turned = table::frameTransform(turn, table::Origin::Centre, box, 1).map(QPointF(140, 110));
        QVERIFY(qAbs(turned.x() - 120) < 1e-4 && qAbs(turned.y() - 130) < 1e-4);
        table::KF flip;
        flip.rotY = 60;
        // Turned about the vertical axis the text narrows, its centre stays.
        const QTransform t = table::frameTransform(flip, table::Origin::Centre, box, 1);
        QVERIFY(t.map(QPointF(120, 110)) == QPointF(120, 110));
        QVERIFY(t.map(QPointF(140, 110)).x() < 140);
    }

    void durations_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("delay");
        QTest::addColumn<int>("runsMs");
        // heartBeat stretches the configured duration by 1.3, so 0.6 s run for 780 ms. A delay is
        // added unstretched, which gives 1780 in the next row.
        QTest::newRow("factor of heartBeat") << "heartBeat" << 0.6 << 0.0 << 780;
        QTest::newRow("delay adds to the run") << "heartBeat" << 0.6 << 1.0 << 1780;
        QTest::newRow("shortest duration 0.2 s") << "fadeIn" << 0.1 << 0.0 << 200;
        QTest::newRow("negative delay counts 0") << "fadeIn" << 0.5 << -3.0 << 500;
    }
    void durations()
    {
        QFETCH(QString, name);
        QFETCH(double, duration);
        QFETCH(double, delay);
        QFETCH(int, runsMs);
        TestClock clock;
        table::TableAnimations animations(&clock);
        animations.beginPass();
        animations.show(QStringLiteral("r0|t|v"), name, QStringLiteral("A1"), duration, delay, 1);
        animations.endPass();
        // One millisecond before the end the animation still runs, and at the end itself it no
        // longer does.
        clock.advance(runsMs - 1);
        QVERIFY(animations.running());
        clock.advance(1);
        QVERIFY(!animations.running());
    }

    void delayHoldsTheFirstFrame()
    {
        TestClock clock;
        table::TableAnimations animations(&clock);
        animations.show(QStringLiteral("x"), QStringLiteral("fadeIn"), QStringLiteral("A1"), 1, 1, 1);
        const QRectF box(0, 0, 10, 10);
        // At 999 ms the 1 s delay is not over and the opacity holds at 0. At 1500 ms half of the 1
        // s run has passed; at 6500 ms the finished state still yields its last frame.
        clock.advance(999);
        QCOMPARE(animations.frame(QStringLiteral("x"), box)->opacity, 0.0);
        clock.advance(501);
        QCOMPARE(animations.frame(QStringLiteral("x"), box)->opacity, table::Curve::ease()(0.5));
        clock.advance(5000);
        QCOMPARE(animations.frame(QStringLiteral("x"), box)->opacity, 1.0);
    }

    void notAnimated_data()
    {
        QTest::addColumn<QByteArray>("animation");
        QTest::newRow("no name") << QByteArray("{}");
        QTest::newRow("unknown name") << QByteArray(R"({"animationName": "wiggle"})");
        QTest::newRow("letter case differs") << QByteArray(R"({"animationName": "FadeIn"})");
    }
    void notAnimated()
    {
        QFETCH(QByteArray, animation);
        Table t(queueConfig(Json::parse(animation.constData())));
        const table::Scene scene = t.build(Json::array({record("A1", "1")}));
        for (const auto &item : scene.items)
            QVERIFY(item.text.animId.isEmpty());
        // A name that matches no preset exactly does not even leave a state behind.
        QCOMPARE(t.animations.size(), 0);
    }

    void aQueueMoveReplaysOnlyChangedTexts()
    {
        Table t(queueConfig(Json{{"animationName", "fadeIn"}}));
        const table::Scene first =
            t.build(Json::array({record("A1", "1", "Loans"), record("A2", "1", "Loans"), record("A3", "2", "Cards")}));
        int animated = 0;
        for (const auto &item : first.items)
            animated += !item.text.animId.isEmpty();
        QCOMPARE(animated, 9); // three tickets, three services, three desks
        QCOMPARE(t.animations.plays(QStringLiteral("r0|t|v")), 1);
        t.clock.advance(2000);
        // Places are keyed by row, column id, and v for the main text or e for the extra one. In
        // row 0 only the ticket changes, A1 to A2. Row 1 goes from A2, Loans, desk 1 to A3, Cards,
        // desk 2, so all three play again. Row 2 keeps Cards and desk 2.
        t.build(Json::array({record("A2", "1", "Loans"), record("A3", "2", "Cards"), record("A4", "2", "Cards")}));
        QCOMPARE(t.animations.plays(QStringLiteral("r0|t|v")), 2);
        QCOMPARE(t.animations.plays(QStringLiteral("r0|t|e")), 1); // "Loans" stays
        QCOMPARE(t.animations.plays(QStringLiteral("r0|d|v")), 1); // desk 1 stays
        QCOMPARE(t.animations.plays(QStringLiteral("r1|d|v")), 2);
        QCOMPARE(t.animations.plays(QStringLiteral("r1|t|e")), 2);
        QCOMPARE(t.animations.plays(QStringLiteral("r2|d|v")), 1);
        QCOMPARE(t.animations.plays(QStringLiteral("r2|t|e")), 1);
        // A place no longer shown forgets its state.
        t.build(Json::array({record("A2", "1", "Loans")}));
        QCOMPARE(t.animations.plays(QStringLiteral("r1|d|v")), 0);
    }

    void aFitChangeLeavesRunningAnimationsAlone()
    {
        Table t(queueConfig(Json{{"animationName", "fadeIn"}, {"animationDuration", 1}}));
        const Json records = Json::array({record("A1", "1")});
        const table::Scene wide = t.build(records, QSizeF(2000, 2000));
        t.clock.advance(500);
        const table::Scene narrow = t.build(records, QSizeF(60, 60));
        QVERIFY(narrow.fit < wide.fit);
        // What counts for a replay is the text and the preset's name, not the size: after the
        // smaller build the animation is still 500 ms into its 1 s run, at ease(0.5).
        QCOMPARE(t.animations.plays(QStringLiteral("r0|t|v")), 1);
        QCOMPARE(t.animations.frame(QStringLiteral("r0|t|v"), QRectF(0, 0, 1, 1))->opacity, table::Curve::ease()(0.5));
        // A style change alone neither replays.
        t.config["valueAnimation"]["animationDuration"] = 3;
        t.build(records, QSizeF(60, 60));
        QCOMPARE(t.animations.plays(QStringLiteral("r0|t|v")), 1);
        // The preset's name does.
        t.config["valueAnimation"]["animationName"] = "zoomIn";
        t.build(records, QSizeF(60, 60));
        QCOMPARE(t.animations.plays(QStringLiteral("r0|t|v")), 2);
    }
};

QTEST_MAIN(TstTableAnimation)
#include "tst_tableanimation.moc"
