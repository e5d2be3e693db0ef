#pragma once

#include <QString>
#include <QtQml/qqmlregistration.h>

#include "base/jsontext.h"
#include "kioskscreens/kioskpainteditem.h"

namespace kioskscreens {

// Behind the kiosk canvas: the design's base colour over the whole space and, in "gradient" mode, the lower
// and then the upper elliptical glow.
class GlowBackdrop : public KioskPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The design's "background" section as JSON text.
    Q_PROPERTY(QString background READ background WRITE setBackground NOTIFY changed)
public:
    explicit GlowBackdrop(QQuickItem *parent = nullptr);

    QString background() const { return m_text; }
    void setBackground(const QString &json);
    void setBackgroundSection(const OrderedJson &section);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    QString m_text;
    OrderedJson m_background = OrderedJson::object();
};

} // namespace kioskscreens
