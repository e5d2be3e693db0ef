#pragma once

#include <QColor>
#include <QTextLayout>

#include <functional>
#include <memory>

#include "kiosk/keypress.h"
#include "kiosk/kiosktextfit.h"
#include "kioskscreens/kioskpainteditem.h"

namespace kioskscreens {

// The read-only answer field: the value on one line with its selection and an ever-visible caret, vertically
// centred, scrolled so that the caret stays inside. It never asks the platform for a text-input keyboard.
class KTextFieldItem : public KioskPaintedItem {
    Q_OBJECT
public:
    explicit KTextFieldItem(QQuickItem *parent = nullptr);

    void setValue(const kiosk::EditingValue &value);
    const kiosk::EditingValue &value() const { return m_value; }
    void setStyle(const kiosk::KioskTextStyle &style);
    void setCaret(const QColor &color, double height);
    void setSelectionColor(const QColor &color);
    void setRightToLeft(bool rtl);
    bool rightToLeft() const { return m_rtl; }
    // Where the caret stands in the item (its left edge).
    double caretX() const;
    // A finger places the caret (a tap) or a selection (a drag); the owner of the value takes it.
    void setOnSelect(std::function<void(const kiosk::EditingValue &)> onSelect);

    void paint(QPainter *painter) override;

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int positionAt(double x) const;
    void relayout();
    int caretPosition() const;
    double naturalCaret() const;
    double origin() const;

    kiosk::EditingValue m_value;
    kiosk::KioskTextStyle m_style;
    QColor m_caretColor;
    double m_caretHeight = 0;
    QColor m_selectionColor;
    bool m_rtl = false;
    double m_textWidth = 0;
    double m_textHeight = 0;
    std::unique_ptr<QTextLayout> m_layout;
    std::function<void(const kiosk::EditingValue &)> m_onSelect;
    double m_dragOrigin = 0;
};

} // namespace kioskscreens
