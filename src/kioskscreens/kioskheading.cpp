/*
 * Turns design JSON and frame metrics into position and size, then hands the result to an item
 * that does its own fitting. Both builders read the design afresh on each call and keep no state.
 * Both mirror by the context's direction and clamp sizes at zero, so odd design numbers give an
 * empty box, not a negative one.
 */
#include "kioskscreens/kioskheading.h"

#include <algorithm>

#include "kiosk/kioskdesign.h"

namespace kioskscreens {

KHeadingColumnItem *buildHeading(QQuickItem *parent, const KioskCtx &ctx, const kiosk::FrameMetrics &metrics,
                                 const HeadingArgs &args)
{
    const kiosk::HeadingType type(ctx.design(), args.welcome, args.titleStyle, args.screen);
    const bool subtitleShown = !type.subtitleHidden() && !args.subtitle.isEmpty();
    // A hidden or empty subtitle takes no room: the heading then ends under the title.
    const double headingBottom =
        subtitleShown ? type.subtitleTop() + type.subtitleHeight() : type.titleTop() + type.titleHeight();
    // args.bottom counts in portrait only; otherwise the column stops 24 above the foot.
    const double lowerEdge = (!ctx.landscape() && args.bottom) ? *args.bottom : metrics.footTop(args.welcome) - 24;
    const auto [start, end] = metrics.headingInsets(type.titleTop());
    kiosk::HeadingColumnInput input;
    input.title = type.title(args.title, ctx.family());
    if (subtitleShown)
        input.subtitle = type.subtitle(args.subtitle, ctx.family(), ctx.muted());
    input.gap = type.gap();
    // Pushes the body down to the designed list top, but never closer than 24: heading bottom 250
    // with list top 300 gives 50, with list top 260 or none gives 24.
    input.bodyGap = std::max(24.0, args.listTop.value_or(headingBottom) - headingBottom);
    auto *column = new KHeadingColumnItem(input, ctx.rtl(), parent);
    if (kiosk::jget(ctx.design(), QStringLiteral("layout.align")) == OrderedJson("center"))
        column->setAlign(1);
    const double W = ctx.landscape() ? ctx.canvasSize().width() : ctx.screenW();
    const double width = std::max(0.0, W - start - end);
    column->setPosition(QPointF(ctx.rtl() ? end : start, type.titleTop()));
    column->setSize(QSizeF(width, std::max(0.0, lowerEdge - type.titleTop())));
    if (args.body)
        column->setBody(args.body, args.bodyHeight, args.centerBody);
    return column;
}

KFitBoxItem *landscapeList(QQuickItem *parent, const KioskCtx &ctx, QQuickItem *column,
                           std::function<double(double)> columnHeight, bool center)
{
    const OrderedJson &design = ctx.design();
    const double margin = ctx.margin();
    const double top = kiosk::jn(design, QStringLiteral("layout.split.listTop")).value_or(0);
    const double bottom = kiosk::jn(design, QStringLiteral("layout.split.listBottom")).value_or(ctx.screenH());
    const double startEdge = kiosk::jn(design, QStringLiteral("layout.split.endStart")).value_or(margin);
    const double W = ctx.landscape() ? ctx.canvasSize().width() : ctx.screenW();
    // With W 1920, endStart 900 and margin 60 the box is 960 wide: at x 900 left to right, at x 60
    // right to left.
    const double width = std::max(0.0, W - startEdge - margin);
    auto *box = new KFitBoxItem(parent);
    box->setCenter(center);
    box->setPosition(QPointF(ctx.rtl() ? margin : startEdge, top));
    box->setSize(QSizeF(width, std::max(0.0, bottom - top)));
    box->setContent(column, std::move(columnHeight));
    return box;
}

} // namespace kioskscreens
