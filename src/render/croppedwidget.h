#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class CropTransform;

// Gives its child exactly its own box, clipped to it, and shows nothing while the box has no area.
// The crop rectangle is in fractions of the box; the full rectangle (0, 0, 1, 1) leaves the child
// untransformed, any other one scales the child so that that part of it fills the box.
class CroppedWidget : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickItem *child READ child WRITE setChild NOTIFY childChanged FINAL)
    Q_PROPERTY(qreal cropLeft READ cropLeft WRITE setCropLeft NOTIFY cropChanged FINAL)
    Q_PROPERTY(qreal cropTop READ cropTop WRITE setCropTop NOTIFY cropChanged FINAL)
    Q_PROPERTY(qreal cropWidth READ cropWidth WRITE setCropWidth NOTIFY cropChanged FINAL)
    Q_PROPERTY(qreal cropHeight READ cropHeight WRITE setCropHeight NOTIFY cropChanged FINAL)

public:
    explicit CroppedWidget(QQuickItem *parent = nullptr);
    ~CroppedWidget() override;

    QQuickItem *child() const { return m_child; }
    void setChild(QQuickItem *child);
    qreal cropLeft() const { return m_cropLeft; }
    void setCropLeft(qreal value);
    qreal cropTop() const { return m_cropTop; }
    void setCropTop(qreal value);
    qreal cropWidth() const { return m_cropWidth; }
    void setCropWidth(qreal value);
    qreal cropHeight() const { return m_cropHeight; }
    void setCropHeight(qreal value);

    // The box has room for the child (and the crop rectangle has an area).
    bool showsChild() const;

Q_SIGNALS:
    void childChanged();
    void cropChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void layoutChild();
    void setCrop(qreal &field, qreal value);

    QPointer<QQuickItem> m_child;
    QPointer<CropTransform> m_transform; // owned by the child
    qreal m_cropLeft = 0;
    qreal m_cropTop = 0;
    qreal m_cropWidth = 1;
    qreal m_cropHeight = 1;
};
