#pragma once

#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

class QPainter;

namespace kiosk {

// A decoded logo and the size it is laid out at (a raster's pixels, an SVG's own size).
struct ReceiptImage {
    QImage image;
    QSizeF natural;
};

// What one receipt prints; filled once per ticket.
struct ReceiptData {
    QString number;
    QDateTime issuedAt; // local
    QString service;
    QString customerType;
    QString company;
    QString branch;
    QString address;
    QString kiosk;
    QString reference;
    QString qrText;
    std::optional<int> ahead;
    std::optional<int> waitMinutes;
    QList<QPair<QString, QString>> answers; // label, answer text
    std::optional<ReceiptImage> logo;
    QHash<QString, ReceiptImage> images; // by the url of the logo part
};

// The receipt the kiosk prints when the ticket brings no design of its own.
nlohmann::ordered_json defaultReceiptConfiguration();

// The visible parts, header then ticket then footer: objects whose "hidden" is not exactly true.
std::vector<nlohmann::ordered_json> receiptParts(const nlohmann::ordered_json &configuration);

// 58 mm paper only for a "width" that is the number 58; 80 mm otherwise.
int receiptPaperMm(const nlohmann::ordered_json &configuration);
int receiptWidth(const nlohmann::ordered_json &configuration); // layout width, logical pixels
int receiptDots(const nlohmann::ordered_json &configuration);  // bitmap width, printer dots

// "ar" for exactly "ar", else "en".
QString receiptLanguage(const QString &language);

// One receipt laid out at its paper's width, top to bottom, in a fixed environment (no text scaling,
// pixel ratio 1), right to left for Arabic.
class ReceiptPaper {
public:
    ReceiptPaper(nlohmann::ordered_json configuration, ReceiptData data, QString language);

    void layout();
    bool isLaidOut() const { return m_laidOut; }
    // Layout width and the height the parts need.
    QSizeF size() const { return m_size; }
    void paint(QPainter &painter) const;
    const nlohmann::ordered_json &configuration() const { return m_configuration; }
    // The texts drawn, in order (what a reader of the slip sees).
    QStringList texts() const { return m_texts; }

private:
    struct Block {
        qreal height = 0;
        std::function<void(QPainter &, qreal top)> draw;
    };
    std::optional<Block> build(const nlohmann::ordered_json &part);
    Block textBlock(const QString &text, QFont font, Qt::Alignment align, qreal lineHeight, qreal width, qreal x = 0,
                    bool leftToRight = false);
    Block rowsBlock(const QList<QPair<QString, QString>> &rows, QFont font);
    QFont baseFont() const;
    QString word(const QString &key, std::optional<int> value = std::nullopt) const;
    QString localizedText(const nlohmann::ordered_json &value) const;

    nlohmann::ordered_json m_configuration;
    ReceiptData m_data;
    QString m_language;
    bool m_rtl = false;
    qreal m_base = 12.5;
    qreal m_inner = 0;                             // width inside the padding
    std::vector<std::pair<qreal, Block>> m_blocks; // top, block
    QSizeF m_size;
    QStringList m_texts;
    bool m_laidOut = false;
};

struct ReceiptCapture {
    QImage image; // null on failure
    QString error;
};

// The laid-out paper as a bitmap of exactly `dots` pixels across (pixel ratio dots / width).
ReceiptCapture captureReceipt(const ReceiptPaper *paper, int dots, int width);

} // namespace kiosk
