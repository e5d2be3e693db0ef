#pragma once

// What a kiosk test runs on: a fake kiosk server (and its hub) on loopback, the test clock as the
// process clock, one HTTP client, and the log lines of the code under test.

#include <QtTest>

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "fakes/fakekioskserver.h"
#include "fakes/fakeplayerengine.h"
#include "kiosk/kioskapi.h"
#include "kiosk/kioskwidgetstate.h"
#include "net/httpclient.h"

struct KioskWorld {
    std::unique_ptr<TestClock> clock;
    std::unique_ptr<FakeKioskServer> server;
    std::unique_ptr<HttpClient> http;
    QStringList lines;
    // Monotonic time of the test clock at each request the server logged.
    QList<qint64> requestTimes;

    [[nodiscard]] bool setUp()
    {
        lines.clear();
        requestTimes.clear();
        clock = std::make_unique<TestClock>();
        Clock::setInstance(clock.get());
        server = std::make_unique<FakeKioskServer>();
        if (!server->listen())
            return false;
        QObject::connect(server.get(), &FakeKioskServer::requestReceived, server.get(),
                         [this](const FakeRequest &) { requestTimes << clock->monotonicMs(); });
        http = std::make_unique<HttpClient>();
        return true;
    }

    void tearDown()
    {
        http.reset();
        server.reset();
        Clock::setInstance(nullptr);
        clock.reset();
    }

    kiosk::LogSink sink()
    {
        return [this](const QString &text, int level) { lines << QStringLiteral("[%1] ").arg(level) + text; };
    }

    // Lines that contain the text.
    int logged(const QString &text) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    kiosk::KioskApiSources sources(QString companyId = QStringLiteral("company-1"),
                                   QString realm = QStringLiteral("realm-1"), QString key = QStringLiteral("key-1"))
    {
        kiosk::KioskApiSources s;
        s.companyId = [companyId] { return companyId; };
        s.xRealm = [realm] { return realm; };
        s.deviceKey = [key] { return key; };
        s.port = server->port();
        s.http = http.get();
        s.log = sink();
        return s;
    }

    // A kiosk state's options on this world: its server, clock and log, a silent voice recording into
    // the given folder, no realm and no device key.
    kiosk::QmsKioskWidgetState::Options stateOptions(const QString &screenId, const QString &assetsFolder,
                                                     const QString &recordingFolder)
    {
        kiosk::QmsKioskWidgetState::Options o;
        o.screenId = screenId;
        o.assetsFolder = assetsFolder;
        o.companyId = [] { return QStringLiteral("company-1"); };
        o.xRealm = [] { return QString(); };
        o.deviceKey = [] { return QString(); };
        o.port = server->port();
        o.voice.engineFactory = [](QObject *parent) { return new FakePlayerEngine(parent); };
        o.voice.recordingFolder = recordingFolder;
        o.voice.speechEngine = QStringLiteral("flite");
        o.http = http.get();
        o.clock = clock.get();
        o.log = sink();
        return o;
    }

    // Runs the event loop, the test clock moving stepMs a turn, until done() holds.
    bool pump(const std::function<bool()> &done, qint64 stepMs = 10, int realLimitMs = 10000)
    {
        QElapsedTimer watch;
        watch.start();
        while (!done()) {
            if (watch.elapsed() > realLimitMs)
                return false;
            QTest::qWait(2);
            clock->advance(stepMs);
        }
        return true;
    }

    // Moves the clock by ms in small steps, letting the loop run between them.
    void advance(qint64 ms, qint64 stepMs = 10)
    {
        for (qint64 done = 0; done < ms; done += stepMs) {
            QTest::qWait(1);
            clock->advance(std::min(stepMs, ms - done));
        }
        QCoreApplication::processEvents();
    }

    // Drives a task to its end on the pumped loop; none when it did not end in time.
    template <typename T> std::optional<T> drive(QCoro::Task<T> task)
    {
        auto box = std::make_shared<std::optional<T>>();
        [](QCoro::Task<T> inner, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
            *out = co_await std::move(inner);
        }(std::move(task), box);
        pump([&] { return box->has_value(); });
        return *box;
    }
    bool drive(QCoro::Task<> task)
    {
        auto done = std::make_shared<bool>(false);
        [](QCoro::Task<> inner, std::shared_ptr<bool> out) -> QCoro::Task<> {
            co_await std::move(inner);
            *out = true;
        }(std::move(task), done);
        return pump([&] { return *done; });
    }
};
