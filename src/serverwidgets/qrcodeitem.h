#pragma once

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

// A QR code of a text: error correction level L, the smallest version that holds it, black modules
// on white. The square takes the item's width and keeps a white margin of 10 pixels inside a white
// frame of 1 pixel.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)
    Q_PROPERTY(int modules READ modules NOTIFY textChanged FINAL)

public:
    static constexpr int kMargin = 10;
    static constexpr int kFrame = 1;

    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    // Modules on a side; 0 when the text could not be encoded.
    int modules() const { return m_size; }
    bool dark(int x, int y) const { return m_dark[size_t(y) * size_t(m_size) + size_t(x)]; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    int m_size = 0;
    std::vector<bool> m_dark;
};
