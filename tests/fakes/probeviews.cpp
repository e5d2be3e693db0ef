/*
 * Helpers for player tests: a minimal QML view whose colour comes from its controller, a stepper
 * for the test clock, and a filter over the tracker's records. writeProbeView() makes the file
 * whose address colourProbeView() takes.
 */
#include "probeviews.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>

#include "base/clock.h"
#include "proofofplay/sessiontracker.h"

QUrl writeProbeView(const QString &folder)
{
    QFile probe(QDir(folder).filePath(QStringLiteral("Probe.qml")));
    if (!probe.open(QIODevice::WriteOnly) ||
        probe.write(
            "import QtQuick\nRectangle { required property QtObject controller; color: controller.objectName }\n") < 0)
        return {};
    return QUrl::fromLocalFile(probe.fileName());
}

ContentViewType colourProbeView(const QUrl &probe)
{
    ContentViewType view;
    view.component = probe;
    view.create = [](const ContentArgs &args) {
        // The objectName carries the colour because the QML binds to it. The controller is
        // returned without a parent.
        auto *controller = new QObject;
        controller->setObjectName(QString::fromStdString(args.object.value("colour", std::string("#000000"))));
        return controller;
    };
    return view;
}

void runClock(TestClock &clock, qint64 ms, qint64 step)
{
    const qint64 until = clock.monotonicMs() + ms;
    while (clock.monotonicMs() < until) {
        // The last step is cut to what remains: 250 ms in steps of 100 moves 100, 100 and 50,
        // never past the target. step must be positive, or the loop would not end.
        clock.advance(std::min<qint64>(step, until - clock.monotonicMs()));
        QCoreApplication::processEvents();
    }
}

std::vector<PlaybackEventPtr> eventsOf(SessionTracker &tracker, const QString &contentId)
{
    std::vector<PlaybackEventPtr> out;
    for (const auto &event : tracker.records().events()) {
        if (event->contentId == contentId)
            out.push_back(event);
    }
    // Records with the same start time come in no fixed order.
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a->startTime < b->startTime; });
    return out;
}
