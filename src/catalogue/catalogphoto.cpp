/*
 * Fetches a picture over the network and paints it inside a framed shape. A new source, once the
 * component is complete, drops the running request and the old picture, and starts a new request
 * whose reply ends in either a stored image or the failed signal. m_reply names the one request
 * that still counts, and setImage is the single place where the picture changes. Changes of look
 * only repaint and never fetch again.
 */
#include "catalogue/catalogphoto.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>

#include <algorithm>

#include "catalogue/catalogmarks.h"

namespace {

// Requests without their own time-out wait at most this long for an answer.
constexpr int kTransferTimeoutMs = 30000;

} // namespace

CatalogPhoto::CatalogPhoto(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

CatalogPhoto::~CatalogPhoto()
{
    // The manager can be the engine's and outlive this item, so a transfer still running is
    // stopped here.
    if (m_reply)
        m_reply->abort();
}

void CatalogPhoto::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    // While QML is still setting the initial properties the address is only stored;
    // componentComplete then starts the one fetch for it.
    if (isComponentComplete())
        fetch();
}

void CatalogPhoto::setFill(const QColor &color)
{
    if (color == m_fill)
        return;
    m_fill = color;
    restyle();
}

void CatalogPhoto::setBorderColor(const QColor &color)
{
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    restyle();
}

void CatalogPhoto::setBorderWidth(qreal width)
{
    if (width == m_borderWidth)
        return;
    m_borderWidth = width;
    restyle();
}

void CatalogPhoto::setRadius(qreal radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    restyle();
}

void CatalogPhoto::setCircle(bool circle)
{
    if (circle == m_circle)
        return;
    m_circle = circle;
    restyle();
}

void CatalogPhoto::restyle()
{
    Q_EMIT lookChanged();
    update();
}

void CatalogPhoto::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    fetch();
}

QNetworkAccessManager *CatalogPhoto::network()
{
    // An item that belongs to a QML engine shares the engine's manager. Without an engine it makes
    // its own on first use, as its child, and keeps it for later fetches.
    if (QQmlEngine *engine = qmlEngine(this))
        return engine->networkAccessManager();
    if (!m_ownNetwork)
        m_ownNetwork = new QNetworkAccessManager(this);
    return m_ownNetwork;
}

void CatalogPhoto::fetch()
{
    if (m_reply) {
        QNetworkReply *old = m_reply;
        // m_reply must be cleared before abort(), which emits finished at once: finished() then
        // sees a reply that no longer counts and does not report a failure for the old source.
        m_reply = nullptr;
        old->abort();
        old->deleteLater();
    }
    // The old picture goes before the new one arrives, so loaded turns false and only fill and
    // border show meanwhile.
    setImage(QImage());
    // The views pass checked addresses; the item checks again so that no other scheme is opened.
    const QUrl url = catalog::networkImageUrl(m_source.toString());
    // An empty source just clears the picture, while a non-empty one that is refused reports
    // failed, here still within the call that set it.
    if (url.isEmpty()) {
        if (!m_source.isEmpty())
            Q_EMIT failed();
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = network()->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

void CatalogPhoto::finished(QNetworkReply *reply)
{
    reply->deleteLater();
    // A reply for a source that has since changed draws nothing.
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    QImage image;
    if (reply->error() == QNetworkReply::NoError)
        image.loadFromData(reply->readAll());
    // A network error and data that cannot be decoded both leave the image null and end here.
    if (image.isNull()) {
        Q_EMIT failed();
        return;
    }
    setImage(image);
}

void CatalogPhoto::setImage(const QImage &image)
{
    const bool was = loaded();
    m_image = image;
    update();
    // Only a change between having and not having a picture is signalled, so clearing an already
    // empty item stays silent.
    if (was != loaded())
        Q_EMIT loadedChanged();
}

void CatalogPhoto::paint(QPainter *painter)
{
    const QRectF box(0, 0, width(), height());
    QPainterPath shape;
    if (m_circle)
        shape.addEllipse(box);
    else
        shape.addRoundedRect(box, std::min(m_radius, box.width() / 2), std::min(m_radius, box.height() / 2));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillPath(shape, m_fill);
    if (!m_image.isNull() && !box.isEmpty()) {
        // Cover: scale until both sides are filled, keep the middle.
        const QSizeF scaled = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        painter->save();
        painter->setClipPath(shape);
        painter->drawImage(target, m_image);
        // This lifts the clip again, so that it does not trim the border's smooth edge.
        painter->restore();
    }
    if (m_borderWidth > 0 && m_borderColor.alpha() > 0) {
        // A stroke lies half on each side of its path, so the path moves in by half the width to
        // stay inside the box. With width 4 and radius 10 in a 100 by 100 box, the path's radius
        // is 8 and the outer edge gets 10 again.
        const qreal half = m_borderWidth / 2;
        const QRectF inner = box.adjusted(half, half, -half, -half);
        QPainterPath border;
        if (m_circle)
            border.addEllipse(inner);
        else
            border.addRoundedRect(inner, std::max<qreal>(0, std::min(m_radius, inner.width() / 2) - half),
                                  std::max<qreal>(0, std::min(m_radius, inner.height() / 2) - half));
        painter->strokePath(border, QPen(m_borderColor, m_borderWidth));
    }
}
