/*
 * Shows the chosen service and the visitor's answers as a column of outlined rows, with an error
 * line when there is one and a button that asks for the ticket. The constructor sets up the kiosk
 * frame and gives it a function that builds the heading and the list. The list's content comes
 * from `body`, which stacks the results of `row` downwards, and `row` takes its edit control from
 * `edit`. Taps leave through the callbacks in `m_in`, while `m_rows`, `m_error` and `m_button`
 * point at the items of the latest build.
 */
#include "kioskscreens/reviewscreen.h"

#include <algorithm>

#include "kiosk/kioskcolours.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kioskenums.h"
#include "kioskscreens/kboxitem.h"
#include "kioskscreens/kbuiltitem.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/kioskbutton.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/kioskheading.h"
#include "kioskscreens/kioskstepfooter.h"
#include "kioskscreens/ktapitem.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

namespace {

const QColor kErrorRed(0xDC, 0x26, 0x26);

} // namespace

ReviewScreen::ReviewScreen(const KioskCtx &ctx, Inputs inputs, QQuickItem *parent)
    : QQuickItem(parent), m_ctx(forScreen(ctx, std::nullopt)), m_in(std::move(inputs))
{
    setSize(m_ctx.canvasSize());
    m_frame = new KioskFrame(this);
    m_frame->setSize(size());
    if (notesOnSteps(m_ctx))
        m_frame->setNote(stepNote(m_ctx, QStringLiteral("review")));
    m_frame->setStartButtons({QStringLiteral("back")});
    // The frame reports footer taps by name. A name that matches no footer kind is dropped, as is
    // a tap when no `onFooter` was given.
    connect(m_frame, &KioskFrame::footerTapped, this, [this](const QString &kind) {
        const std::optional<kiosk::FooterKind> footer = footerKindNamed(kind);
        if (footer && m_in.onFooter)
            m_in.onFooter(*footer);
    });
    // Texts, settings and inputs are read when this function runs, not when it is installed, so
    // each call makes its items from the current `m_ctx` and `m_in`.
    m_frame->setLayers([this](QQuickItem *layer, const kiosk::FrameMetrics &metrics) {
        const OrderedJson S = m_ctx.step(QStringLiteral("review"));
        // Created without a parent, so it must be handed on: in portrait as the heading's body, in
        // landscape to `landscapeList`. The two `landscape()` tests below are opposites, so it
        // goes to exactly one of them.
        auto *content = new KBuiltItem([this](QQuickItem *c, double w) { return body(c, w); });
        HeadingArgs heading;
        heading.title = m_ctx.t(kiosk::jget(S, QStringLiteral("title")));
        heading.subtitle = m_ctx.t(kiosk::jget(S, QStringLiteral("description")));
        heading.titleStyle = kiosk::jmap(kiosk::jget(S, QStringLiteral("titleStyle")));
        heading.screen = QStringLiteral("review");
        heading.listTop = kiosk::jn(m_ctx.design(), QStringLiteral("layout.services.top"));
        if (!m_ctx.landscape())
            heading.body = content;
        buildHeading(layer, m_ctx, metrics, heading);
        if (m_ctx.landscape())
            landscapeList(layer, m_ctx, content);
    });
    m_frame->setContext(m_ctx);
}

