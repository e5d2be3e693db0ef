#pragma once

// A queue-display service of its own for a test: the identity of a screen paired with a server on
// 127.0.0.1, a fake queue server (and hub) on loopback, every timer on the test clock.

#include <QtTest>

#include <QElapsedTimer>

#include <functional>
#include <memory>

#include "base/clock.h"
#include "core/appconfig.h"
#include "fakes/fakequeueserver.h"
#include "fakes/testsupport.h"
#include "net/httpclient.h"
#include "widgets/queuehallservice.h"

struct QueueServiceWorld {
    TestWorld w;
    std::unique_ptr<FakeQueueServer> queue;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<QueueHallService> service;

    // False when a part could not start; console gets the service's diagnostic lines.
    [[nodiscard]] bool setUp(
        const QString &screenId, const QString &deviceKey,
        std::function<void(const QString &)> console = [](const QString &) {})
    {
        if (!w.setUp())
            return false;
        Clock::setInstance(w.clock.get());
        queue = std::make_unique<FakeQueueServer>();
        if (!queue->listen())
            return false;
        if (!writeFile(w.path(QStringLiteral("config.json")),
                       QByteArrayLiteral("{\"qmsPort\": \"") + QByteArray::number(queue->port()) + "\"}"))
            return false;
        if (AppConfig::load(w.path(QStringLiteral("config.json"))))
            return false;
        w.openStores();
        w.ids->save_ConnectionType(QStringLiteral("http"));
        w.ids->save_IpAddress(QStringLiteral("127.0.0.1"));
        w.ids->save_ScreenId(screenId);
        http = std::make_unique<HttpClient>();
        QueueHallDependencies deps;
        deps.clock = w.clock.get();
        deps.http = http.get();
        deps.identity = w.ids.get();
        deps.deviceKey = [deviceKey] { return deviceKey; };
        deps.console = std::move(console);
        service = std::make_unique<QueueHallService>(deps);
        return true;
    }

    void tearDown()
    {
        service.reset();
        http.reset();
        queue.reset();
        AppConfig::resetForTests();
        Clock::setInstance(nullptr);
        w.tearDown();
    }

    // Runs the event loop, the test clock moving stepMs a turn, until done() holds.
    bool pump(const std::function<bool()> &done, qint64 stepMs = 10, int realLimitMs = 8000)
    {
        QElapsedTimer watch;
        watch.start();
        while (!done()) {
            if (watch.elapsed() > realLimitMs)
                return false;
            QTest::qWait(2);
            w.clock->advance(stepMs);
        }
        return true;
    }
};
