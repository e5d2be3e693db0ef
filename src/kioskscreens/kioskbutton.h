#pragma once

#include <QColor>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "kiosk/kioskmetrics.h"
#include "kioskscreens/kioskctx.h"

namespace kioskscreens {

enum class KButtonKind { primary, secondary };

// How a kiosk button is drawn from the design's "buttons.primary" or "buttons.secondary" section.
struct ButtonLook {
    QColor background;
    QColor label;
    std::optional<QColor> ring;
    double ringWidth = 4.097;
    double radius = 44;
    std::vector<kiosk::KShadow> shadows;
};
ButtonLook kioskButtonLook(const KioskCtx &ctx, KButtonKind kind, double height, std::optional<double> corners = {});

// How the box around an input or a choice is drawn: "filled", "outline", "underline", else "card".
struct FieldLook {
    double radius = 0;
    QColor fill = QColor(0, 0, 0, 0);
    double ringWidth = 0;
    std::optional<QColor> ring;
    double bottomBorder = 0;
    QColor bottomBorderColor = QColor(0, 0, 0, 0);
    std::vector<kiosk::KShadow> shadows;
};
FieldLook fieldBoxLook(const KioskCtx &ctx, double height, const QString &box, double ringWidth, bool selected);

struct ButtonArgs {
    KButtonKind kind = KButtonKind::primary;
    double height = 175;
    QString label;
    double size = 40;
    double weight = 600;
    std::optional<QString> family;
    std::optional<double> corners;
    std::function<void()> onTap; // none: no tap (callers draw a disabled button translucent)
    double padX = 21.85;
};
// The kiosk button: a box of the look with its label on one line, shrunk to fit, as wide as `width`.
QQuickItem *makeKioskButton(QQuickItem *parent, const KioskCtx &ctx, const ButtonArgs &args, double width);

} // namespace kioskscreens
