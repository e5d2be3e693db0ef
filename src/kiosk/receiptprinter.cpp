/*
 * Works through a queue of receipts with one coroutine, so a receipt is loaded, laid out, captured
 * and handed to printing before the next begins. enqueue() adds a job and starts drain(), which
 * awaits printOne() for each job and reports the outcome with a log line and a signal. The printer
 * may be destroyed while a coroutine waits, so both coroutines check a QPointer to it when a wait
 * ends.
 */
#include "kiosk/receiptprinter.h"

#include <QPointer>

#include "base/appfunctions.h"
#include "base/clock.h"
#include "kiosk/kioskenums.h"

namespace kiosk {

// m_clock reads m_options, not the moved-from parameter; this works because m_options is declared
// first and so is initialised first.
ReceiptPrinter::ReceiptPrinter(ReceiptPrinterOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : Clock::instance())
{
}

void ReceiptPrinter::enqueue(ReceiptJob job)
{
    m_jobs.push_back(std::move(job));
    drain();
}

QCoro::Task<> ReceiptPrinter::drain()
{
    // The drain() already running tests the queue again after each receipt, so it picks up the new
    // job; a second loop would print alongside it.
    if (m_busy)
        co_return;
    QPointer<ReceiptPrinter> self(this);
    m_busy = true;
    while (!m_jobs.empty()) {
        ReceiptJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Copied now because job is moved into printOne() and the signals still need the number.
        const QString number = job.data.number;
        const ReceiptOutcome outcome = co_await printOne(std::move(job));
        if (!self)
            co_return;
        if (outcome.ok()) {
            safePrint(QStringLiteral("🖨 QMS receipt ") + number + QStringLiteral(" → ") + outcome.result, 2);
            Q_EMIT printed(number, outcome.result);
        } else {
            safePrint(QStringLiteral("❗ QMS receipt: not printed: ") + outcome.error, 1);
            Q_EMIT failed(number, outcome.error);
        }
    }
    // Cleared before idle() so that a slot sees isIdle() as true and a job it enqueues starts a
    // fresh drain().
    m_busy = false;
    Q_EMIT idle();
}

QCoro::Task<ReceiptOutcome> ReceiptPrinter::printOne(ReceiptJob job)
{
    QPointer<ReceiptPrinter> self(this);
    const nlohmann::ordered_json configuration =
        job.configuration.is_object() ? job.configuration : defaultReceiptConfiguration();
    const auto absolute = [this](const QString &url) {
        return m_options.absoluteUrl ? m_options.absoluteUrl(url) : url;
    };

    bool wantsCompanyLogo = false;
    QStringList urls;
    for (const nlohmann::ordered_json &part : receiptParts(configuration)) {
        const auto type = part.find("type");
        if (type == part.end() || !type->is_string() || type->get<std::string>() != "logo")
            continue;
        const auto url = part.find("url");
        const QString text =
            url != part.end() && url->is_string() ? QString::fromStdString(url->get<std::string>()) : QString();
        // Logo parts without an address share one company logo, and an address used by several
        // parts is loaded once.
        if (text.isEmpty())
            wantsCompanyLogo = true;
        else if (!urls.contains(text))
            urls << text;
    }
    for (const QString &url : std::as_const(urls)) {
        std::optional<ReceiptImage> image = co_await loadReceiptImage(absolute(url), m_options.images);
        if (!self)
            co_return ReceiptOutcome{{}, QStringLiteral("the kiosk closed")};
        // Keyed by the address as the configuration writes it, not the absolute one. A logo that
        // fails to load is left out and the receipt still goes on.
        if (image)
            job.data.images.insert(url, *image);
    }
    if (wantsCompanyLogo) {
        QString url = job.companyLogoUrl;
        if (url == kBuiltInWordmark)
            url = QStringLiteral("asset:assets/") + kBuiltInWordmarkAsset;
        if (url.isEmpty()) {
            safePrint(QStringLiteral("⚠️ QMS receipt: no company logo to print"), 1);
        } else {
            job.data.logo = co_await loadReceiptImage(url, m_options.images);
            if (!self)
                co_return ReceiptOutcome{{}, QStringLiteral("the kiosk closed")};
            safePrint(QStringLiteral("🖼 QMS receipt logo: ") + url + QStringLiteral(" → ") +
                          (job.data.logo ? QStringLiteral("ok") : QStringLiteral("failed")),
                      2);
        }
    }

    // Built before job.data is moved into the paper. Saved receipts are pruned by the pattern
    // "Ticket_*.pdf", so the prefix must match it.
    const QString name = QStringLiteral("Ticket_") + job.data.number;
    ReceiptPaper paper(configuration, std::move(job.data), job.language);
    paper.layout();
    const ReceiptCapture capture = captureReceipt(&paper, receiptDots(configuration), receiptWidth(configuration));
    if (capture.image.isNull())
        co_return ReceiptOutcome{{}, capture.error};
    const int paperMm = receiptPaperMm(configuration);
    co_return m_options.print
        ? m_options.print(capture.image, name, paperMm)
        : printReceiptImage(capture.image, name, paperMm, m_clock->now(), m_options.documentsFolder);
}

} // namespace kiosk
