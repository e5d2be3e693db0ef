#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kioskscreens {

// Where the fixed kiosk canvas sits in the space it is given: 1080 x 1920, or 1920 x 1080 when the space is
// wider than tall, scaled uniformly to fit and centred. The QML stage places the canvas by these values.
struct CanvasPlacement {
    bool landscape = false;
    double canvasWidth = 1080;
    double canvasHeight = 1920;
    double scale = 1;
    double x = 0;
    double y = 0;
};
CanvasPlacement placeCanvas(double spaceWidth, double spaceHeight);

class KioskCanvas : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool landscape READ landscape NOTIFY placed)
    Q_PROPERTY(qreal canvasWidth READ canvasWidth NOTIFY placed)
    Q_PROPERTY(qreal canvasHeight READ canvasHeight NOTIFY placed)
    Q_PROPERTY(qreal canvasScale READ canvasScale NOTIFY placed)
    Q_PROPERTY(qreal canvasX READ canvasX NOTIFY placed)
    Q_PROPERTY(qreal canvasY READ canvasY NOTIFY placed)
    // The item that holds the screens: its kiosk items redraw at the new scale after every placement.
    Q_PROPERTY(QQuickItem *content READ content WRITE setContent NOTIFY contentChanged)
public:
    explicit KioskCanvas(QQuickItem *parent = nullptr);

    bool landscape() const { return m_placement.landscape; }
    qreal canvasWidth() const { return m_placement.canvasWidth; }
    qreal canvasHeight() const { return m_placement.canvasHeight; }
    qreal canvasScale() const { return m_placement.scale; }
    qreal canvasX() const { return m_placement.x; }
    qreal canvasY() const { return m_placement.y; }
    QQuickItem *content() const { return m_content; }
    void setContent(QQuickItem *content);

Q_SIGNALS:
    void placed();
    void contentChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void place();
    CanvasPlacement m_placement;
    QQuickItem *m_content = nullptr;
};

} // namespace kioskscreens
