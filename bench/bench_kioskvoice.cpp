// The kiosk's voice and receipts, one run:
// - announce to the ding's first sound and to the call's first clip on a private sound server,
//   median and worst of 20 calls (targets: under 150 ms; under the ding's length + 250 ms);
// - warm-up of 60 one-second 44.1 kHz stereo clips: "clips ready in" (under 1 s) and the longest
//   stall of the event loop meanwhile (under 16 ms);
// - the default receipt laid out and captured at 576 dots, median and worst of 20 (under 100 ms);
// - a receipt handed to a private print server's queue until its file is written, next to `lp` of
//   the same PDF into the same queue (at most 1.2 x).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <qcoro/qcorotask.h>

#include "base/clock.h"
#include "base/logservice.h"
#include "fakes/privateprintserver.h"
#include "fakes/privatesoundserver.h"
#include "kiosk/kioskvoice.h"
#include "kiosk/receiptpaper.h"
#include "kiosk/receiptprint.h"
#include "kiosk/wavaudio.h"

namespace {

constexpr int kCalls = 20;

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

kiosk::Samples square(int hz, int ms)
{
    kiosk::Samples out(std::size_t(kiosk::kVoiceRate) * ms / 1000);
    const std::size_t half = std::size_t(kiosk::kVoiceRate / hz / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::int16_t((i / half) % 2 ? -10000 : 10000);
    return out;
}

// One second of 44.1 kHz stereo tone.
QByteArray stereoClip(int hz)
{
    QByteArray data;
    for (int i = 0; i < 44100; ++i) {
        const auto v = std::int16_t(std::lround(9000 * std::sin(2 * M_PI * hz * i / 44100.0)));
        for (int c = 0; c < 2; ++c) {
            data.append(char(v & 0xFF));
            data.append(char((v >> 8) & 0xFF));
        }
    }
    auto u32 = [](quint32 v) {
        QByteArray b;
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    auto u16 = [](quint16 v) { return QByteArray{char(v & 0xFF), char(v >> 8)}; };
    return "RIFF" + u32(36 + quint32(data.size())) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(2) + u32(44100) +
           u32(44100 * 4) + u16(4) + u16(16) + "data" + u32(quint32(data.size())) + data;
}

// Milliseconds from `fromMs` in the recording to its first window that sounds; -1 without one.
qint64 firstSoundAfter(const QByteArray &heard, qint64 fromMs, double threshold)
{
    const qint64 window = PrivateSoundServer::kRate / 200; // 5 ms
    const auto *s = reinterpret_cast<const qint16 *>(heard.constData());
    const qint64 n = heard.size() / 2;
    for (qint64 at = fromMs * PrivateSoundServer::kRate / 1000; at + window <= n; at += window) {
        double sum = 0;
        for (qint64 i = at; i < at + window; ++i)
            sum += double(s[i]) * s[i];
        if (std::sqrt(sum / window) / 32768.0 > threshold)
            return at * 1000 / PrivateSoundServer::kRate - fromMs;
    }
    return -1;
}

void printFigures(const char *what, std::vector<qint64> values, const char *target)
{
    if (values.empty()) {
        std::printf("%-40s no figures\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    std::printf("%-40s median %5lld ms   worst %5lld ms   (%s)\n", what,
                static_cast<long long>(values[values.size() / 2]), static_cast<long long>(values.back()), target);
}

void benchCalls(const QString &folder)
{
    PrivateSoundServer sound;
    if (!sound.start(folder + QStringLiteral("/pulse"))) {
        std::printf("calls: no sound server (%s)\n", qPrintable(sound.why()));
        return;
    }
    const QString assets = folder + QStringLiteral("/assets");
    // A chime of the bench's own, as long as the shipped one.
    kiosk::Samples chime = square(880, 350);
    const kiosk::Samples low = square(660, 450);
    chime.insert(chime.end(), low.begin(), low.end());
    writeBytes(assets + QStringLiteral("/DingDong/DingDong.wav"), kiosk::encodeWav(chime));
    for (const char *name : {"TicketNumber", "12", "PleaseProceedToCounter", "3"})
        writeBytes(assets + QStringLiteral("/soundsEn/") + QLatin1String(name) + QStringLiteral(".wav"),
                   kiosk::encodeWav(square(400, 200)));
    kiosk::KioskVoiceOptions options;
    options.assetsFolder = assets;
    options.recordingFolder = folder + QStringLiteral("/voice");
    kiosk::KioskVoice voice(options);
    QCoro::waitFor(voice.warmUp());
    std::vector<qint64> toDing;
    std::vector<qint64> toSpeech;
    if (!sound.startRecording() || !QTest::qWaitFor([&] { return sound.recordedMs() >= 300; }, 5000)) {
        std::printf("calls: the recorder does not record\n");
        return;
    }
    // Times are taken when the recorder has the sound: they include its own latency, so they are
    // upper bounds of what the hall hears.
    for (int i = 0; i < kCalls; ++i) {
        const qint64 from = sound.recordedMs();
        kiosk::KioskTicketCall call;
        call.eventId = QStringLiteral("bench-%1").arg(i);
        call.ticketNumber = QStringLiteral("12");
        call.servicePointNumber = QStringLiteral("3");
        call.receivedAt = QDateTime::currentDateTime();
        QSignalSpy idle(&voice, &kiosk::KioskVoice::idle);
        QElapsedTimer t;
        t.start();
        voice.announce(call, {QStringLiteral("en")}, QStringLiteral("Both"));
        qint64 dingAt = -1;
        if (QTest::qWaitFor([&] { return (dingAt = firstSoundAfter(sound.recorded(), from, 0.01)) >= 0; }, 5000))
            toDing.push_back(t.elapsed());
        // The chime ends sharply: the next sound after it is the call's first clip.
        const qint64 chimeEnd = from + dingAt + voice.dingLengthMs() + 30;
        if (dingAt >= 0 &&
            QTest::qWaitFor([&] { return firstSoundAfter(sound.recorded(), chimeEnd, 0.01) >= 0; }, 5000))
            toSpeech.push_back(t.elapsed());
        if (!idle.count() && !idle.wait(20000))
            break;
    }
    voice.dispose();
    // The peer: paplay of the same chime, timed the same way. Its figure is the recorder's own
    // latency plus paplay's start; the ding's figure is not corrected by it.
    std::vector<qint64> byPaplay;
    const QString chimePath = assets + QStringLiteral("/DingDong/DingDong.wav");
    for (int i = 0; i < 5; ++i) {
        const qint64 from = sound.recordedMs();
        QProcess paplay;
        QElapsedTimer t;
        t.start();
        paplay.start(QStringLiteral("paplay"), {chimePath});
        if (QTest::qWaitFor([&] { return firstSoundAfter(sound.recorded(), from, 0.01) >= 0; }, 5000))
            byPaplay.push_back(t.elapsed());
        paplay.waitForFinished(5000);
        QTest::qWait(300);
    }
    sound.stop();
    printFigures("announce to the ding's first sound", toDing, "target under 150 ms");
    printFigures("peer: paplay of the chime to its sound", byPaplay, "recorder latency and paplay's start");
    const QByteArray target = "target under " + QByteArray::number(voice.dingLengthMs() + 250) + " ms";
    printFigures("announce to the call's first clip", toSpeech, target.constData());
}

void benchWarmUp(const QString &folder)
{
    const QString assets = folder + QStringLiteral("/warmup");
    for (int i = 0; i < 60; ++i)
        writeBytes(assets + QStringLiteral("/soundsEn/%1.wav").arg(i), stereoClip(200 + 10 * i));
    kiosk::KioskVoiceOptions options;
    options.assetsFolder = assets;
    options.recordingFolder = folder + QStringLiteral("/warmup-voice");
    kiosk::KioskVoice voice(options);
    QElapsedTimer stall;
    qint64 longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, &beat, [&] { longest = std::max(longest, stall.restart()); });
    QElapsedTimer total;
    total.start();
    stall.start();
    beat.start();
    QCoro::waitFor(voice.warmUp());
    beat.stop();
    std::printf(
        "%-40s %5lld ms   longest event-loop stall %lld ms   (targets under 1000 ms, under 16 ms; %lld entries)\n",
        "warm-up of 60 one-second stereo clips", static_cast<long long>(total.elapsed()),
        static_cast<long long>(longest), static_cast<long long>(voice.cachedClips()));
    voice.dispose();
}

QImage benchPaint()
{
    kiosk::ReceiptData data;
    data.number = QStringLiteral("A-12");
    data.issuedAt = QDateTime::currentDateTime();
    data.service = QStringLiteral("Accounts");
    data.company = QStringLiteral("Northwind");
    data.branch = QStringLiteral("Harbour branch");
    data.reference = QStringLiteral("BK-7781");
    data.qrText = QStringLiteral("https://example.invalid/track/BK-7781");
    data.ahead = 3;
    data.waitMinutes = 9;
    std::vector<qint64> times;
    QImage image;
    for (int i = 0; i < kCalls; ++i) {
        QElapsedTimer t;
        t.start();
        kiosk::ReceiptPaper paper(kiosk::defaultReceiptConfiguration(), data, QStringLiteral("en"));
        paper.layout();
        image = kiosk::captureReceipt(&paper, 576, 302).image;
        times.push_back(t.elapsed());
    }
    printFigures("receipt laid out and captured, 576 dots", times, "target under 100 ms");
    return image;
}

qint64 untilPrinted(const PrivatePrintServer &cups, const std::function<bool()> &send)
{
    QFile::remove(cups.outputPath());
    QElapsedTimer t;
    t.start();
    if (!send())
        return -1;
    // Polled every millisecond: QTest::qWaitFor sleeps 10 ms between looks, steps too coarse for hand-overs
    // of 15 to 30 ms.
    while (!QFileInfo::exists(cups.outputPath())) {
        if (t.elapsed() > 20000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::msleep(1);
    }
    return t.elapsed();
}

void benchPrint(const QString &folder, const QImage &image)
{
    PrivatePrintServer cups;
    if (!cups.start(folder + QStringLiteral("/cups"))) {
        std::printf("printing: no print server (%s)\n", qPrintable(cups.why()));
        return;
    }
    const QString pdf = folder + QStringLiteral("/receipt.pdf");
    writeBytes(pdf, kiosk::receiptPdf(image, std::nullopt, 80));
    std::vector<qint64> ours;
    std::vector<qint64> lp;
    for (int i = 0; i < kCalls; ++i) {
        ours.push_back(untilPrinted(cups, [&] {
            return kiosk::printReceiptImage(image, QStringLiteral("Ticket_A-12"), 80, QDateTime::currentDateTime(),
                                            folder + QStringLiteral("/docs"))
                .ok();
        }));
        lp.push_back(untilPrinted(cups, [&] {
            return QProcess::execute(QStringLiteral("lp"),
                                     {QStringLiteral("-h"), cups.socketPath(), QStringLiteral("-s"),
                                      QStringLiteral("-d"), QStringLiteral("receipts"), pdf}) == 0;
        }));
    }
    cups.stop();
    std::sort(ours.begin(), ours.end());
    std::sort(lp.begin(), lp.end());
    const qint64 a = ours[ours.size() / 2];
    const qint64 b = lp[lp.size() / 2];
    std::printf("%-40s median %5lld ms   lp %5lld ms   ratio %.2f   (target at most 1.2)\n",
                "receipt handed to the queue's file", static_cast<long long>(a), static_cast<long long>(b),
                b > 0 ? double(a) / double(b) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    LogService::setConsoleSinkForTests([](const QByteArray &) {});
    benchWarmUp(dir.path());
    const QImage receipt = benchPaint();
    benchPrint(dir.path(), receipt);
    benchCalls(dir.path());
    return 0;
}
