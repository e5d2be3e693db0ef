#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "kiosk/kiosklog.h"

class Clock;
class ClockTimer;
class QKeyEvent;

namespace kiosk {

// A keyboard-wedge barcode scanner: it types what it reads as fast key presses, usually ending
// with Enter or Tab. While the active test holds, every printable key press of the process is
// gathered here (and kept from the views) until Enter, Tab or 250 ms of quiet end the scan.
class KioskScanner : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kGapMs = 250;

    KioskScanner(std::function<bool()> active, std::function<void(const QString &)> onScan, Clock *clock = nullptr,
                 QObject *parent = nullptr);
    ~KioskScanner() override;

    // Installs the process-wide key handler; a second call does nothing.
    void start();
    // Removes it, cancels the quiet timer and drops a half-read scan.
    void stop();
    bool isStarted() const { return m_started; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onKey(const QKeyEvent &event);
    void finish();

    std::function<bool()> m_active;
    std::function<void(const QString &)> m_onScan;
    ClockTimer *m_gap = nullptr;
    QString m_buffer;
    bool m_started = false;
};

// The booking reference in a scan: a key of a JSON object, a query parameter or the last path
// segment of a web address, else the text without white space; empty when there is none.
QString bookingReferenceFromScan(const QString &scanned);

// The scan as the log shows it: a web address with its query values elided.
QString scanForLog(const QString &scanned);
// "📷 QMS kiosk: scanned "<scan>" → "<reference>"".
QString scanLogLine(const QString &scanned, const QString &reference);
// What the kiosk does first with a finished scan: reads its reference and logs both (level 2).
QString referenceOfScan(const QString &scanned, const LogSink &log = {});

} // namespace kiosk
