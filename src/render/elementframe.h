#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "core/csscolors.h"
#include "render/elementframing.h"
#include "render/elementstyle.h"

// What an element's frame draws around its content.
struct FrameDecoration {
    std::optional<QColor> fill;
    std::optional<CssGradient> gradient;
    double borderWidth = 0;
    QColor borderColor = Qt::transparent;
    double radius = 0;
    std::optional<BoxShadow> boxShadow;
    std::optional<CssShadow> cssShadow;
    double scale = 1;
    bool operator==(const FrameDecoration &) const = default;
};
Q_DECLARE_METATYPE(FrameDecoration)

// The decoration of an element's frame: an explicit background means no gradient; without one the
// element's gradient (if any) replaces the style's fill. Without a style of the builder's, the
// element's own lengths (border, radius, shadow) are design pixels, drawn at the design scale.
FrameDecoration frameDecorationFor(const nlohmann::ordered_json &elementData, const ElementFraming &framing, QSizeF box,
                                   double designScale);
// The style the frame draws: the builder's, else the element's own at the design scale.
ElementStyle frameStyleFor(const nlohmann::ordered_json &elementData, const ElementFraming &framing,
                           double designScale);

class FrameShadowLayer;

// The box of a template element: shadows (outside the box only, reaching beyond the item), fill or
// gradient, border and rounded corners. Painted once per decoration or size, never per frame. The
// content goes on top, clipped to the rounded box by a RoundedClip with the frame's radius.
class ElementFrame : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A FrameDecoration in a QVariant, for a controller that hands it over through QML.
    Q_PROPERTY(QVariant decoration READ decorationValue WRITE setDecorationValue NOTIFY decorationChanged)
    Q_PROPERTY(qreal radius READ radius NOTIFY decorationChanged)
public:
    explicit ElementFrame(QQuickItem *parent = nullptr);
    ~ElementFrame() override;

    void setDecoration(const FrameDecoration &decoration);
    const FrameDecoration &decoration() const { return m_decoration; }
    QVariant decorationValue() const { return QVariant::fromValue(m_decoration); }
    void setDecorationValue(const QVariant &value);
    qreal radius() const { return m_decoration.radius; }

    void paint(QPainter *painter) override;

signals:
    void decorationChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void layoutShadow();

    FrameDecoration m_decoration;
    FrameShadowLayer *m_shadow = nullptr;
};