// Returns the total height used. `y` is the running bottom edge and each `row` call reports its
// height through `h`. With the sizes written here and two fields whose rows stay at minimum
// height: 193.4 + 2 * (14.6 + 149.7) + 29.1 + 116.5 = 667.6.
double ReviewScreen::body(QQuickItem *content, double width)
{
    const OrderedJson R = kiosk::jmap(kiosk::jget(m_ctx.design(), QStringLiteral("layout.review")));
    const QString language = m_ctx.language();
    const QString fallback = m_ctx.defaultLanguage();
    const double gap = screenDim(R, "gap", 14.6);
    // A new build starts from an empty list. Otherwise rows of the former build would stay in
    // front, and the service would no longer be at index 0 with field i at i + 1.
    m_rows.clear();
    double y = 0, h = 0;

    const kiosk::KioskService &service = m_in.service;
    // Both factors are widened before the multiplication, so the product is computed in 64 bits.
    // Three people waiting at 10 minutes each give 30; an empty queue gives 0.
    const qint64 minutes = qint64(service.inQueueCount) * qint64(service.expectedServiceMinutes);
    // The empty callback is what leaves the service row without an edit control.
    m_rows.push_back(row(content, y, width, m_ctx.strings().raw(QStringLiteral("review.service")),
                         service.name(language, fallback), screenDim(R, "serviceHeight", 193.4),
                         m_ctx.strings().t(QStringLiteral("review.wait"), minutes), {}, h));
    y += h;
    for (size_t i = 0; i < m_in.fields.size(); ++i) {
        const kiosk::KioskRequiredField &field = m_in.fields[i];
        y += gap;
        const auto found = m_in.answers.constFind(field.id);
        // A field with no stored answer still gets its row; `answerTextIn` receives nullopt and
        // supplies the text.
        const std::optional<kiosk::KioskAnswer> answer =
            found == m_in.answers.cend() ? std::nullopt : std::optional<kiosk::KioskAnswer>(*found);
        // Captured by value, so each row keeps its own index after the loop moves on. It counts
        // fields from 0 and leaves out the service row.
        const int position = int(i);
        m_rows.push_back(row(
            content, y, width, kiosk::localized(field.fieldName, language, fallback),
            kiosk::answerTextIn(answer, m_ctx.strings(), language, fallback), screenDim(R, "rowHeight", 149.7), {},
            [this, position] {
                if (m_in.onEdit)
                    m_in.onEdit(position);
            },
            h));
        y += h;
    }

    // Cleared first, so that a build without an error doesn't keep a pointer to an earlier build's
    // item.
    m_error = nullptr;
    if (m_in.error && !m_in.error->isEmpty()) {
        y += gap;
        KioskCtx::StyleArgs args;
        args.color = kErrorRed;
        args.lineHeight = 1.35;
        KTextItem *error =
            screenText(content, m_ctx, *m_in.error,
                       m_ctx.style(screenDim(m_ctx.design(), "layout.fields.validation.size", 28), args), width, 0);
        error->setAlign(KTextItem::Align::Center);
        error->setWidth(width);
        error->setY(y);
        y += error->height();
        m_error = error;
    }

    y += screenDim(R, "buttonGap", 29.1);
    ButtonArgs button;
    button.kind = KButtonKind::primary;
    button.height = screenDim(R, "buttonHeight", 116.5);
    button.label = m_ctx.t(kiosk::jget(m_ctx.step(QStringLiteral("review")), QStringLiteral("getTicket.text")));
    button.size = screenDim(R, "buttonText", 37.4);
    button.weight = 650;
    // While the request runs the button is dimmed and takes no taps; the edits and back still work.
    if (!m_in.busy)
        button.onTap = [this] {
            if (m_in.onGetTicket)
                m_in.onGetTicket();
        };
    m_button = makeKioskButton(content, m_ctx, button, width);
    m_button->setY(y);
    m_button->setOpacity(m_in.busy ? 0.6 : 1.0);
    y += button.height;
    return y;
}

// Builds one row at `y`. The control comes first because its width decides how much is left for
// the texts; the texts' heights then decide the row's height, and only after that can anything be
// centred vertically.
ReviewScreen::Row ReviewScreen::row(QQuickItem *parent, double y, double width, const QString &label,
                                    const QString &value, double minHeight, const QString &note,
                                    std::function<void()> onEdit, double &height) const
{
    const OrderedJson R = kiosk::jmap(kiosk::jget(m_ctx.design(), QStringLiteral("layout.review")));
    const double padBlock = screenDim(R, "paddingBlock", 25), padInline = screenDim(R, "paddingInline", 33.3);
    Row out;
    auto *box = new KBoxItem(parent);
    // The cap uses the minimum height, not the final one, so a row that grows with long text keeps
    // the corners of its shorter neighbours.
    box->setRadius(std::min(kiosk::cornerPx(kiosk::jget(m_ctx.design(), QStringLiteral("buttons.primary.corners"))),
                            minHeight / 2));
    box->setRingWidth(screenDim(R, "ring", 2.65));
    box->setRingColor(inkAt(m_ctx, 0.14));
    out.box = box;

    const double inner = std::max(0.0, width - 2 * padInline);
    QQuickItem *control = onEdit ? edit(box, std::move(onEdit)) : nullptr;
    // The control takes its width plus a gap from the texts. At width 900 with padding 33.3 and a
    // control 100 wide, the column gets 833.4 - 120.8 = 712.6.
    const double controlWidth = control ? control->width() + 20.8 : 0;
    const double columnWidth = std::max(0.0, inner - controlWidth);

    KioskCtx::StyleArgs labelArgs;
    labelArgs.color = inkAt(m_ctx, 0.65);
    const kiosk::KioskTextStyle labelStyle = m_ctx.style(screenDim(R, "label", 25), labelArgs);
    KioskCtx::StyleArgs valueArgs;
    valueArgs.weight = 600;
    std::vector<KTextItem *> column;
    out.label = screenText(box, m_ctx, label, labelStyle, columnWidth, 0);
    column.push_back(out.label);
    out.value = screenText(box, m_ctx, value, m_ctx.style(screenDim(R, "value", 37.4), valueArgs), columnWidth, 1);
    column.push_back(out.value);
    if (!note.isEmpty()) {
        out.note = screenText(box, m_ctx, note, labelStyle, columnWidth, 0);
        column.push_back(out.note);
    }
    double columnHeight = 0;
    for (KTextItem *text : column)
        columnHeight += text->height();
    // With a minimum of 149.7 and padding 25, texts 80 high leave the row at 149.7 and start at
    // 34.85. Texts 120 high stretch it to 170 and start at 25.
    height = std::max(minHeight, columnHeight + 2 * padBlock);
    box->setPosition(QPointF(0, y));
    box->setSize(QSizeF(width, height));
    double at = (height - columnHeight) / 2;
    for (KTextItem *text : column) {
        text->setWidth(columnWidth);
        text->setPosition(QPointF(startX(m_ctx, padInline, columnWidth, width), at));
        at += text->height();
    }
    if (control) {
        control->setPosition(QPointF(startX(m_ctx, width - padInline - control->width(), control->width(), width),
                                     (height - control->height()) / 2));
        // The control was created before the texts, so without a higher z these later siblings
        // would stack above it.
        control->setZ(5);
        out.edit = control;
    }
    return out;
}

