#pragma once

#include <QQuickItem>
#include <QString>

#include <functional>
#include <optional>

#include "base/jsontext.h"
#include "kiosk/kioskmetrics.h"
#include "kioskscreens/kfitbox.h"
#include "kioskscreens/kioskctx.h"

namespace kioskscreens {

struct HeadingArgs {
    bool welcome = false;
    QString title;
    QString subtitle;
    OrderedJson titleStyle = OrderedJson::object();
    QString screen;                // the step whose heading metrics apply
    std::optional<double> listTop; // the designed top of the screen's list
    std::optional<double> bottom;  // the column's lower edge in portrait
    QQuickItem *body = nullptr;
    std::function<double(double)> bodyHeight; // the body's height at a width (else laid out and read)
    bool centerBody = false;
};

// A screen's heading column between the heading insets, from the title's top down to the foot (or the
// given bottom in portrait), with the body under it in a fit box.
KHeadingColumnItem *buildHeading(QQuickItem *parent, const KioskCtx &ctx, const kiosk::FrameMetrics &metrics,
                                 const HeadingArgs &args);

// A screen's list in the end column of the landscape split, in a fit box.
KFitBoxItem *landscapeList(QQuickItem *parent, const KioskCtx &ctx, QQuickItem *column,
                           std::function<double(double)> columnHeight = {}, bool center = false);

} // namespace kioskscreens
