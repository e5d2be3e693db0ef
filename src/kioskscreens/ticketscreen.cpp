/*
 * Builds the two kiosk steps that show a ticket and take a booking reference, along with the small
 * painted items the ticket needs. Both screens work alike: the constructor sizes itself, makes a
 * frame and hands it a layers callback, which wraps `body` in a built item and places it with the
 * step's heading. `body` lays its parts out from the top with a running `y`, sizes containers once
 * their contents are measured, and returns the total height. It also refills the guarded pointers
 * that the accessors, `setProgress` and `keyboardArea` read, so those reflect the latest build.
 */
#include "kioskscreens/ticketscreen.h"
#include "serverwidgets/qrmodules.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include <qrencode.h>

#include "kiosk/kioskcolours.h"
#include "kiosk/kioskdesign.h"
#include "kioskscreens/kboxitem.h"
#include "kioskscreens/kbuiltitem.h"
#include "kioskscreens/kioskbutton.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/kioskheading.h"
#include "kioskscreens/kioskstepfooter.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

namespace {

const QColor kErrorRed(0xDC, 0x26, 0x26);
const QColor kQrInk(0x0F, 0x17, 0x2A);

OrderedJson mapAt(const OrderedJson &map, const char *path)
{
    return kiosk::jmap(kiosk::jget(map, QString::fromLatin1(path)));
}

// Takes the frame's size from the screen, so the screen must have its own size before this runs.
// The context is not set here: the caller first installs the layers callback and then calls
// `setContext`.
KioskFrame *stepFrame(QQuickItem *screen, const KioskCtx &ctx, const QString &step, bool back)
{
    auto *frame = new KioskFrame(screen);
    frame->setSize(screen->size());
    if (notesOnSteps(ctx))
        frame->setNote(stepNote(ctx, step));
    if (back)
        frame->setStartButtons({QStringLiteral("back")});
    return frame;
}

// The heading of a step and its body: under the heading in portrait, in the split's end column in landscape.
void placeBody(QQuickItem *layer, const KioskCtx &ctx, const kiosk::FrameMetrics &metrics, const QString &step,
               QQuickItem *body, std::optional<double> bottom, bool center)
{
    const OrderedJson S = ctx.step(step);
    HeadingArgs heading;
    heading.title = ctx.t(kiosk::jget(S, QStringLiteral("title")));
    heading.subtitle = ctx.t(kiosk::jget(S, QStringLiteral("description")));
    heading.titleStyle = kiosk::jmap(kiosk::jget(S, QStringLiteral("titleStyle")));
    heading.screen = step;
    // The list top comes from the services step's layout, whichever step is being built.
    heading.listTop = kiosk::jn(ctx.design(), QStringLiteral("layout.services.top"));
    heading.bottom = bottom;
    heading.centerBody = center;
    // The body is placed once: in portrait the heading takes it, while in landscape the heading
    // goes without it and `landscapeList` places it below.
    if (!ctx.landscape())
        heading.body = body;
    buildHeading(layer, ctx, metrics, heading);
    if (ctx.landscape())
        landscapeList(layer, ctx, body, {}, center);
}

} // namespace

DashItem::DashItem(QQuickItem *parent) : KioskPaintedItem(parent) {}

// An unchanged colour returns early, so setting it again costs no repaint.
void DashItem::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void DashItem::setThickness(double thickness)
{
    if (thickness == m_thickness)
        return;
    m_thickness = thickness;
    update();
}

// One period is six thicknesses, half dash and half gap. With width 100 and thickness 8.2 the
// period is 49.2 and a dash 24.6, giving [0, 24.6), [49.2, 73.8) and [98.4, 100), the last cut
// from 123. The negated comparisons also turn away NaN, which a plain `<= 0` would let through.
// Rejected input gives an empty list, so nothing is drawn.
std::vector<std::pair<double, double>> DashItem::dashes(double width, double thickness)
{
    std::vector<std::pair<double, double>> out;
    // A thickness too small for the line would give more dashes than there are pixels.
    if (!(thickness > 0) || !(width > 0) || !std::isfinite(width) || width / (6 * thickness) > 100000)
        return out;
    for (double x = 0; x < width; x += 6 * thickness)
        out.emplace_back(x, std::min(x + 3 * thickness, width));
    return out;
}

