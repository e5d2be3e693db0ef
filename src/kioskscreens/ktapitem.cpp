/*
 * Turns a press and a release inside one rectangle into a single action; mouse and touch share the
 * pressed flag and both end in fire(), which emits the signal before it calls the stored action.
 */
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
        // The copy keeps the function alive while it runs, even if the action replaces m_onTap or
        // destroys the item.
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
    // Only the first point of an event counts; further fingers neither arm nor fire the tap.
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

KTapItem *tapCovering(QQuickItem *box, std::function<void()> onTap)
{
    if (!onTap)
        return nullptr;
    auto *tap = new KTapItem(box);
    // Keeps the tap area above labels and icons added to the box later with the default z.
    tap->setZ(10);
    tap->setOnTap(std::move(onTap));
    QObject::connect(box, &QQuickItem::widthChanged, tap, [tap, box] { tap->setWidth(box->width()); });
    QObject::connect(box, &QQuickItem::heightChanged, tap, [tap, box] { tap->setHeight(box->height()); });
    // The connections report later changes only, so the present size is taken over here.
    tap->setSize(box->size());
    return tap;
}

} // namespace kioskscreens
