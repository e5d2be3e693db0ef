#include "kiosk/receiptprint.h"

#include <QBuffer>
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
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    // No printing service, or one without a printer: the receipt is kept as a file rather than lost.
    if (printers.isEmpty())
        return saveReceiptFile(receiptPdf(image, std::nullopt, paperMm), name, now, documentsFolder);

    // The list already says which one is the default: no second question to the print service.
    auto chosen = std::find_if(printers.begin(), printers.end(), [](const QPrinterInfo &p) { return p.isDefault(); });
    if (chosen == printers.end())
        chosen = std::find_if(printers.begin(), printers.end(), [](const QPrinterInfo &p) {
            return p.printerName() == QLatin1String("NPI Integration Driver");
        });
    if (chosen == printers.end())
        chosen = printers.begin();
    LogService::console(QStringLiteral("QMS receipt: printing on \"") + chosen->printerName() + QLatin1Char('"'), 2);

    QPrinter printer(*chosen, QPrinter::HighResolution);
    printer.setDocName(name);
    const std::optional<QPageLayout> format = printer.pageLayout();
    const ReceiptPageGeometry g = receiptPageGeometry(format, paperMm, image.size());
    printer.setFullPage(true);
    if (!printer.setPageLayout(pageOf(g)))
        return {{}, QStringLiteral("the printer refused the job")};
    QPainter painter;
    if (!painter.begin(&printer))
        return {{}, QStringLiteral("the printer refused the job")};
    painter.drawImage(receiptRect(g, printer.resolution() / 25.4), image);
    if (!painter.end())
        return {{}, QStringLiteral("the printer refused the job")};
    return {chosen->printerName(), {}};
}

} // namespace kiosk
