#pragma once

#include <QColor>
#include <QRectF>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>

#include "kiosk/keypress.h"
#include "kiosk/kiosktextfit.h"
#include "kioskscreens/kioskctx.h"
#include "kioskscreens/kioskpainteditem.h"

namespace kioskscreens {

// The read-only field an answer or a booking reference is typed into on the kiosk's own keyboard: the value
// on one line at the line height of its style, vertically centred, from the start side and scrolled only as
// far as keeps the caret inside, with an ever visible caret and the selection in the accent colour. It never
// asks the platform for an input method and hardware keys cannot change it; a finger places the caret or
// selects, and the new selection goes to `onSelect` when the finger lifts (a host rebuilding from there lets
// the old field go with deleteLater). Without `onSelect` it takes no touches.
class KioskTextFieldItem : public KioskPaintedItem {
    Q_OBJECT
public:
    using OnSelect = std::function<void(int start, int end)>;

    // direction: none follows the text, with the kiosk language's direction when it has no strong character.
    // An empty area leaves the geometry to the host.
    KioskTextFieldItem(QQuickItem *parent, const KioskCtx &ctx, kiosk::EditingValue value,
                       const kiosk::KioskTextStyle &style, const QColor &caretColor, double caretHeight,
                       std::optional<Qt::LayoutDirection> direction, OnSelect onSelect, const QRectF &area);

    const kiosk::EditingValue &value() const { return m_value; }
    const kiosk::KioskTextStyle &style() const { return m_style; }
    bool rightToLeft() const { return m_rtl; }
    // Item coordinates: the caret, and where it would stand at a position of the text.
    QRectF caretRect() const;
    QRectF cursorRect(int position) const;
    int positionAt(const QPointF &point) const;

    void paint(QPainter *painter) override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void touchEvent(QTouchEvent *event) override;
    void mouseUngrabEvent() override;
    void touchUngrabEvent() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void relayout();
    double textX() const;
    double lineX(int position) const;
    void drag(const QPointF &point, bool start);
    void release();

    kiosk::EditingValue m_value;
    kiosk::KioskTextStyle m_style;
    QColor m_caretColor;
    QColor m_accent;
    double m_caretHeight;
    bool m_rtl = false;
    OnSelect m_onSelect;
    std::unique_ptr<QTextLayout> m_layout;
    double m_textWidth = 0;
    double m_textHeight = 0;
    int m_anchor = -1;
    double m_dragOrigin = 0;
};

} // namespace kioskscreens
