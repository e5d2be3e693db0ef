#pragma once

#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "kiosk/kioskmetrics.h"
#include "kiosk/kioskservices.h"
#include "kioskscreens/kioskctx.h"

namespace kiosk {
enum class KioskScreenKind;
}

// The welcome and priority steps and the kiosk's full-canvas message, each a frame with its contents.
namespace kioskscreens {

class KioskFrame;

// A column whose rows are built at its width, each a gap under the one before, stretched across; rebuilt
// when the width changes (a fit box lays it out at the width it scales from).
class KStretchColumn : public QQuickItem {
    Q_OBJECT
public:
    using Build = std::function<QQuickItem *(QQuickItem *parent, double width)>;
    explicit KStretchColumn(QQuickItem *parent = nullptr);
    void add(double gapBefore, double height, Build build);
    double contentHeight() const { return m_height; }

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Row {
        double y;
        double height;
        Build build;
    };
    void relayout();
    std::vector<Row> m_rows;
    double m_height = 0;
    std::vector<QQuickItem *> m_built;
};

// Where the welcome screen puts its language block, from the screen's context (`forScreen` already applied).
struct WelcomeLayout {
    bool bilingual = false;
    QString note;
    QString prompt;
    QRectF promptRect;                   // empty without a prompt
    std::vector<QRectF> buttons;         // in the configuration's language order
    std::optional<double> headingBottom; // none in landscape: the heading ends above the foot
    double buttonHeight = 175;
};
WelcomeLayout welcomeLayout(const KioskCtx &screenCtx);

// The welcome step: a heading (side by side in the first two languages on a portrait kiosk that asks for
// it) and a button per configured language; a tap calls onLanguage with the code.
KioskFrame *welcomeScreen(QQuickItem *parent, const KioskCtx &ctx, std::function<void(const QString &)> onLanguage);

struct PriorityArgs {
    std::vector<kiosk::KioskCustomerType> types;
    // With a type, or with none for the continue button.
    std::function<void(const std::optional<kiosk::KioskCustomerType> &)> onPick;
    bool first = false;
    bool bookingHidden = false;
    std::function<void(kiosk::FooterKind)> onFooter;
};
// The priority step: a button per customer type, then one that goes on without any.
KioskFrame *priorityScreen(QQuickItem *parent, const KioskCtx &ctx, PriorityArgs args);

struct MessageArgs {
    QString message;
    std::optional<QString> retryLabel;
    std::function<void()> onRetry;
};
// A message in the middle of the canvas, with a retry button when a label is given.
KioskFrame *messageScreen(QQuickItem *parent, const KioskCtx &ctx, MessageArgs args);
// The message the kiosk shows in place of its steps: out of service and not set up without a retry, a
// failed load with a retry that calls `retry`; none for the other kinds.
std::optional<MessageArgs> kioskMessage(const KioskCtx &ctx, kiosk::KioskScreenKind kind, std::function<void()> retry);

} // namespace kioskscreens