// Makes the control in the configured style and lays a tap area over it. The caller positions it,
// and needs its width to be final on return.
QQuickItem *ReviewScreen::edit(QQuickItem *parent, std::function<void()> onEdit) const
{
    const OrderedJson S = m_ctx.step(QStringLiteral("review"));
    const OrderedJson R = kiosk::jmap(kiosk::jget(m_ctx.design(), QStringLiteral("layout.review")));
    const OrderedJson styleValue = kiosk::jget(S, QStringLiteral("editButton.style"));
    // The type is checked first because `get` throws on a value that isn't a string. A missing or
    // non-string style becomes empty and ends in the plain link below.
    const QString style = styleValue.is_string() ? QString::fromStdString(styleValue.get<std::string>()) : QString();
    const QString label = m_ctx.t(kiosk::jget(S, QStringLiteral("editButton.label")));
    const double D = screenDim(R, "edit.size", 66.6), iconSize = screenDim(R, "edit.icon", 29.1);
    KioskCtx::StyleArgs textArgs;
    textArgs.weight = 600;
    QQuickItem *control = nullptr;
    auto pencil = [&](QQuickItem *in) {
        auto *icon = new KIconItem(in);
        icon->setIcon(kiosk::iconName(kiosk::KioskIcon::pencil));
        icon->setColor(m_ctx.text());
        icon->setStroke(2);
        icon->setRightToLeft(m_ctx.rtl());
        icon->setSize(QSizeF(iconSize, iconSize));
        return icon;
    };
    if (style == QLatin1String("outline")) {
        auto *box = new KBoxItem(parent);
        box->setRadius(
            std::min(kiosk::cornerPx(kiosk::jget(m_ctx.design(), QStringLiteral("buttons.secondary.corners"))), D / 2));
        box->setRingWidth(2.65);
        box->setRingColor(inkAt(m_ctx, 0.3));
        KIconItem *icon = pencil(box);
        KTextItem *text =
            screenText(box, m_ctx, label, m_ctx.style(screenDim(R, "edit.text", 30), textArgs), qInf(), 1);
        // Padding, icon, gap, label, padding. With D = 66.6 and a 29.1 icon, a label 60 wide gives
        // 22.2 + 29.1 + 11.1 + 60 + 22.2 = 144.6. The label has no width limit because the box is
        // sized from it.
        const double w = D / 3 + iconSize + D / 6 + text->width() + D / 3;
        box->setSize(QSizeF(w, D));
        icon->setPosition(QPointF(startX(m_ctx, D / 3, iconSize, w), (D - iconSize) / 2));
        text->setPosition(QPointF(startX(m_ctx, D / 3 + iconSize + D / 6, text->width(), w), (D - text->height()) / 2));
        control = box;
    } else if (style == QLatin1String("icon")) {
        auto *circle = new KBoxItem(parent);
        circle->setSize(QSizeF(D, D));
        circle->setRadius(D / 2);
        circle->setFill(inkAt(m_ctx, 0.08));
        // A centred icon has the same x in either reading direction, so `startX` isn't needed
        // here.
        pencil(circle)->setPosition(QPointF((D - iconSize) / 2, (D - iconSize) / 2));
        control = circle;
    } else {
        KioskCtx::StyleArgs linkArgs = textArgs;
        linkArgs.color = m_ctx.accent();
        control = screenText(parent, m_ctx, label, m_ctx.style(screenDim(R, "edit.text", 30), linkArgs), qInf(), 1);
    }
    // Added last, once the control has its size, because that size is copied once and not followed
    // afterwards. As a child it moves along when `row` positions the control, and its z puts it
    // above the icon and label.
    auto *tap = new KTapItem(control);
    tap->setSize(control->size());
    tap->setZ(10);
    tap->setOnTap(std::move(onEdit));
    return control;
}

} // namespace kioskscreens
