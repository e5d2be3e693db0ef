#include "serverwidgets/qrcodeitem.h"
#include "serverwidgets/qrmodules.h"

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
    // The smallest version that fits; 8-bit mode keeps the link exactly as it is.
    QrModules modules = qrModules(text, QR_ECLEVEL_L);
    m_size = modules.size;
    m_dark = std::move(modules.dark);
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
