/*
 * Shows one child item in a clipped box, enlarged so that a chosen part of it fills the box. The
 * crop values are fractions of the box size. Changes of child, crop or geometry all go through
 * layoutChild(), which sizes the child to the box and passes scale and shift to a transform
 * attached to that child.
 */
#include "render/croppedwidget.h"

#include <QMatrix4x4>

// Scales and shifts the child so that the crop rectangle fills the box; the identity for the full
// rectangle.
class CropTransform : public QQuickTransform {
public:
    using QQuickTransform::QQuickTransform;

    void set(qreal scaleX, qreal scaleY, qreal shiftX, qreal shiftY)
    {
        if (scaleX == m_scaleX && scaleY == m_scaleY && shiftX == m_shiftX && shiftY == m_shiftY)
            return;
        m_scaleX = scaleX;
        m_scaleY = scaleY;
        m_shiftX = shiftX;
        m_shiftY = shiftY;
        update();
    }

    void applyTo(QMatrix4x4 *matrix) const override
    {
        if (m_scaleX == 1 && m_scaleY == 1 && m_shiftX == 0 && m_shiftY == 0)
            return;
        // In this order a point is shifted first and scaled afterwards, x becoming (x + shiftX) *
        // scaleX, so the shifts are in the child's unscaled units.
        matrix->scale(float(m_scaleX), float(m_scaleY));
        matrix->translate(float(m_shiftX), float(m_shiftY));
    }

private:
    qreal m_scaleX = 1;
    qreal m_scaleY = 1;
    qreal m_shiftX = 0;
    qreal m_shiftY = 0;
};

CroppedWidget::CroppedWidget(QQuickItem *parent) : QQuickItem(parent)
{
    setClip(true);
}

CroppedWidget::~CroppedWidget() = default;

void CroppedWidget::setChild(QQuickItem *child)
{
    if (m_child == child)
        return;
    if (m_child) {
        // A child handed on elsewhere leaves without this box's scaling.
        if (m_transform)
            m_transform->set(1, 1, 0, 0);
        m_child->setParentItem(nullptr);
    }
    m_child = child;
    // The old transform is not deleted here: it belongs to the old child and stays with it as an
    // identity.
    m_transform = nullptr;
    if (m_child) {
        m_child->setParentItem(this);
        m_transform = new CropTransform(m_child);
        m_transform->appendToItem(m_child);
    }
    layoutChild();
    Q_EMIT childChanged();
}

// Shared by the four setters; `field` is the member to change, and an equal value causes neither a
// layout nor a signal.
void CroppedWidget::setCrop(qreal &field, qreal value)
{
    if (field == value)
        return;
    field = value;
    layoutChild();
    Q_EMIT cropChanged();
}

void CroppedWidget::setCropLeft(qreal value)
{
    setCrop(m_cropLeft, value);
}

void CroppedWidget::setCropTop(qreal value)
{
    setCrop(m_cropTop, value);
}

void CroppedWidget::setCropWidth(qreal value)
{
    setCrop(m_cropWidth, value);
}

void CroppedWidget::setCropHeight(qreal value)
{
    setCrop(m_cropHeight, value);
}

bool CroppedWidget::showsChild() const
{
    return width() > 0 && height() > 0 && m_cropWidth > 0 && m_cropHeight > 0;
}

void CroppedWidget::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    layoutChild();
}

void CroppedWidget::layoutChild()
{
    if (!m_child)
        return;
    // A box without area shows nothing, and the child is not laid out at a size of nothing.
    if (!showsChild()) {
        // Returning here also keeps a zero crop width or height away from the divisions below.
        m_child->setVisible(false);
        return;
    }
    const qreal w = width();
    const qreal h = height();
    m_child->setPosition(QPointF(0, 0));
    m_child->setSize(QSizeF(w, h));
    // For a 200 by 100 box with left 0.25, top 0, width 0.5 and height 1, the scale is 2 by 1 and
    // the shift -50 by 0: child x 50 lands on 0 and x 150 on 200.
    m_transform->set(1 / m_cropWidth, 1 / m_cropHeight, -m_cropLeft * w, -m_cropTop * h);
    m_child->setVisible(true);
}
