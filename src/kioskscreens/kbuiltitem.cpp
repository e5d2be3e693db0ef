/*
 * Holds an item that rebuilds its children through a builder function whenever its width changes,
 * and the helpers such builders use for sizes, colours and texts. The height the builder returns
 * becomes the item's implicit and actual height, so the width goes in from outside and the height
 * comes out.
 */
#include "kioskscreens/kbuiltitem.h"

#include <algorithm>
#include <cmath>

#include "kiosk/kioskcolours.h"
#include "kiosk/kioskdesign.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

KBuiltItem::KBuiltItem(Builder builder, QQuickItem *parent) : QQuickItem(parent), m_builder(std::move(builder))
{
    // Built once at once: a box that never gives it a width (no room at all) still has its children.
    build(0);
}

void KBuiltItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != m_builtWidth)
        build(newGeometry.width());
}

void KBuiltItem::build(double width)
{
    // Stored before anything else: setHeight below comes back through geometryChange, which must
    // find the width unchanged and not build again.
    m_builtWidth = width;
    // The old children may hold the tap that is being handled: they go once the event is done.
    if (m_content) {
        // Until the deferred deletion runs, the old children must neither show through the new
        // ones nor take input.
        m_content->setVisible(false);
        m_content->setEnabled(false);
        m_content->deleteLater();
    }
    m_content = new QQuickItem(this);
    m_content->setWidth(width);
    const double h = m_builder ? m_builder(m_content, std::max(0.0, width)) : 0;
    const double height = std::isfinite(h) ? std::max(0.0, h) : 0;
    m_content->setHeight(height);
    setImplicitHeight(height);
    setHeight(height);
}

double screenDim(const OrderedJson &map, const char *path, double fallback)
{
    const double value = kiosk::jn(map, QString::fromLatin1(path)).value_or(fallback);
    // 5000 becomes 4000 and -3 becomes 0; a value that is not finite gives the fallback as it
    // stands.
    return std::isfinite(value) ? std::clamp(value, 0.0, 4000.0) : fallback;
}

QColor inkAt(const KioskCtx &ctx, double alpha)
{
    QColor colour = ctx.text();
    colour.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return colour;
}

KTextItem *screenText(QQuickItem *parent, const KioskCtx &ctx, const QString &text, const kiosk::KioskTextStyle &style,
                      double width, int maxLines)
{
    auto *item = new KTextItem(parent);
    item->setStyle(style);
    item->setMaxLines(maxLines);
    item->setMirrored(ctx.rtl());
    item->setAvailableWidth(width);
    item->setText(text);
    // Measured after style, line limit, width and text are set. The item is no wider than its text
    // needs: a text of 120 in a width of 300 gives an item of 120.
    item->setSize(QSizeF(std::min(width, item->implicitWidth()), item->implicitHeight()));
    return item;
}

double startX(const KioskCtx &ctx, double fromStart, double itemWidth, double rowWidth)
{
    // Right to left, an item 100 wide standing 20 from the start of a row of 400 gets x = 280.
    return ctx.rtl() ? rowWidth - fromStart - itemWidth : fromStart;
}

kiosk::KioskTextStyle ticketStyle(const KioskCtx &ctx, const OrderedJson &map, int weight, const QColor &color,
                                  double size, double lineHeight, bool tabular, double trackingEm)
{
    KioskCtx::StyleArgs args;
    args.weight = kiosk::styleWeight(kiosk::jget(map, QStringLiteral("weight"))).value_or(weight);
    const OrderedJson colour = kiosk::jget(map, QStringLiteral("color"));
    args.color = colour.is_null() ? color : kiosk::css(colour);
    args.lineHeight = lineHeight;
    args.tabular = tabular;
    args.trackingEm = trackingEm;
    return ctx.style(size * kiosk::textScale(kiosk::jget(map, QStringLiteral("size"))), args);
}

} // namespace kioskscreens
