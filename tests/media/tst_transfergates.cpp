/*
 * Checks the limits on parallel transfers at three levels: the caps AssetManager derives from the
 * screen profile and download pressure, the ConcurrencyGate that makes coroutines wait for a
 * place, and the counted startup holds that pause background transfers. The gate reads its cap and
 * its blocked state through functions, so the tests change plain variables and then call wakeAll()
 * to have the waiters look again. Woken coroutines continue from the event loop, hence the QTRY
 * checks.
 */
#include <QtTest>

#include <memory>

#include <qcoro/qcorotask.h>

#include "base/logservice.h"
#include "media/assetmanager.h"
#include "media/transfergates.h"
#include "capability/screencapabilitytypes.h"

namespace {

// Takes a place, holds it until released by the test, and counts itself.
QCoro::Task<> holdPlace(ConcurrencyGate &gate, std::shared_ptr<int> entered)
{
    // Suspends here while the gate is full or blocked. The coroutine does not release its place
    // when it ends, so the test must call release() itself. The counter is shared, so it stays
    // valid for a frame that outlives the gate.
    co_await gate.acquire();
    ++*entered;
}

} // namespace

class TestTransferGates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test: resets the log service and swallows its console output.
    void init()
    {
        LogService::resetForTests();
        LogService::setConsoleSinkForTests([](const QByteArray &) {});
    }

    // The rows fit a background cap of half the segment cap, rounded up: 5 gives 3, 3 gives 2 and
    // 1 gives 1. Without a profile the caps equal those for a recommendation of 3.
    void capsFollowTheProfileAndPressure_data()
    {
        QTest::addColumn<qint64>("recommended"); // -1: no profile yet
        QTest::addColumn<bool>("pressure");
        QTest::addColumn<int>("segments");
        QTest::addColumn<int>("background");
        QTest::newRow("no profile") << qint64(-1) << false << 3 << 2;
        QTest::newRow("low tiers") << qint64(1) << false << 1 << 1;
        QTest::newRow("middle tiers") << qint64(3) << false << 3 << 2;
        QTest::newRow("top tiers") << qint64(5) << false << 5 << 3;
        QTest::newRow("pressure: one each") << qint64(5) << true << 1 << 1;
        QTest::newRow("zero counts as one") << qint64(0) << false << 1 << 1;
        QTest::newRow("negative counts as one") << qint64(-7) << false << 1 << 1;
    }

    void capsFollowTheProfileAndPressure()
    {
        QFETCH(qint64, recommended);
        QFETCH(bool, pressure);
        QFETCH(int, segments);
        QFETCH(int, background);
        AssetManager::Options options;
        options.profile = [recommended]() -> std::optional<ScreenProfile> {
            // -1 stands for "no profile" in this table, which is why the negative row uses -7.
            if (recommended == -1)
                return std::nullopt;
            ScreenProfile profile;
            profile.recommendedConcurrentDownloads = recommended;
            return profile;
        };
        AssetManager cache(options);
        cache.setBackgroundDownloadPressure(pressure);
        QCOMPARE(cache.currentConcurrencyCap(), segments);
        QCOMPARE(cache.currentBackgroundTransferCap(), background);
        QCOMPARE(cache.hlsSegmentGate().currentCap(), segments);
    }

    void gateAdmitsUpToItsCapOldestFirst()
    {
        int cap = 0; // a cap below 1 still admits one
        bool blocked = false;
        ConcurrencyGate gate([&cap] { return cap; }, [&blocked] { return blocked; });
        auto entered = std::make_shared<int>(0);
        // Keeps all four tasks alive while they wait. Each one runs up to its first suspension as
        // it is created, so the first has entered before any event loop turn.
        std::vector<QCoro::Task<>> waiting;
        for (int i = 0; i < 4; ++i)
            waiting.push_back(holdPlace(gate, entered));
        QCOMPARE(*entered, 1);
        QCOMPARE(gate.waiting(), 3);

        cap = 2;
        blocked = true;
        // The gate cannot notice that the variables changed, so it has to be told to test again.
        gate.wakeAll();
        QCoreApplication::processEvents(); // the woken waiters test again
        QCOMPARE(*entered, 1);             // blocked: nobody enters, whatever the count
        blocked = false;
        gate.wakeAll();
        QTRY_COMPARE(*entered, 2);
        QCOMPARE(gate.holders(), 2);
        // A release admits the next waiter without a wakeAll(): two hold places, one leaves, and
        // the third enters.
        gate.release();
        QTRY_COMPARE(*entered, 3);
        gate.release();
        gate.release();
        QTRY_COMPARE(*entered, 4);
        QCOMPARE(gate.waiting(), 0);
    }

    void waitersEndWhenTheGateGoesAway()
    {
        auto gate = std::make_unique<ConcurrencyGate>([] { return 1; });
        auto entered = std::make_shared<int>(0);
        QCoro::Task<> holder = holdPlace(*gate, entered);
        QCoro::Task<> waiter = holdPlace(*gate, entered);
        // The first task took the only place, so exactly the second is suspended when the gate is
        // destroyed.
        QCOMPARE(gate->waiting(), 1);
        gate.reset();
        // Nobody wakes a waiter of a gate that is gone: its frame must run to its end, not hang.
        QVERIFY(waiter.isReady());
    }

    // Holds are counted, not switched: after two starts and one end a hold remains, and the
    // transfers stay paused.
    void startupHoldsPauseBackgroundTransfers()
    {
        AssetManager cache(AssetManager::Options{});
        cache.setNetworkPlaybackStartupPriority(true);
        cache.setNetworkPlaybackStartupPriority(true);
        cache.setNetworkPlaybackStartupPriority(false);
        QVERIFY(cache.backgroundTransfersPaused());
        cache.setNetworkPlaybackStartupPriority(false);
        QVERIFY(!cache.backgroundTransfersPaused());
        // If this surplus call took the count to -1, the next start would only bring it back to 0
        // and pause nothing.
        cache.setNetworkPlaybackStartupPriority(false); // never below zero
        cache.setNetworkPlaybackStartupPriority(true);
        QVERIFY(cache.backgroundTransfersPaused());
    }
};

QTEST_GUILESS_MAIN(TestTransferGates)
#include "tst_transfergates.moc"
