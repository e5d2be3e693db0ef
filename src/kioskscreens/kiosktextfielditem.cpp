/*
 * Paints one line of text with its caret, selection and handles, and turns mouse or touch drags
 * into a selection. The text is laid out once at construction; afterwards textX() alone decides
 * where it stands, and painting, caret and hit testing all go through it. A drag starts with an
 * anchor, moves the selection's end and reports to the host on release. While the anchor is set,
 * the text's position is frozen.
 */
#include "kioskscreens/kiosktextfielditem.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "kiosk/kiosklanguages.h"

namespace kioskscreens {

namespace {

constexpr double kCaretWidth = 2.9;

} // namespace

KioskTextFieldItem::KioskTextFieldItem(QQuickItem *parent, const KioskCtx &ctx, kiosk::EditingValue value,
                                       const kiosk::KioskTextStyle &style, const QColor &caretColor, double caretHeight,
                                       std::optional<Qt::LayoutDirection> direction, OnSelect onSelect,
                                       const QRectF &area)
    : KioskPaintedItem(parent), m_value(std::move(value)), m_style(style), m_caretColor(caretColor),
      m_accent(ctx.accent()), m_caretHeight(std::isfinite(caretHeight) ? std::clamp(caretHeight, 0.0, 1000.0) : 0),
      m_onSelect(std::move(onSelect))
{
    // Out-of-range selections read as the end of the text, as the edits do.
    const int length = int(m_value.text.size());
    // One negative end moves both to the end of the text. For a text of length 5, (-1, 2) becomes
    // (5, 5), while (2, 9) is only cut to (2, 5).
    if (m_value.selectionStart < 0 || m_value.selectionEnd < 0)
        m_value.selectionStart = m_value.selectionEnd = length;
    m_value.selectionStart = std::min(m_value.selectionStart, length);
    m_value.selectionEnd = std::min(m_value.selectionEnd, length);
    // An explicit direction wins; otherwise the text decides, with the kiosk language's direction
    // handed over as the base.
    m_rtl = direction ? *direction == Qt::RightToLeft
                      : kiosk::plainDir(m_value.text, ctx.rtl() ? Qt::RightToLeft : Qt::LeftToRight) == Qt::RightToLeft;
    // Without a callback the field is display only and lets mouse and touch pass.
    setAcceptedMouseButtons(m_onSelect ? Qt::LeftButton : Qt::NoButton);
    setAcceptTouchEvents(bool(m_onSelect));
    if (!area.isEmpty()) {
        setPosition(area.topLeft());
        setSize(area.size());
    }
    relayout();
}

void KioskTextFieldItem::relayout()
{
    m_layout = std::make_unique<QTextLayout>();
    const kiosk::TextMeasure measure =
        kiosk::layoutKioskText(*m_layout, m_value.text, m_style, m_rtl, false, 0, true, Qt::AlignLeft);
    // Rounded up, so that the right-aligned start and the overflow test don't cut a fraction off
    // the text.
    m_textWidth = std::ceil(measure.widest);
    m_textHeight = measure.height;
    update();
}

void KioskTextFieldItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    KioskPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The text and caret positions depend on the field's size, so it repaints even if the texture
    // keeps its size. The layout itself stays as it is.
    update();
}

double KioskTextFieldItem::lineX(int position) const
{
    return m_layout->lineCount() > 0 ? m_layout->lineAt(0).cursorToX(position) : 0;
}

// Left edge of the text in item coordinates, negative once it scrolls. Width 200, text 300, left
// to right: a caret at 300 gives 197.1 - 300 = -102.9, a caret at 40 leaves it at 0.
double KioskTextFieldItem::textX() const
{
    // While a finger drags, the text stays where it stood when it came down, however the selection grows.
    if (m_anchor >= 0)
        return m_dragOrigin;
    // From the start side; a value wider than the field scrolls so that the caret stays in view.
    double x = m_rtl ? width() - m_textWidth : 0;
    if (m_textWidth <= width())
        return x;
    const double caret = lineX(m_value.selectionEnd);
    if (x + caret > width() - kCaretWidth)
        x = width() - kCaretWidth - caret;
    // Matters mostly right to left, where the text starts at a negative x: at -100 a caret at 50
    // would be hidden, so the text moves to -50.
    if (x + caret < 0)
        x = -caret;
    return x;
}

QRectF KioskTextFieldItem::cursorRect(int position) const
{
    double x = textX() + lineX(std::clamp(position, 0, int(m_value.text.size())));
    // Right to left the caret stands on the other side of its position.
    if (m_rtl)
        x -= kCaretWidth;
    const double h = std::min(m_caretHeight, std::max(0.0, height()));
    // The clamp keeps the full caret width visible at both edges; the outer std::max covers a
    // field narrower than the caret.
    return QRectF(std::clamp(x, 0.0, std::max(0.0, width() - kCaretWidth)), (height() - h) / 2, kCaretWidth, h);
}

