#include "serverwidgets/qrcodeitem.h"

#include <QPainter>

#include <cmath>

#include <qrencode.h>

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_size = 0;
    m_dark.clear();
    const QByteArray bytes = text.toUtf8();
    if (!bytes.isEmpty()) {
        // Version 0: the smallest that fits; 8-bit mode keeps the link exactly as it is.
        if (QRcode *code = QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_L)) {
            m_size = code->width;
            m_dark.resize(size_t(m_size) * size_t(m_size));
            for (size_t i = 0; i < m_dark.size(); ++i)
                m_dark[i] = (code->data[i] & 1) != 0;
            QRcode_free(code);
        }
    }
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter)
{
    const qreal side = width();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(QRectF(0, 0, side, side), Qt::white);
    if (m_size <= 0)
        return;
    const qreal inset = kFrame + kMargin;
    const qreal area = side - 2 * inset;
    if (area <= 0)
        return;
    // Whole pixels per module where there is room, so every module is as wide as the next.
    const qreal raw = area / m_size;
    const qreal module = raw >= 1 ? std::floor(raw) : raw;
    const qreal offset = std::round(inset + (area - module * m_size) / 2);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (int y = 0; y < m_size; ++y) {
        for (int x = 0; x < m_size; ++x) {
            if (dark(x, y))
                painter->drawRect(QRectF(offset + x * module, offset + y * module, module, module));
        }
    }
}
