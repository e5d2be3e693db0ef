#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <optional>

#include "base/jsontext.h"
#include "kiosk/kioskmetrics.h"
#include "kiosk/kiosktextfit.h"
#include "kioskscreens/kioskctx.h"

namespace kioskscreens {

class KTextItem;

// A screen's body: its children are placed anew for every width it is given (the fit boxes try several),
// and the builder returns the height they take.
class KBuiltItem : public QQuickItem {
    Q_OBJECT
public:
    using Builder = std::function<double(QQuickItem *content, double width)>;
    explicit KBuiltItem(Builder builder, QQuickItem *parent = nullptr);

    // The children of the last build.
    QQuickItem *content() const { return m_content; }

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void build(double width);
    Builder m_builder;
    QPointer<QQuickItem> m_content;
    double m_builtWidth = -1;
};

// A design number with its default; absurd ones are held to twice the canvas.
double screenDim(const OrderedJson &map, const char *path, double fallback);
// The text colour at an alpha.
QColor inkAt(const KioskCtx &ctx, double alpha);
// A text item of the style, wrapping within `width` (0 lines: no limit) or shrunk onto `maxLines` lines.
KTextItem *screenText(QQuickItem *parent, const KioskCtx &ctx, const QString &text, const kiosk::KioskTextStyle &style,
                      double width, int maxLines);
// x of an item that stands `fromStart` from the start side of a row `rowWidth` wide.
double startX(const KioskCtx &ctx, double fromStart, double itemWidth, double rowWidth);

// A ticket element's style: the map's "size" scales the base size, its "weight" and "color" replace the
// defaults (a colour that does not parse gives a transparent text).
kiosk::KioskTextStyle ticketStyle(const KioskCtx &ctx, const OrderedJson &map, int weight, const QColor &color,
                                  double size, double lineHeight = 1.5, bool tabular = false, double trackingEm = 0);

} // namespace kioskscreens
