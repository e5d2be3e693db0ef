#include "kioskscreens/ktextitem.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "kiosk/kioskcolours.h"
#include "kiosk/kiosklanguages.h"

namespace kioskscreens {

// Glyphs reach past their line box (deep descenders, marks above, a strut tighter than the font), and a
// painted item is cut at its own edges: the text's pixels are painted by this child, which is larger than
// the text item by what its lines overflow.
class KTextInk : public KioskPaintedItem {
public:
    explicit KTextInk(KTextItem *text) : KioskPaintedItem(text), m_text(text) {}

    void paint(QPainter *painter) override
    {
        painter->translate(-x(), -y());
        m_text->paintText(painter);
    }

private:
    KTextItem *m_text;
};

KTextItem::KTextItem(QQuickItem *parent) : KioskPaintedItem(parent), m_ink(new KTextInk(this))
{
    setFlag(ItemHasContents, false);
    relayout();
}

#define KTEXT_SETTER(name, member, type)                                                                               \
    void KTextItem::name(type value)                                                                                   \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        relayout();                                                                                                    \
        Q_EMIT changed();                                                                                              \
    }

KTEXT_SETTER(setText, m_text, const QString &)
KTEXT_SETTER(setFamily, m_style.family, const QString &)
KTEXT_SETTER(setFontSize, m_style.size, qreal)
KTEXT_SETTER(setWeight, m_style.weight, int)
KTEXT_SETTER(setColor, m_style.color, const QColor &)
KTEXT_SETTER(setLineHeight, m_style.lineHeight, qreal)
KTEXT_SETTER(setLetterSpacing, m_style.letterSpacing, qreal)
KTEXT_SETTER(setTabular, m_style.tabular, bool)
KTEXT_SETTER(setMaxLines, m_maxLines, int)
KTEXT_SETTER(setAvailableWidth, m_availableWidth, qreal)
KTEXT_SETTER(setAlign, m_align, Align)
KTEXT_SETTER(setDirection, m_direction, Direction)
KTEXT_SETTER(setMirrored, m_mirrored, bool)
KTEXT_SETTER(setStrut, m_strut, bool)
KTEXT_SETTER(setStyle, m_style, const kiosk::KioskTextStyle &)

#undef KTEXT_SETTER

void KTextItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    KioskPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        relayout();
    else if (newGeometry.height() != oldGeometry.height())
        placeInk();
}

void KTextItem::placeInk()
{
    double top = 0;
    double bottom = height();
    if (m_layout) {
        for (int i = 0; i < m_layout->lineCount(); ++i) {
            const QTextLine line = m_layout->lineAt(i);
            top = std::min(top, line.y());
            bottom = std::max(bottom, line.y() + line.height());
        }
    }
    // Room for glyph outlines beyond the font's own ascent, descent and advances.
    const double pad = std::isfinite(m_fitted.size) ? std::clamp(m_fitted.size * 0.25, 2.0, 200.0) : 2.0;
    m_ink->setPosition(QPointF(-pad, top - pad));
    m_ink->setSize(QSizeF(std::max(0.0, width()) + 2 * pad, std::max(0.0, bottom - top) + 2 * pad));
    m_ink->update();
}

void KTextItem::relayout()
{
    m_rtl = m_direction == Direction::RightToLeft ||
            (m_direction == Direction::Auto &&
             (kiosk::plainDir(m_text, (m_mirrored) ? Qt::RightToLeft : Qt::LeftToRight) == Qt::RightToLeft));
    const bool bounded = std::isfinite(m_availableWidth) && m_availableWidth > 0;
    std::optional<int> limit;
    if (m_maxLines > 0)
        limit = m_maxLines;
    m_fitted = m_style;
    bool lifted = false;
    if (limit && bounded && !m_text.isEmpty()) {
        m_fitted = kiosk::fitTextStyle(m_text, m_style, m_rtl, limit, m_strut, m_availableWidth);
        lifted = !(m_fitted == m_style);
    }
    // One line never wraps; a reduced style lifts the line limit (it only ever counted lines anyway).
    const bool wrap = !(limit && *limit == 1 && !lifted);
    Qt::Alignment align = Qt::AlignLeft;
    if (m_align == Align::Center)
        align = Qt::AlignHCenter;
    else if ((m_align == Align::Start) == m_rtl)
        align = Qt::AlignRight;
    double lineWidth = bounded ? m_availableWidth : (width() > 0 ? width() : 0);
    if (!bounded && width() <= 0)
        lineWidth = 0;
    m_layout = std::make_unique<QTextLayout>();
    const kiosk::TextMeasure measure =
        kiosk::layoutKioskText(*m_layout, m_text, m_fitted, m_rtl, wrap && bounded, lineWidth, m_strut, align);
    if (lineWidth <= 0) {
        // Unbounded and unsized: lay out again at the natural width so that the alignment has a width to use.
        m_layout = std::make_unique<QTextLayout>();
        kiosk::layoutKioskText(*m_layout, m_text, m_fitted, m_rtl, false, std::ceil(measure.widest), m_strut, align);
    }
    setImplicitWidth(bounded ? std::min<double>(m_availableWidth, std::ceil(measure.widest))
                             : std::ceil(measure.widest));
    setImplicitHeight(measure.height);
    placeInk();
    Q_EMIT laidOut();
}

void KTextItem::paint(QPainter *painter)
{
    paintText(painter);
}

void KTextItem::paintText(QPainter *painter) const
{
    if (!m_layout)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setPen(m_fitted.color);
    // When the item is wider than the layout width, the alignment places the layout inside it.
    double dx = 0;
    double lw = m_layout->lineCount() > 0 ? m_layout->lineAt(0).width() : 0;
    // An unwrapped line is boundless, so Qt aligns nothing in it: the text's own width stands in.
    if (lw >= 1e6)
        lw = m_layout->lineAt(0).naturalTextWidth();
    if (lw > 0 && width() > lw) {
        if (m_align == Align::Center)
            dx = (width() - lw) / 2;
        else if ((m_align == Align::Start) == m_rtl)
            dx = width() - lw;
    }
    m_layout->draw(painter, QPointF(dx, 0));
}

} // namespace kioskscreens
