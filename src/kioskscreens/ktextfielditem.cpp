/*
 * Paints one line of text with its selection and caret, and turns a press, drag and release into a
 * new selection. A new value, style or direction rebuilds the layout in relayout(), whereas
 * colours and geometry only repaint. The scroll offset follows from the caret: origin() works it
 * out afresh for paint(), caretX() and each press. A drag edits the item's own copy of the value,
 * which goes to the callback on release.
 */
#include "kioskscreens/ktextfielditem.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kioskscreens {

namespace {
constexpr double kCaretWidth = 2.9;
}

KTextFieldItem::KTextFieldItem(QQuickItem *parent) : KioskPaintedItem(parent)
{
    setClip(true);
    relayout();
}

void KTextFieldItem::setValue(const kiosk::EditingValue &value)
{
    m_value = value;
    relayout();
}

void KTextFieldItem::setStyle(const kiosk::KioskTextStyle &style)
{
    m_style = style;
    relayout();
}

void KTextFieldItem::setCaret(const QColor &color, double height)
{
    m_caretColor = color;
    m_caretHeight = height;
    update();
}

void KTextFieldItem::setSelectionColor(const QColor &color)
{
    m_selectionColor = color;
    update();
}

void KTextFieldItem::setRightToLeft(bool rtl)
{
    m_rtl = rtl;
    relayout();
}

void KTextFieldItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    KioskPaintedItem::geometryChange(newGeometry, oldGeometry);
    update();
}

int KTextFieldItem::caretPosition() const
{
    const int end = m_value.selectionEnd;
    // No selection (or one outside the text) puts the caret at the end.
    return end < 0 || end > m_value.text.size() ? int(m_value.text.size()) : end;
}

// Lays the text out unwrapped and left aligned, independent of the item's size, which is why a
// resize needs no new layout.
void KTextFieldItem::relayout()
{
    m_layout = std::make_unique<QTextLayout>();
    const kiosk::TextMeasure measure =
        kiosk::layoutKioskText(*m_layout, m_value.text, m_style, m_rtl, false, 0, true, Qt::AlignLeft);
    m_textWidth = std::ceil(measure.widest);
    m_textHeight = measure.height;
    update();
}

double KTextFieldItem::naturalCaret() const
{
    return m_layout && m_layout->lineCount() ? m_layout->lineAt(0).cursorToX(caretPosition()) : 0;
}

// With a width of 300 and the caret at 350 in left-to-right text, 350 + 2.9 overshoots by 52.9, so
// the text starts at -52.9 and the caret ends flush with the right edge.
double KTextFieldItem::origin() const
{
    // The text stands at the start edge and scrolls only as far as keeps the caret inside.
    double at = m_rtl ? width() - m_textWidth : 0;
    const double caret = at + naturalCaret();
    if (caret + kCaretWidth > width())
        at -= caret + kCaretWidth - width();
    else if (caret < 0)
        at -= caret;
    return at;
}

void KTextFieldItem::setOnSelect(std::function<void(const kiosk::EditingValue &)> onSelect)
{
    m_onSelect = std::move(onSelect);
    // Without a callback the item takes no mouse button, so presses go to whatever lies beneath.
    setAcceptedMouseButtons(m_onSelect ? Qt::LeftButton : Qt::NoButton);
}

int KTextFieldItem::positionAt(double x) const
{
    if (!m_layout || m_layout->lineCount() == 0)
        return 0;
    // Uses the offset frozen at the press, not origin(), which would shift under the finger as the
    // caret moves.
    return m_layout->lineAt(0).xToCursor(x - m_dragOrigin);
}

void KTextFieldItem::mousePressEvent(QMouseEvent *event)
{
    // The text stays where it stood when the finger came down, however the selection grows.
    m_dragOrigin = origin();
    const int at = positionAt(event->position().x());
    // Equal ends are a bare caret. Moves change only the end, so the start stays as the anchor and
    // may come to lie after it.
    m_value.selectionStart = at;
    m_value.selectionEnd = at;
    update();
    event->accept();
}

void KTextFieldItem::mouseMoveEvent(QMouseEvent *event)
{
    m_value.selectionEnd = positionAt(event->position().x());
    update();
    event->accept();
}

void KTextFieldItem::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_onSelect) {
        const auto onSelect = m_onSelect;
        onSelect(m_value);
    }
}

double KTextFieldItem::caretX() const
{
    return origin() + naturalCaret();
}

void KTextFieldItem::paint(QPainter *painter)
{
    if (!m_layout)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const double y = (height() - m_textHeight) / 2;
    const double at = origin();
    const int size = int(m_value.text.size());
    // A backward drag leaves the start after the end, so the ends are ordered here and held inside
    // the text.
    const int from = std::clamp(std::min(m_value.selectionStart, m_value.selectionEnd), 0, size);
    const int to = std::clamp(std::max(m_value.selectionStart, m_value.selectionEnd), 0, size);
    if (m_value.selectionStart >= 0 && to > from && m_layout->lineCount()) {
        const QTextLine line = m_layout->lineAt(0);
        // In right-to-left text the later position has the smaller x, hence the minimum and the
        // absolute width below.
        const double a = line.cursorToX(from), b = line.cursorToX(to);
        painter->fillRect(QRectF(at + std::min(a, b), y, std::abs(b - a), m_textHeight), m_selectionColor);
    }
    painter->setPen(m_style.color);
    m_layout->draw(painter, QPointF(at, y));
    QPainterPath path;
    path.addRoundedRect(QRectF(caretX(), (height() - m_caretHeight) / 2, kCaretWidth, m_caretHeight), 1.5, 1.5);
    painter->fillPath(path, m_caretColor);
}

} // namespace kioskscreens