void DashItem::paint(QPainter *painter)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_color);
    // The spans are worked out from the current width on each paint, so no stored list can go
    // stale after a resize.
    for (const auto &[from, to] : dashes(width(), m_thickness))
        painter->drawRect(QRectF(from, 0, to - from, m_thickness));
}

QrItem::QrItem(QQuickItem *parent) : KioskPaintedItem(parent)
{
    // Module edges fall on fractional pixels, and smoothing them would leave faint seams between
    // neighbouring dark modules.
    setAntialiasing(false);
}

void QrItem::setText(const QString &text)
{
    // The size test matters as well as the text: a new item has an empty text and size 0, so
    // without it a first `setText("")` would return unencoded. A text whose last encoding left the
    // size at 0 is tried again too.
    if (text == m_text && m_size > 0)
        return;
    m_text = text;
    // 8-bit mode keeps the reference exactly as it is; the smallest version that holds it.
    QrModules modules = qrModules(text, QR_ECLEVEL_M);
    // The size and the module bits must change together, because `paint` indexes `m_dark` row by
    // row with `m_size` as the stride.
    m_size = modules.size;
    m_dark = std::move(modules.dark);
    update();
}

void QrItem::paint(QPainter *painter)
{
    if (m_size <= 0 || width() <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(kQrInk);
    // The shorter side sets the module size, so modules stay square and a longer side leaves its
    // spare room at the right or bottom. A 21-module code in an item of 175.7 gets modules of
    // about 8.37.
    const double module = std::min(width(), height()) / m_size;
    for (int y = 0; y < m_size; ++y)
        for (int x = 0; x < m_size; ++x)
            if (m_dark[size_t(y) * size_t(m_size) + size_t(x)])
                painter->drawRect(QRectF(x * module, y * module, module, module));
}

CountdownBarItem::CountdownBarItem(double radius, double barHeight, bool rtl, QQuickItem *parent)
    : KioskPaintedItem(parent), m_radius(radius), m_barHeight(barHeight), m_rtl(rtl)
{
}

void CountdownBarItem::setProgress(double progress)
{
    // NaN and both infinities become 0, so an infinite share empties the bar rather than filling
    // it. Other values are clamped, and the comparison below uses the held value: going from 1.5
    // to 1.2 stays at 1 and repaints nothing.
    const double held = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    if (held == m_progress)
        return;
    m_progress = held;
    update();
}

// In an item of 400 by 116.5 with a bar height of 8.3, a progress of 0.25 gives a bar 100 wide at
// y 108.2. It starts at x 0, or at x 300 right to left, so it shrinks towards the start side. A
// bar height above the item's is cut to the item.
QRectF CountdownBarItem::barRect() const
{
    const double w = m_progress * width();
    const double h = std::min(m_barHeight, height());
    return QRectF(m_rtl ? width() - w : 0, height() - h, w, h);
}

void CountdownBarItem::paint(QPainter *painter)
{
    const QRectF bar = barRect();
    if (bar.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    // The radius is held to half the shorter side, the largest that still makes a proper rounded
    // shape. The clip is taken from the whole item and not from the bar, since the bar's square
    // ends would otherwise stick out at the button's lower corners.
    const double r = std::min(m_radius, std::min(width(), height()) / 2);
    shape.addRoundedRect(QRectF(0, 0, width(), height()), r, r);
    painter->setClipPath(shape);
    painter->fillRect(bar, QColor(255, 255, 255, 0x73));
}

TicketScreen::TicketScreen(const KioskCtx &ctx, kiosk::KioskTicket ticket, double progress,
                           std::function<void()> onDone, QQuickItem *parent)
    : QQuickItem(parent), m_ctx(forScreen(ctx, std::nullopt)), m_ticket(std::move(ticket)), m_progress(progress),
      m_onDone(std::move(onDone))
{
    // The size must be set before `stepFrame`, which copies it to the frame.
    setSize(m_ctx.canvasSize());
    const OrderedJson layout = mapAt(m_ctx.design(), "layout");
    const bool noteShown = notesOnSteps(m_ctx) && !stepNote(m_ctx, QStringLiteral("ticket")).isEmpty();
    // The ticket must end above the footer buttons, and above the footer note when there is one.
    // With buttons at 1700, a note at 1600 and a gap of 32, the limit is 1568. The infinity passed
    // for the note's top leaves the minimum unchanged when it is what comes back.
    double limit = screenDim(layout, "footerButtons.top", m_ctx.screenH());
    if (noteShown)
        limit = std::min(limit, screenDim(layout, "footerNote.top", qInf()));
    m_lowerLimit = limit - screenDim(layout, "ticket.bottomGap", 32);
    m_frame = stepFrame(this, m_ctx, QStringLiteral("ticket"), false);
    // The callback reads the members when it runs, not when it is installed, so a later build
    // picks up the current `m_progress`.
    m_frame->setLayers([this](QQuickItem *layer, const kiosk::FrameMetrics &metrics) {
        auto *content = new KBuiltItem([this](QQuickItem *c, double w) { return body(c, w); });
        placeBody(layer, m_ctx, metrics, QStringLiteral("ticket"), content, m_lowerLimit, true);
    });
    m_frame->setContext(m_ctx);
}

void TicketScreen::setProgress(double progress)
{
    // The value is kept even when there is no bar, because `body` gives it to the bar it creates.
    // It is stored as it comes; the bar does the clamping.
    m_progress = progress;
    if (m_bar)
        m_bar->setProgress(progress);
}

// Builds the card and the done button under it for the given width and returns their joint height.
// `y` runs down the card first; after the card is sized it becomes the button's top.
double TicketScreen::body(QQuickItem *content, double width)
{
    const OrderedJson &design = m_ctx.design();
    const OrderedJson S = m_ctx.step(QStringLiteral("ticket"));
    const OrderedJson T = mapAt(design, "layout.ticket");
    const QString language = m_ctx.language();
    const double P = screenDim(T, "padding", 45.8), sectionGap = screenDim(T, "sectionGap", 43.4);
    const double radius = kiosk::cornerPx(kiosk::jget(design, QStringLiteral("buttons.primary.corners")));
    // With a width of 900 and a padding of 45.8 the content gets 808.4. The floor of 0 keeps a
    // very narrow card from asking for negative text widths.
    const double inner = std::max(0.0, width - 2 * P);

    auto *card = new KBoxItem(content);
    card->setFill(m_ctx.surface());
    card->setRadius(radius);
    card->setShadows(kiosk::liftShadows(design));
    card->setRingWidth(screenDim(T, "ring", 4.26));
    card->setRingColor(inkAt(m_ctx, 0.14));
    m_card = card;
    // The notches show as half circles cut into the card's edges.
    auto *clip = new QQuickItem(card);
    // Clipping is on a child and not on the card itself, so it cuts the notch circles at the
    // card's edge but leaves the card's own shadows and ring whole.
    clip->setClip(true);

    // The number label and the service chip, on one line when they fit, else the chip under the label.
    double y = P;
    const double chipGap = screenDim(T, "chip.gap", 14.5);
    const double chipPadBlock = screenDim(T, "chip.paddingBlock", 8.3),
                 chipPadInline = screenDim(T, "chip.paddingInline", 20.8);
    KTextItem *label = nullptr;
    const QString labelText = m_ctx.t(kiosk::jget(S, QStringLiteral("numberLabel")));
    if (!labelText.isEmpty()) {
        KioskCtx::StyleArgs args;
        args.weight = 500;
        args.color = m_ctx.muted();
        label = screenText(clip, m_ctx, labelText, m_ctx.style(screenDim(T, "label", 29.2), args), inner, 0);
    }
    const kiosk::KioskTextStyle chipStyle =
        ticketStyle(m_ctx, mapAt(S, "serviceStyle"), 650, m_ctx.accent(), screenDim(T, "chip.size", 27));
    auto *chip = new KBoxItem(clip);
    QColor chipFill = chipStyle.color;
    // The chip's fill is the text colour at a tenth of its opacity, so a change of the service
    // style's colour tints both.
    chipFill.setAlphaF(chipFill.alphaF() / 10);
    chip->setFill(chipFill);
    KTextItem *service = screenText(chip, m_ctx, m_ticket.service.name(language, m_ctx.defaultLanguage()), chipStyle,
                                    std::max(0.0, inner - 2 * chipPadInline), 1);
    // The service name is measured first and the chip is sized around it; half the height as
    // radius gives it fully round ends.
    const QSizeF chipSize(service->width() + 2 * chipPadInline, service->height() + 2 * chipPadBlock);
    chip->setSize(chipSize);
    chip->setRadius(chipSize.height() / 2);
    service->setPosition(QPointF(startX(m_ctx, chipPadInline, service->width(), chipSize.width()), chipPadBlock));
    // With 808.4 available and a gap of 14.5, a label of 200 and a chip of 300 need 514.5 and
    // share the line, each centred on the taller one. A chip of 600 would need 814.5 and goes
    // below. An exact fit still counts as fitting.
    if (label && label->width() + chipGap + chipSize.width() <= inner) {
        const double lineH = std::max(label->height(), chipSize.height());
        label->setPosition(QPointF(startX(m_ctx, P, label->width(), width), y + (lineH - label->height()) / 2));
        chip->setPosition(QPointF(startX(m_ctx, P + label->width() + chipGap, chipSize.width(), width),
                                  y + (lineH - chipSize.height()) / 2));
        y += lineH;
    } else {
        if (label) {
            label->setPosition(QPointF(startX(m_ctx, P, label->width(), width), y));
            y += label->height() + chipGap;
        }
        chip->setPosition(QPointF(startX(m_ctx, P, chipSize.width(), width), y));
        y += chipSize.height();
    }
    y += sectionGap;

    // The number: glyphs taller than its box reach over the spaces around it instead of being cut.
    const double numberH = screenDim(T, "number.height", 146);
    auto *numberBox = new QQuickItem(clip);
    numberBox->setPosition(QPointF(P, y));
    numberBox->setSize(QSizeF(inner, numberH));
    m_numberBox = numberBox;
    const OrderedJson fill = kiosk::jget(design, QStringLiteral("buttons.primary.fill"));
    const QColor numberColour = fill.is_null() ? m_ctx.accent() : kiosk::css(fill, m_ctx.accent());
    KTextItem *number = screenText(numberBox, m_ctx, m_ticket.number,
                                   ticketStyle(m_ctx, mapAt(S, "numberStyle"), 800, numberColour,
                                               screenDim(T, "number.size", 208), 0.92, false, -0.04),
                                   inner, 1);
    // The strut is switched on before the implicit size is read, so the size and the centring
    // below are taken with it in effect.
    number->setStrut(true);
    number->setSize(QSizeF(number->implicitWidth(), number->implicitHeight()));
    // The offset may be negative: a number 190 tall in a box of 146 sits at -22 and reaches out
    // equally above and below. `y` still advances by the box height, so the spacing does not
    // depend on the glyphs.
    number->setPosition(QPointF(startX(m_ctx, 0, number->width(), inner), (numberH - number->height()) / 2));
    m_number = number;
    y += numberH + sectionGap;

    // The two figures, from the start side, aligned at the top.
    const double figureGap = screenDim(T, "figures.gap", 49.9), figureInner = screenDim(T, "figures.inner", 6.2);
    const double figureWidth = std::max(0.0, (inner - figureGap) / 2);
    double figureX = P, figuresH = 0;
    // Places a header with its value below and returns the value's text item. `y` is only read
    // here, so both figures share one top, while `figuresH` keeps the taller of them. `figureX`
    // moves on by the width really used, not by the half-width limit: a first figure 250 wide at
    // 45.8 puts the second at 345.7 with a gap of 49.9. The order of the two calls is therefore
    // their order on the card.
    auto figure = [&](const QString &header, const QString &value) {
        KTextItem *head = screenText(clip, m_ctx, header,
                                     ticketStyle(m_ctx, mapAt(S, "figures.headerStyle"), 500, inkAt(m_ctx, 0.65),
                                                 screenDim(T, "figures.header", 22.9)),
                                     figureWidth, 0);
        KTextItem *text = screenText(clip, m_ctx, value,
                                     ticketStyle(m_ctx, mapAt(S, "figures.valueStyle"), 650, m_ctx.text(),
                                                 screenDim(T, "figures.value", 39.6), 1.5, true, -0.01),
                                     figureWidth, 1);
        const double w = std::max(head->width(), text->width());
        head->setPosition(QPointF(startX(m_ctx, figureX, head->width(), width), y));
        text->setPosition(QPointF(startX(m_ctx, figureX, text->width(), width), y + head->height() + figureInner));
        figuresH = std::max(figuresH, head->height() + figureInner + text->height());
        figureX += w + figureGap;
        return text;
    };
    m_ahead = figure(m_ctx.t(kiosk::jget(S, QStringLiteral("figures.ahead"))), QString::number(m_ticket.ahead));
    m_wait = figure(m_ctx.t(kiosk::jget(S, QStringLiteral("figures.wait"))),
                    m_ctx.strings().t(QStringLiteral("ticket.waitValue"), m_ticket.waitMinutes));
    y += figuresH + P;

    // Cleared first so that the accessors give null when this build has the QR section turned off.
    m_qr = nullptr;
    m_dash = nullptr;
    // Only a JSON true turns the section on; a text such as "true" does not.
    if (kiosk::jget(S, QStringLiteral("qr.enabled")) == OrderedJson(true)) {
        const double top = y;
        const double padBlock = screenDim(T, "qr.paddingBlock", 30), boxSide = screenDim(T, "qr.box", 196.7);
        // Padding is capped at half the box so the code's side cannot go below 0. A box of 196.7
        // with padding 10.5 leaves 175.7 for the code.
        const double boxPad = std::min(screenDim(T, "qr.boxPadding", 10.5), boxSide / 2);
        // The block is created before the box, caption, dashes and notches so that it lies beneath
        // them, although its size is known only after the caption is measured.
        auto *block = new KBoxItem(clip);
        block->setFill(inkAt(m_ctx, 0.05));
        // The card's rounded lower corners would otherwise show the block's square ones.
        block->setRadius(0);
        block->setBottomLeftRadius(radius);
        block->setBottomRightRadius(radius);
        auto *box = new KBoxItem(clip);
        box->setFill(Qt::white);
        box->setRadius(screenDim(T, "qr.boxRadius", 16.9));
        box->setShadows({kiosk::KShadow{0, 2.2, 4.4, 0, QColor(0, 0, 0, 0x0F)},
                         kiosk::KShadow{0, 0, 0, 2.2, QColor(0, 0, 0, 0x0D)}});
        box->setSize(QSizeF(boxSide, boxSide));
        box->setPosition(QPointF((width - boxSide) / 2, top + padBlock));
        auto *qr = new QrItem(box);
        // The white padding around the code serves as its light margin, since `QrItem` draws none.
        qr->setPosition(QPointF(boxPad, boxPad));
        qr->setSize(QSizeF(boxSide - 2 * boxPad, boxSide - 2 * boxPad));
        // A missing or empty reference falls back to the ticket number, so there is still a text
        // to encode.
        qr->setText(m_ticket.reference && !m_ticket.reference->isEmpty() ? *m_ticket.reference : m_ticket.number);
        m_qr = qr;
        double blockH = padBlock + boxSide;
        const QString caption = m_ctx.t(kiosk::jget(S, QStringLiteral("qr.text")));
        blockH += screenDim(T, "qr.gap", 31.2);
        KTextItem *text = screenText(
            clip, m_ctx, caption,
            ticketStyle(m_ctx, mapAt(S, "qr.style"), 650, m_ctx.text(), screenDim(T, "qr.text", 33.3), 1.2), inner, 0);
        text->setAlign(KTextItem::Align::Center);
        // The width is set to the full inner width so that centring has room to act, and before
        // the height is read, as the height can depend on the wrapping.
        text->setWidth(inner);
        text->setPosition(QPointF(P, top + blockH));
        // `blockH` counts from `top`: 30 + 196.7 + 31.2 puts the caption at 257.9, and a caption
        // 40 high with the closing 30 makes the block 327.9.
        blockH += text->height();
        blockH += padBlock;
        block->setPosition(QPointF(0, top));
        block->setSize(QSizeF(width, blockH));
        const double dash = screenDim(T, "qr.dash", 8.2);
        auto *line = new DashItem(clip);
        line->setColor(inkAt(m_ctx, 0.14));
        line->setThickness(dash);
        line->setPosition(QPointF(0, top));
        line->setSize(QSizeF(width, dash));
        m_dash = line;
        const double notch = screenDim(T, "qr.notch", 47.8);
        const QColor base = kiosk::css(kiosk::jget(design, QStringLiteral("background.base")), Qt::white);
        // The circles are painted in the page's base colour over the card, centred on its side
        // edges and on the middle of the dashes. With a notch of 47.8 the left one starts at
        // -23.9, and `clip` hides its outer half.
        for (const double centre : {0.0, width}) {
            auto *circle = new KBoxItem(clip);
            circle->setFill(base);
            circle->setRadius(notch / 2);
            circle->setSize(QSizeF(notch, notch));
            circle->setPosition(QPointF(centre - notch / 2, top + dash / 2 - notch / 2));
        }
        y += blockH;
    }
    // The card's height is final only here. `clip` must get the same size, or it would cut the
    // contents at the wrong edge.
    card->setSize(QSizeF(width, y));
    clip->setSize(card->size());
    y += screenDim(T, "gap", 27);

    ButtonArgs done;
    done.height = screenDim(T, "done.height", 116.5);
    done.label = m_ctx.t(kiosk::jget(S, QStringLiteral("done.label")));
    done.size = screenDim(T, "done.text", 37.4);
    done.weight = 650;
    done.onTap = [this] {
        // Calling an empty `std::function` throws, so a screen without a callback ignores the tap.
        if (m_onDone)
            m_onDone();
    };
    QQuickItem *button = makeKioskButton(content, m_ctx, done, width);
    button->setY(y);
    m_done = button;
    m_bar = nullptr;
    if (kiosk::jget(S, QStringLiteral("done.countdown")) == OrderedJson(true)) {
        // The look is asked for with the button's own height, so that the bar is clipped to the
        // radius that goes with that height.
        const ButtonLook look = kioskButtonLook(m_ctx, KButtonKind::primary, done.height);
        auto *bar = new CountdownBarItem(look.radius, screenDim(T, "done.bar", 8.3), m_ctx.rtl(), button);
        bar->setSize(button->size());
        bar->setZ(5);
        // Starting from the stored share keeps a rebuild from showing a full bar again until the
        // next `setProgress`.
        bar->setProgress(m_progress);
        m_bar = bar;
    }
    return y + done.height;
}

// The inputs are fixed at construction and have no setter, so another text, error or busy state
// takes a new screen.
BookingScreen::BookingScreen(const KioskCtx &ctx, Inputs inputs, QQuickItem *parent)
    : QQuickItem(parent), m_ctx(forScreen(ctx, std::nullopt)), m_in(std::move(inputs))
{
    setSize(m_ctx.canvasSize());
    m_frame = stepFrame(this, m_ctx, QStringLiteral("booking"), true);
    connect(m_frame, &KioskFrame::footerTapped, this, [this](const QString &kind) {
        // The frame reports a tap by name; a name that matches no footer kind is dropped.
        const std::optional<kiosk::FooterKind> footer = footerKindNamed(kind);
        if (footer && m_in.onFooter)
            m_in.onFooter(*footer);
    });
    m_frame->setLayers([this](QQuickItem *layer, const kiosk::FrameMetrics &metrics) {
        auto *content = new KBuiltItem([this](QQuickItem *c, double w) { return body(c, w); });
        placeBody(layer, m_ctx, metrics, QStringLiteral("booking"), content, std::nullopt, false);
    });
    m_frame->setContext(m_ctx);
}

BookingScreen::KeyboardArea BookingScreen::keyboardArea() const
{
    KeyboardArea area;
    // Before the first build there is no slot and the rectangle stays empty. Mapping through the
    // item tree takes in any offset or scale between the slot and this screen.
    if (m_slot)
        area.rect = m_slot->mapRectToItem(this, QRectF(QPointF(0, 0), m_slot->size()));
    area.nextLabel = m_ctx.strings().raw(QStringLiteral("checkIn"));
    area.opacity = m_in.busy ? 0.6 : 1.0;
    area.enabled = !m_in.busy;
    return area;
}

// Stacks the field, the error if there is one, and the keyboard's slot, and returns their height.
// An error pushes the slot down: with a field of 114.6 and a gap of 27 the slot starts at 141.6,
// and an error 38 high with its gap of 22 moves it to 201.6.
double BookingScreen::body(QQuickItem *content, double width)
{
    const OrderedJson &design = m_ctx.design();
    const OrderedJson F = mapAt(design, "layout.fields");
    const OrderedJson valueStyle = mapAt(m_ctx.step(QStringLiteral("requiredData")), "valueStyle");
    const OrderedJson sizeKey = kiosk::jget(valueStyle, QStringLiteral("size"));
    // The factor scales the text alone, not the field's height or the caret's: 45.9 becomes about
    // 39 for "M" and 55.1 for "XL". A missing or different size counts as "L".
    const double factor = sizeKey == OrderedJson("M")    ? 0.85
                          : sizeKey == OrderedJson("L")  ? 1.0
                          : sizeKey == OrderedJson("XL") ? 1.2
                                                         : 1.0;
    const OrderedJson colourKey = kiosk::jget(valueStyle, QStringLiteral("color"));
    const QColor colour = colourKey.is_null() ? m_ctx.text() : kiosk::css(colourKey);
    const OrderedJson boxKey = kiosk::jget(valueStyle, QStringLiteral("box"));
    const QString box = boxKey.is_string() ? QString::fromStdString(boxKey.get<std::string>()) : QStringLiteral("card");

    const double fieldH = screenDim(F, "input.height", 114.6), pad = screenDim(F, "input.padding", 30.6);
    const FieldLook look = fieldBoxLook(m_ctx, fieldH, box, screenDim(F, "input.ring", 6.5), false);
    auto *field = new KBoxItem(content);
    field->setSize(QSizeF(width, fieldH));
    field->setFill(look.fill);
    field->setRadius(look.radius);
    field->setShadows(look.shadows);
    if (look.ring) {
        field->setRingWidth(look.ringWidth);
        field->setRingColor(*look.ring);
    }
    field->setBottomBorderWidth(look.bottomBorder);
    field->setBottomBorderColor(look.bottomBorderColor);
    m_field = field;

    // A reference reads left to right in a monospaced face whatever the kiosk's language.
    KioskCtx::StyleArgs args;
    args.family = QStringLiteral("Cousine");
    args.color = colour;
    args.trackingEm = 0.12;
    QColor caretColour = colour;
    caretColour.setAlphaF(caretColour.alphaF() * 0.6f);
    KioskTextFieldItem::OnSelect select;
    if (m_in.onSelect) {
        // The item reports just a start and an end, so the text shown at build time is added to
        // form a whole value. Both captures are copies, so the callback does not depend on this
        // screen. Without an `onSelect`, `select` stays empty.
        select = [onSelect = m_in.onSelect, shown = m_in.controller.text](int start, int end) {
            onSelect(kiosk::EditingValue{shown, start, end});
        };
    }
    m_textField = new KioskTextFieldItem(field, m_ctx, m_in.controller,
                                         m_ctx.style(screenDim(F, "input.value", 45.9) * factor, args), caretColour,
                                         screenDim(F, "input.caret", 51.6), Qt::LeftToRight, std::move(select),
                                         QRectF(pad, 0, std::max(0.0, width - 2 * pad), fieldH));
    double y = fieldH;

    m_error = nullptr;
    if (m_in.error && !m_in.error->isEmpty()) {
        y += screenDim(F, "validation.gap", 22);
        KioskCtx::StyleArgs errorArgs;
        errorArgs.color = kErrorRed;
        errorArgs.lineHeight = 1.35;
        KTextItem *error = screenText(content, m_ctx, *m_in.error,
                                      m_ctx.style(screenDim(F, "validation.size", 28), errorArgs), width, 0);
        // The width is set before the height is read, so a message that wraps takes up all its
        // lines in `y`.
        error->setWidth(width);
        error->setY(y);
        y += error->height();
        m_error = error;
    }
    y += screenDim(F, "gap", 27);

    // The reference keyboard's area: five rows of keys with the key gap between them.
    const double keyH = screenDim(F, "keys.height", 69), keyGap = screenDim(F, "keys.gap", 10.1);
    auto *slot = new QQuickItem(content);
    slot->setPosition(QPointF(0, y));
    // Five rows of 69 and the four gaps of 10.1 between them make 385.4.
    slot->setSize(QSizeF(width, 5 * keyH + 4 * keyGap));
    // Opacity and the enabled state pass down to child items in Qt Quick, so a keyboard placed in
    // the slot is dimmed and blocked with it while a check-in runs. Each build makes a new slot,
    // which `keyboardSlot` then returns.
    slot->setOpacity(m_in.busy ? 0.6 : 1.0);
    slot->setEnabled(!m_in.busy);
    m_slot = slot;
    return y + slot->height();
}

} // namespace kioskscreens
