#include "kioskscreens/ktapitem.h"

#include <QPointer>

namespace kioskscreens {

KTapItem::KTapItem(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
}

void KTapItem::fire()
{
    // The action may rebuild the screen and with it this item.
    QPointer<KTapItem> self(this);
    Q_EMIT tapped();
    if (self && m_onTap) {
        const auto onTap = m_onTap;
        onTap();
    }
}

void KTapItem::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    event->accept();
}

void KTapItem::mouseReleaseEvent(QMouseEvent *event)
{
    const bool inside = contains(event->position());
    event->accept();
    if (m_pressed && inside) {
        m_pressed = false;
        fire();
    }
    m_pressed = false;
}

void KTapItem::touchEvent(QTouchEvent *event)
{
    event->accept();
    if (event->points().isEmpty())
        return;
    const QEventPoint &point = event->points().first();
    if (point.state() == QEventPoint::Pressed)
        m_pressed = true;
    else if (point.state() == QEventPoint::Released) {
        const bool inside = contains(point.position());
        if (m_pressed && inside) {
            m_pressed = false;
            fire();
        }
        m_pressed = false;
    }
}

} // namespace kioskscreens
