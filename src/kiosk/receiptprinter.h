#pragma once

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "kiosk/receiptimage.h"
#include "kiosk/receiptpaper.h"
#include "kiosk/receiptprint.h"

class Clock;

namespace kiosk {

// One receipt to print: its design (not an object: the built-in one), its values and language,
// and the company logo's address for logo parts without one of their own.
struct ReceiptJob {
    nlohmann::ordered_json configuration;
    ReceiptData data;
    QString language;
    QString companyLogoUrl;
};

struct ReceiptPrinterOptions {
    ReceiptImageOptions images;
    // Makes a logo part's address absolute; default: unchanged.
    std::function<QString(const QString &)> absoluteUrl;
    // Where receipts are saved when there is no printer; default: the documents folder.
    QString documentsFolder;
    Clock *clock = nullptr;
    // Hands a captured receipt to printing; default: printReceiptImage.
    std::function<ReceiptOutcome(const QImage &image, const QString &name, int paperMm)> print;
};

// Prints receipts one after another in the order they were queued, in the background; a
// receipt that fails is logged and the next one prints.
class ReceiptPrinter : public QObject {
    Q_OBJECT
public:
    explicit ReceiptPrinter(ReceiptPrinterOptions options = {}, QObject *parent = nullptr);

    void enqueue(ReceiptJob job);
    bool isIdle() const { return !m_busy && m_jobs.empty(); }

Q_SIGNALS:
    void printed(const QString &number, const QString &result);
    void failed(const QString &number, const QString &error);
    void idle();

private:
    QCoro::Task<> drain();
    QCoro::Task<ReceiptOutcome> printOne(ReceiptJob job);

    ReceiptPrinterOptions m_options;
    Clock *m_clock;
    std::deque<ReceiptJob> m_jobs;
    bool m_busy = false;
};

} // namespace kiosk
