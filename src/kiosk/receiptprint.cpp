#include "kiosk/receiptprint.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <memory>

#include "base/appfunctions.h"
#include "base/logservice.h"

namespace kiosk {

namespace {

QString mm(qreal value)
{
    return QString::number(value, 'f', 1);
}

QRectF receiptRect(const ReceiptPageGeometry &g, qreal unitsPerMm)
{
    return QRectF(g.left * unitsPerMm, g.top * unitsPerMm, g.receiptWidth * unitsPerMm, g.receiptHeight * unitsPerMm);
}

QPageLayout pageOf(const ReceiptPageGeometry &g)
{
    return QPageLayout(
        QPageSize(QSizeF(g.pageWidth, g.pageHeight), QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// The receipt printer chosen last time, ready for the next job, with the page format it offered.
// Listing the printers makes the print service describe each one, and a new QPrinter has the
// chosen one described again: for every receipt that took longer than handing the job over.
// Each job still asks which printer would be chosen now (a short question); another answer, or
// a failed job, drops it.
struct ChosenPrinter {
    QString name;
    std::unique_ptr<QPrinter> printer;
    std::optional<QPageLayout> format;
};

std::unique_ptr<ChosenPrinter> &chosenPrinter()
{
    static std::unique_ptr<ChosenPrinter> chosen;
    return chosen;
}

// A printer outliving the application would be released after the print service is gone.
void releaseChosenPrinter()
{
    chosenPrinter().reset();
}

const QString kNamedDriver = QStringLiteral("NPI Integration Driver");

// The name the choice below would give, from the names alone; empty without a printer.
QString printerToChoose()
{
    const QString byDefault = QPrinterInfo::defaultPrinterName();
    if (!byDefault.isEmpty())
        return byDefault;
    const QStringList names = QPrinterInfo::availablePrinterNames();
    return names.contains(kNamedDriver) ? kNamedDriver : names.value(0);
}

std::unique_ptr<ChosenPrinter> lookUpPrinter(const QList<QPrinterInfo> &printers)
{
    // The list already says which one is the default: no second question to the print service.
    auto chosen = std::find_if(printers.begin(), printers.end(), [](const QPrinterInfo &p) { return p.isDefault(); });
    if (chosen == printers.end())
        chosen = std::find_if(printers.begin(), printers.end(),
                              [](const QPrinterInfo &p) { return p.printerName() == kNamedDriver; });
    if (chosen == printers.end())
        chosen = printers.begin();
    auto result = std::make_unique<ChosenPrinter>();
    result->name = chosen->printerName();
    result->printer = std::make_unique<QPrinter>(*chosen, QPrinter::HighResolution);
    result->format = result->printer->pageLayout();
    static bool releaseArmed = false;
    if (!std::exchange(releaseArmed, true))
        qAddPostRoutine(releaseChosenPrinter);
    return result;
}

ReceiptOutcome printOn(ChosenPrinter &chosen, const QImage &image, const QString &name, int paperMm)
{
    LogService::console(QStringLiteral("QMS receipt: printing on \"") + chosen.name + QLatin1Char('"'), 2);
    QPrinter &printer = *chosen.printer;
    printer.setDocName(name);
    const ReceiptPageGeometry g = receiptPageGeometry(chosen.format, paperMm, image.size());
    printer.setFullPage(true);
    if (!printer.setPageLayout(pageOf(g)))
        return {{}, QStringLiteral("the printer refused the job")};
    QPainter painter;
    if (!painter.begin(&printer))
        return {{}, QStringLiteral("the printer refused the job")};
    painter.drawImage(receiptRect(g, printer.resolution() / 25.4), image);
    if (!painter.end())
        return {{}, QStringLiteral("the printer refused the job")};
    return {chosen.name, {}};
}

} // namespace

ReceiptPageGeometry receiptPageGeometry(const std::optional<QPageLayout> &format, int paperMm, QSize image)
{
    ReceiptPageGeometry g;
    const qreal printable = paperMm >= 70 ? 72 : 48;
    std::optional<QSizeF> size;
    QMarginsF margins;
    if (format && format->isValid()) {
        size = format->pageSize().size(QPageSize::Millimeter);
        if (format->orientation() == QPageLayout::Landscape)
            size->transpose();
        margins = format->margins(QPageLayout::Millimeter);
    }
    const bool usable =
        size && size->width() > 20 && size->width() - margins.left() - margins.right() > 20 && size->width() < 120;
    if (format && !usable)
        LogService::console(
            QStringLiteral("QMS receipt: printer page ignored: ") +
                (size ? mm(size->width()) + QStringLiteral(" x ") + mm(size->height()) + QStringLiteral(" mm")
                      : QStringLiteral("none")),
            2);
    if (!usable) {
        g.receiptWidth = printable - 4;
        g.pageWidth = paperMm;
        g.left = (g.pageWidth - g.receiptWidth) / 2;
    } else {
        const qreal p = size->width() - margins.left() - margins.right();
        g.receiptWidth = std::min(printable, p) - 4;
        g.left = std::max<qreal>(0, margins.left() + (p - g.receiptWidth) / 2 - 1);
        g.top = margins.top();
        g.bottom = margins.bottom();
        g.pageWidth = size->width();
        g.formatUsed = true;
    }
    g.receiptHeight = image.width() > 0 ? g.receiptWidth * image.height() / image.width() : 0;
    g.pageHeight = g.top + g.receiptHeight + g.bottom;
    if (format)
        safePrint(QStringLiteral("🖨 QMS receipt page: printer ") + (size ? mm(size->width()) : QStringLiteral("?")) +
                      QStringLiteral(" mm (margins L ") + mm(margins.left()) + QStringLiteral(" · R ") +
                      mm(margins.right()) + QStringLiteral("), receipt ") + mm(g.receiptWidth) +
                      QStringLiteral(" mm at ") + mm(g.left) + QStringLiteral(" mm"),
                  2);
    return g;
}

QByteArray receiptPdf(const QImage &image, const std::optional<QPageLayout> &format, int paperMm)
{
    const ReceiptPageGeometry g = receiptPageGeometry(format, paperMm, image.size());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setPageLayout(pageOf(g));
        writer.setCreator(QStringLiteral("Vitrana"));
        QPainter painter(&writer);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(receiptRect(g, 300 / 25.4), image);
    }
    return buffer.data();
}

ReceiptOutcome saveReceiptFile(const QByteArray &pdf, const QString &name, const QDateTime &now, const QString &folder)
{
    const QString dir = folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : folder;
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return {{}, QStringLiteral("PDF not saved: no documents folder")};
    QString stamp = now.toString(Qt::ISODateWithMs);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
    stamp.truncate(19);
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString base = name;
    base.replace(unsafe, QStringLiteral("_"));
    const QString path = QDir(dir).filePath(base + QLatin1Char('_') + stamp + QStringLiteral(".pdf"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {{}, QStringLiteral("PDF not saved: ") + file.errorString()};
    // A receipt holds the visitor's answers: only the player's user reads it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (file.write(pdf) != pdf.size() || !file.commit())
        return {{}, QStringLiteral("PDF not saved: ") + file.errorString()};

    QFileInfoList saved = QDir(dir).entryInfoList({QStringLiteral("Ticket_*.pdf")}, QDir::Files, QDir::Time);
    for (qsizetype i = kKeptReceipts; i < saved.size(); ++i)
        QFile::remove(saved.at(i).filePath());
    return {path, {}};
}

ReceiptOutcome printReceiptImage(const QImage &image, const QString &name, int paperMm, const QDateTime &now,
                                 const QString &documentsFolder)
{
    std::unique_ptr<ChosenPrinter> &chosen = chosenPrinter();
    if (chosen && printerToChoose() != chosen->name)
        chosen.reset();
    const bool cached = chosen != nullptr;
    if (!chosen) {
        const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
        // No printing service, or one without a printer: the receipt is kept as a file rather than lost.
        if (printers.isEmpty())
            return saveReceiptFile(receiptPdf(image, std::nullopt, paperMm), name, now, documentsFolder);
        chosen = lookUpPrinter(printers);
    }
    const ReceiptOutcome outcome = printOn(*chosen, image, name, paperMm);
    if (outcome.ok())
        return outcome;
    chosen.reset();
    // The printer known from before may be gone or replaced: one more try with a fresh look.
    return cached ? printReceiptImage(image, name, paperMm, now, documentsFolder) : outcome;
}

} // namespace kiosk