QRectF KioskTextFieldItem::caretRect() const
{
    return cursorRect(m_value.selectionEnd);
}

int KioskTextFieldItem::positionAt(const QPointF &point) const
{
    if (m_layout->lineCount() == 0)
        return 0;
    // Inverse of the drawing offset: it must use the same textX() as paint(), or taps would land
    // beside the letters seen.
    return std::clamp(m_layout->lineAt(0).xToCursor(point.x() - textX()), 0, int(m_value.text.size()));
}

void KioskTextFieldItem::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setClipRect(boundingRect());
    const QPointF origin(textX(), (height() - m_textHeight) / 2);
    QList<QTextLayout::FormatRange> selections;
    // A backward drag leaves the start behind the end, so the two are ordered here for drawing
    // only.
    const int from = std::min(m_value.selectionStart, m_value.selectionEnd);
    const int to = std::max(m_value.selectionStart, m_value.selectionEnd);
    QColor highlight = m_accent;
    // Scales the accent's own alpha, so a translucent accent gives an even fainter highlight.
    highlight.setAlphaF(0.28f * highlight.alphaF());
    if (to > from) {
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = to - from;
        range.format.setBackground(highlight);
        selections.append(range);
    }
    painter->setPen(m_style.color);
    m_layout->draw(painter, origin, selections);
    if (to > from && m_layout->lineCount() > 0) {
        // Handles under both ends of the selection.
        const QTextLine line = m_layout->lineAt(0);
        for (const int end : {from, to}) {
            const double x = origin.x() + line.cursorToX(end);
            painter->setPen(Qt::NoPen);
            painter->setBrush(m_accent);
            // Handles hang below the text but stay inside the field: height 60 with text 40 high
            // puts the centre at 53, not 57.
            painter->drawEllipse(QPointF(x, std::min(height() - 7, origin.y() + m_textHeight + 7)), 7, 7);
        }
    }
    QPainterPath caret;
    caret.addRoundedRect(caretRect(), 1.5, 1.5);
    painter->fillPath(caret, m_caretColor);
}

// Handles press and move alike. A press sets both ends to the same position, which places the
// caret; later moves shift the end alone.
void KioskTextFieldItem::drag(const QPointF &point, bool start)
{
    if (start) {
        // The order matters: with the anchor cleared textX() gives the live position, which is
        // stored before the new anchor makes textX() return the stored one.
        m_anchor = -1;
        m_dragOrigin = textX();
        m_anchor = positionAt(point);
    }
    const int at = positionAt(point);
    // A move without a press, or after the grab was lost, changes nothing.
    if (m_anchor < 0)
        return;
    m_value.selectionStart = m_anchor;
    m_value.selectionEnd = at;
    update();
}

void KioskTextFieldItem::release()
{
    // Reports once per press: after an ungrab, or on a second release, there is no anchor left.
    if (m_anchor < 0)
        return;
    // Cleared before the callback, so a host that reads the caret from inside it gets the scrolled
    // position again.
    m_anchor = -1;
    if (m_onSelect) {
        // The host may rebuild the screen, and this field with it.
        const OnSelect onSelect = m_onSelect;
        // The ends go out as dragged, so the start may be greater than the end. Nothing of this
        // item may be used after the call.
        onSelect(m_value.selectionStart, m_value.selectionEnd);
    }
}

void KioskTextFieldItem::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    drag(event->position(), true);
}

void KioskTextFieldItem::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    drag(event->position(), false);
}

void KioskTextFieldItem::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // The release point counts as a last move, so a drag ends where the finger left even if no
    // move event came before.
    drag(event->position(), false);
    release();
}

void KioskTextFieldItem::mouseUngrabEvent()
{
    // A finger taken away by another handler places nothing, and the text may scroll again.
    m_anchor = -1;
}

void KioskTextFieldItem::touchUngrabEvent()
{
    // The selection dragged so far stays in m_value, but the host isn't told of it.
    m_anchor = -1;
}

void KioskTextFieldItem::touchEvent(QTouchEvent *event)
{
    event->accept();
    if (event->points().isEmpty())
        return;
    // Only the event's first point is followed; further fingers don't affect the selection.
    const QEventPoint &point = event->points().first();
    if (point.state() == QEventPoint::Pressed) {
        drag(point.position(), true);
    } else if (point.state() == QEventPoint::Released) {
        drag(point.position(), false);
        release();
    } else {
        // Every other state, a resting finger included, is treated as a move.
        drag(point.position(), false);
    }
}

} // namespace kioskscreens
