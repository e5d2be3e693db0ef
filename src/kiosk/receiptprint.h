#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QPageLayout>
#include <QString>

#include <optional>

namespace kiosk {

// Where the receipt sits on its PDF page, in millimetres.
struct ReceiptPageGeometry {
    qreal pageWidth = 0;
    qreal pageHeight = 0;
    qreal left = 0;
    qreal top = 0;
    qreal bottom = 0;
    qreal receiptWidth = 0;
    qreal receiptHeight = 0;
    bool formatUsed = false; // the printer's page decided, not the paper width
};

// The page for a receipt bitmap: the printer's page format when it is a usable receipt page,
// else the paper width alone.
ReceiptPageGeometry receiptPageGeometry(const std::optional<QPageLayout> &format, int paperMm, QSize image);

// A one-page PDF holding the bitmap as the geometry places it.
QByteArray receiptPdf(const QImage &image, const std::optional<QPageLayout> &format, int paperMm);

struct ReceiptOutcome {
    QString result; // the printer's name or the saved file's path
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Saves the PDF as <name>_<stamp>.pdf in the folder (default: the documents folder), readable by the
// player's user only; only the newest kKeptReceipts "Ticket_*.pdf" files stay.
inline constexpr int kKeptReceipts = 500;
ReceiptOutcome saveReceiptFile(const QByteArray &pdf, const QString &name, const QDateTime &now,
                               const QString &folder = {});

// Prints the bitmap on the default receipt printer without a dialog, or saves it as a PDF when
// the machine has no printer.
ReceiptOutcome printReceiptImage(const QImage &image, const QString &name, int paperMm, const QDateTime &now,
                                 const QString &documentsFolder = {});

} // namespace kiosk
