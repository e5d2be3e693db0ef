#pragma once

#include <QColor>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "kiosk/kioskmetrics.h"
#include "kioskscreens/kioskpainteditem.h"
#include "kioskscreens/outershadow.h"

namespace kioskscreens {

class KBoxLayer;

// The kiosk's box: a fill with its own radius at each corner, CSS outer shadows behind it, an inner ring in
// front of its content and an optional bottom border (the underlined field).
class KBoxItem : public KioskPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(KBox)
    Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    // Per corner; a negative value takes `radius`.
    Q_PROPERTY(qreal topLeftRadius MEMBER m_topLeft WRITE setTopLeftRadius NOTIFY changed)
    Q_PROPERTY(qreal topRightRadius MEMBER m_topRight WRITE setTopRightRadius NOTIFY changed)
    Q_PROPERTY(qreal bottomRightRadius MEMBER m_bottomRight WRITE setBottomRightRadius NOTIFY changed)
    Q_PROPERTY(qreal bottomLeftRadius MEMBER m_bottomLeft WRITE setBottomLeftRadius NOTIFY changed)
    Q_PROPERTY(qreal ringWidth READ ringWidth WRITE setRingWidth NOTIFY changed)
    Q_PROPERTY(QColor ringColor READ ringColor WRITE setRingColor NOTIFY changed)
    Q_PROPERTY(qreal bottomBorderWidth MEMBER m_bottomBorder WRITE setBottomBorderWidth NOTIFY changed)
    Q_PROPERTY(QColor bottomBorderColor MEMBER m_bottomBorderColor WRITE setBottomBorderColor NOTIFY changed)
    // Entries {x, y, blur, spread, color}; the first lies on top.
    Q_PROPERTY(QVariantList shadows READ shadowList WRITE setShadowList NOTIFY changed)
public:
    explicit KBoxItem(QQuickItem *parent = nullptr);

    QColor fill() const { return m_fill; }
    void setFill(const QColor &fill);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    void setTopLeftRadius(qreal r);
    void setTopRightRadius(qreal r);
    void setBottomRightRadius(qreal r);
    void setBottomLeftRadius(qreal r);
    qreal ringWidth() const { return m_ringWidth; }
    void setRingWidth(qreal width);
    QColor ringColor() const { return m_ringColor; }
    void setRingColor(const QColor &color);
    void setBottomBorderWidth(qreal width);
    void setBottomBorderColor(const QColor &color);
    QVariantList shadowList() const;
    void setShadowList(const QVariantList &list);
    void setShadows(std::vector<kiosk::KShadow> shadows);
    const std::vector<kiosk::KShadow> &shadows() const { return m_shadows; }

    Radii radii() const;
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    void restyle();

    QColor m_fill = Qt::transparent;
    qreal m_radius = 0;
    qreal m_topLeft = -1, m_topRight = -1, m_bottomRight = -1, m_bottomLeft = -1;
    qreal m_ringWidth = 0;
    QColor m_ringColor = Qt::transparent;
    qreal m_bottomBorder = 0;
    QColor m_bottomBorderColor = Qt::transparent;
    std::vector<kiosk::KShadow> m_shadows;
    KBoxLayer *m_shadowLayer = nullptr;
    KBoxLayer *m_ringLayer = nullptr;
};

// The shadow behind a box and the ring in front of its content.
class KBoxLayer : public KioskPaintedItem {
    Q_OBJECT
public:
    enum class Kind { shadow, ring };
    KBoxLayer(Kind kind, KBoxItem *box);
    void paint(QPainter *painter) override;
    void setShadowImage(ShadowImage image);

private:
    Kind m_kind;
    KBoxItem *m_box;
    ShadowImage m_shadow;
};

} // namespace kioskscreens
