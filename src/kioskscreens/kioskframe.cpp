/*
 * Draws the frame around a kiosk screen: header, sheet and rules, the branch line, the corner
 * items (logo, language switcher, clock), the footer note and the footer buttons. Any change of
 * context, property or size leads to rebuild(), which replaces the whole layer and draws it anew
 * from the design JSON. The order inside it matters: corner items are created first so that their
 * sizes are known, planCorners then places them, and the footer reads that plan to keep clear of
 * them. Taps only change state or emit signals, and the result shows through the next rebuild.
 */
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/klayer.h"

#include <QDateTime>
#include <QDir>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "kiosk/kioskenums.h"
#include "kiosk/kioskmetrics.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kioskcolours.h"
#include "kiosk/kiosklanguages.h"
#include "kiosk/kioskstrings.h"
#include "kioskscreens/kboxitem.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/ktapitem.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

namespace {

// Used where the design has no colors.text, for the ink of the corner items and the text of the
// open menu.
const QColor kInk(0x16, 0x16, 0x16);

// Text that does not parse, or that parses to something other than an object, becomes an empty
// object. Callers can look up keys without checking, and each lookup then falls to its own
// default.
OrderedJson decoded(const QString &text)
{
    const auto value = kiosk::tryJsonDecode(text);
    return value && value->is_object() ? *value : OrderedJson::object();
}

// The default fallback is fully transparent, so a colour left out of the design paints nothing
// rather than black.
QColor cssAt(const OrderedJson &design, const char *path, const QColor &fallback = QColor(0, 0, 0, 0))
{
    return kiosk::css(kiosk::jget(design, QString::fromLatin1(path)), fallback);
}

double numAt(const OrderedJson &value, const char *path, double fallback)
{
    return kiosk::jn(value, QString::fromLatin1(path)).value_or(fallback);
}

KBoxItem *band(QQuickItem *layer, const QRectF &rect, const QColor &fill, double radius = 0)
{
    auto *box = new KBoxItem(layer);
    box->setPosition(rect.topLeft());
    box->setSize(rect.size());
    box->setFill(fill);
    box->setRadius(radius);
    return box;
}

// The item is sized to its text at once, because callers read width() and height() straight away
// to lay out what stands beside it.
KTextItem *label(QQuickItem *parent, const QString &text, const kiosk::KioskTextStyle &style)
{
    auto *item = new KTextItem(parent);
    item->setStyle(style);
    item->setMaxLines(1);
    item->setText(text);
    item->setSize(QSizeF(item->implicitWidth(), item->implicitHeight()));
    return item;
}

// The z of 10 lifts the tap area over siblings at the default z, so labels and icons in the same
// parent do not cover it. It is local to that parent; the menu backdrop overrides it.
KTapItem *tapOver(QQuickItem *parent, const QRectF &rect, std::function<void()> onTap)
{
    auto *tap = new KTapItem(parent);
    tap->setPosition(rect.topLeft());
    tap->setSize(rect.size());
    tap->setZ(10);
    tap->setOnTap(std::move(onTap));
    return tap;
}

} // namespace

KioskFrame::KioskFrame(QQuickItem *parent) : QQuickItem(parent)
{
    m_clockTimer = Clock::instance()->createTimer(this);
    // The timer lives as long as the frame while the label goes with each layer, hence the check
    // on m_clockLabel. A tick changes the text alone and does not rebuild.
    connect(m_clockTimer, &ClockTimer::timeout, this, [this] {
        if (m_clockLabel && m_ctx)
            m_clockLabel->setText(kiosk::formatClock(Clock::instance()->now(), m_ctx->language()));
    });
}

KioskFrame::~KioskFrame() = default;

// Hands control to the caller's context. From here on the design, config, language and logo
// properties no longer feed the context, while the note, buttons, clock, welcome and switcher
// properties are still read by each rebuild.
void KioskFrame::setContext(const KioskCtx &ctx)
{
    m_fromProperties = false;
    m_ctx = ctx;
    rebuild();
}

// An equal value returns early, so neither the signal nor a rebuild follows. Until the component
// is complete and a context exists, a setter just stores the value, which saves one rebuild per
// property while the item is being set up. Afterwards the context is made afresh only if it came
// from the properties; otherwise the given one is kept and just redrawn.
#define KFRAME_SETTER(name, member, type)                                                                              \
    void KioskFrame::name(type value)                                                                                  \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT changed();                                                                                              \
        if (isComponentComplete() && m_ctx)                                                                            \
            m_fromProperties ? contextFromProperties() : rebuild();                                                    \
    }

// The callback is run by rebuild() between the corner items and the footer, so a new one shows
// only after a rebuild. Without a context it is stored for the first one.
void KioskFrame::setLayers(Layers layers)
{
    m_layers = std::move(layers);
    if (m_ctx)
        rebuild();
}

KFRAME_SETTER(setDesignText, m_designText, const QString &)
KFRAME_SETTER(setConfigText, m_configText, const QString &)
KFRAME_SETTER(setLanguage, m_language, const QString &)
KFRAME_SETTER(setLogoUrl, m_logoUrl, const QString &)
KFRAME_SETTER(setWelcome, m_welcome, bool)
KFRAME_SETTER(setShowSwitcher, m_showSwitcher, bool)
KFRAME_SETTER(setClock, m_clockText, const QString &)
KFRAME_SETTER(setNote, m_note, const QString &)
KFRAME_SETTER(setStartButtons, m_startButtons, const QStringList &)
KFRAME_SETTER(setEndButtons, m_endButtons, const QStringList &)

#undef KFRAME_SETTER

void KioskFrame::componentComplete()
{
    // The base call comes first because the setters test isComponentComplete(). With a context
    // from setContext() nothing is read from the properties here.
    QQuickItem::componentComplete();
    if (m_fromProperties)
        contextFromProperties();
}

void KioskFrame::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A pure move keeps the layer, since its content is laid out from the frame's size and not
    // from its position.
    if (newGeometry.size() != oldGeometry.size() && m_ctx && isComponentComplete())
        rebuild();
}

void KioskFrame::contextFromProperties()
{
    KioskCtx::Inputs in;
    in.design = decoded(m_designText);
    in.config = decoded(m_configText);
    in.language = m_language;
    // An empty URL becomes no logo at all, which is what rebuild() tests before it creates the
    // logo item.
    in.logoUrl = m_logoUrl.isEmpty() ? std::nullopt : std::optional<QString>(m_logoUrl);
    // A pick is passed on as a signal and m_language stays as it was, so the listener has to set
    // the language property for the choice to outlast the next context made from the properties.
    in.onLanguage = [this](const QString &code) { Q_EMIT languagePicked(code); };
    m_ctx = KioskCtx(std::move(in));
    rebuild();
}

void KioskFrame::pick(const QString &language)
{
    // The menu is closed before the language is announced, so a listener that sets the language at
    // once already gets a rebuild without it.
    m_menuOpen = false;
    if (m_ctx)
        m_ctx->pickLanguage(language);
    // Needed even when the same language is picked again: no property changes then, and this call
    // is what takes the menu off the screen.
    rebuild();
}

// Items in a top corner stand on the header band when there is one, so they take the header's ink,
// or the text colour if it names none. Bottom corners use the text colour. Needs a context.
QColor KioskFrame::inkFor(const QString &position) const
{
    const OrderedJson &design = m_ctx->design();
    const QColor text = cssAt(design, "colors.text", kInk);
    if (position.startsWith(QLatin1String("top")) && kiosk::jget(design, QStringLiteral("layout.header")).is_object())
        return cssAt(design, "layout.header.ink", text);
    return text;
}

// Everything here has the same z, so later pieces paint over earlier ones: header, stripe, sheet,
// then rules. Moving a block changes what covers what.
void KioskFrame::buildChrome(QQuickItem *layer) const
{
    const OrderedJson &design = m_ctx->design();
    const OrderedJson layout = kiosk::jmap(kiosk::jget(design, QStringLiteral("layout")));
    const double W = width(), H = height();
    const OrderedJson header = kiosk::jget(layout, QStringLiteral("header"));
    if (header.is_object()) {
        const double h = numAt(header, "height", 0);
        band(layer, QRectF(0, 0, W, h), cssAt(header, "color"));
        const OrderedJson stripe = kiosk::jget(header, QStringLiteral("stripe"));
        // The stripe starts at the header's height and so hangs directly below it: a header of 120
        // with a stripe of 6 fills 0 to 126.
        if (stripe.is_object())
            band(layer, QRectF(0, h, W, numAt(stripe, "height", 0)), cssAt(stripe, "color"));
    }
    const OrderedJson sheet = kiosk::jget(layout, QStringLiteral("sheet"));
    if (sheet.is_object()) {
        const double inset = numAt(sheet, "inset", 0);
        // The inset is taken off both sides: on a width of 1080 an inset of 20 leaves a sheet 1040
        // wide.
        KBoxItem *box = band(layer, QRectF(inset, inset, W - 2 * inset, H - 2 * inset), cssAt(sheet, "color"));
        box->setRingWidth(numAt(sheet, "border", 0));
        box->setRingColor(cssAt(sheet, "borderColor"));
    }
    const OrderedJson rules = kiosk::jget(layout, QStringLiteral("rules"));
    if (rules.is_array()) {
        const double margin = m_ctx->margin();
        for (const OrderedJson &rule : rules) {
            // A rule without its own inset lines up with the content margin.
            const double inset = numAt(rule, "inset", margin);
            const OrderedJson colour = kiosk::jget(rule, QStringLiteral("color"));
            band(layer, QRectF(inset, numAt(rule, "top", 0), W - 2 * inset, numAt(rule, "height", 0)),
                 colour.is_null() ? cssAt(design, "colors.text") : kiosk::css(colour));
        }
    }
}

// Dereferences the logo URL, so it may be called only when the context has one; rebuild() checks
// this.
QQuickItem *KioskFrame::logoItem(QQuickItem *layer, const QColor &ink) const
{
    const OrderedJson &design = m_ctx->design();
    const double scale = kiosk::logoScale(kiosk::jget(design, QStringLiteral("logo.size")));
    auto *icon = new KIconItem(layer);
    // The box comes from the design and not from the picture, so planCorners has a size before any
    // image is loaded. With the defaults and a scale of 1.5 it is 375 by 66.
    icon->setSize(
        QSizeF(numAt(design, "layout.logo.width", 250) * scale, numAt(design, "layout.logo.height", 44) * scale));
    icon->setColor(ink);
    if (*m_ctx->logoUrl() == kiosk::kBuiltInWordmark) {
        // Our own wordmark takes the ink of its corner.
        icon->setTinted(true);
        // Without an assets folder the item stays without a source but still takes up its corner.
        if (!m_ctx->assetsFolder().isEmpty())
            icon->setSource(QUrl::fromLocalFile(QDir(m_ctx->assetsFolder()).filePath(kiosk::kBuiltInWordmarkAsset)));
    } else {
        icon->setSource(QUrl(*m_ctx->logoUrl()));
    }
    return icon;
}

QQuickItem *KioskFrame::clockItem(QQuickItem *layer, const QColor &ink)
{
    KioskCtx::StyleArgs args;
    args.color = ink;
    args.weight = 500;
    args.lineHeight = 1.0;
    // Equal digit widths go together with the fixed label width below: the digits stay in place as
    // the time changes.
    args.tabular = true;
    const kiosk::KioskTextStyle style = m_ctx->style(numAt(m_ctx->design(), "layout.clock.size", 34), args);
    // Measured on a wide time so that the corner does not breathe as the minutes change.
    const QDateTime sample(QDate(2000, 1, 1), QTime(20, 48));
    const double w = std::ceil(
        kiosk::measureKioskText(kiosk::formatClock(sample, m_ctx->language()), style, false, 1, false, 0).widest);
    KTextItem *text = label(layer, kiosk::formatClock(Clock::instance()->now(), m_ctx->language()), style);
    // Keeps the time reading left to right in right-to-left languages too.
    text->setDirection(KTextItem::Direction::LeftToRight);
    // Replaces the width label() took from the current time. This one also goes into the corner
    // plan, so the ticks, which do not rebuild, leave the layout valid.
    text->setWidth(w);
    // From now on the timer writes into this label; rebuild() clears the pointer before the layer
    // is replaced.
    m_clockLabel = text;
    // A running timer is left alone, so frequent rebuilds do not keep pushing back the next tick.
    // At 15000 ms the display can trail the minute by about 15 seconds.
    if (!m_clockTimer->isActive())
        m_clockTimer->start(15000);
    return text;
}

// Builds one of three forms, chosen by switcherStyle: "menu", "text", or the toggle for any other
// value. Each sets the size of the returned row, which rebuild() needs for the corner plan.
QQuickItem *KioskFrame::switcherItem(QQuickItem *layer, const QColor &ink)
{
    const OrderedJson &design = m_ctx->design();
    const QStringList languages = m_ctx->languages();
    const QString current = m_ctx->language();
    const QString style = switcherStyle(design, languages);
    const bool rtl = m_ctx->rtl();
    const bool codes = kiosk::jget(design, QStringLiteral("languageSwitcher.labels")) == OrderedJson("codes");
    auto labelOf = [&](const QString &code) {
        return codes ? kiosk::languageCodeLabel(code) : kiosk::languageName(code);
    };
    auto styleFor = [&](const QString &code, double size, int weight, const QColor &color, double lineHeight = 1.5) {
        KioskCtx::StyleArgs args;
        args.color = color;
        // Each name is set in the font family for its own language and not the current one, since
        // the names may be in different scripts.
        args.family = kiosk::familyFor(design, code);
        args.weight = weight;
        args.lineHeight = lineHeight;
        return m_ctx->style(size, args);
    };
    auto *row = new QQuickItem(layer);
    // Children stand from the start side of the row.
    auto place = [rtl](QQuickItem *child, double x, double rowWidth) {
        // x is the distance from the start side. In a row 200 wide, a child of width 30 at x 10
        // lands at 10 from left to right and at 160 from right to left. The child must already
        // have its width.
        child->setX(rtl ? rowWidth - x - child->width() : x);
    };

    if (style == QLatin1String("menu")) {
        KTextItem *name =
            label(row, kiosk::languageName(current), styleFor(current, 28.2, 600, ink, 1.8900709219858156));
        // 40.2 is the globe of 28 plus a gap of 12.2, then come the name, another gap and the
        // chevron of 24. A name 100 wide gives 176.4: the name ends at 140.2 and the chevron
        // starts at 152.4.
        const double w = name->width() + 40.2 + 12.2 + 24;
        const double h = std::max(53.3, name->height());
        row->setSize(QSizeF(w, h));
        KIconItem *globe = strokedIcon(row, QStringLiteral("globe"), 28, ink, 2, rtl);
        KIconItem *chevron = strokedIcon(row, QStringLiteral("chevronDown"), 24, ink, 2, rtl);
        place(globe, 0, w);
        place(name, 28 + 12.2, w);
        place(chevron, w - 24, w);
        globe->setY((h - 28) / 2);
        name->setY((h - name->height()) / 2);
        chevron->setY((h - 24) / 2);
        tapOver(row, QRectF(0, 0, w, h), [this] {
            // Only the flag changes here; the panel itself is drawn by buildMenu at the end of the
            // rebuild.
            m_menuOpen = !m_menuOpen;
            rebuild();
        });
        return row;
    }

    if (style == QLatin1String("text")) {
        double x = 0;
        const double h = 60;
        // Offsets are collected first and applied after the loop, because mirroring needs the full
        // row width, known only once every label is measured.
        std::vector<std::pair<QQuickItem *, double>> entries;
        for (const QString &code : languages) {
            const bool isCurrent = code == current;
            auto *entry = new QQuickItem(row);
            KTextItem *text = label(entry, labelOf(code), styleFor(code, 25.2, isCurrent ? 600 : 700, ink));
            // The underline of the other languages is transparent, so each entry has the same
            // build, with 4.4 of gap and 2 of line making up the 6.4 added to its height.
            band(entry, QRectF(0, text->height() + 4.4, text->width(), 2), isCurrent ? ink : QColor(0, 0, 0, 0));
            entry->setSize(QSizeF(text->width(), text->height() + 6.4));
            entry->setY((h - entry->height()) / 2);
            entry->setOpacity(isCurrent ? 1.0 : 0.45);
            tapOver(entry, QRectF(0, 0, entry->width(), entry->height()), [this, code] { pick(code); });
            entries.emplace_back(entry, x);
            x += text->width() + 21;
        }
        // Takes off the gap after the last entry. Widths of 80 and 100 bring x to 222 and the row
        // to 201. With no languages x is 0, and the lower bound keeps the width from going
        // negative.
        const double w = std::max(0.0, x - 21);
        row->setSize(QSizeF(w, h));
        for (const auto &[entry, at] : entries)
            place(entry, at, w);
        return row;
    }

    // The toggle: a pill track with one segment per language.
    const double h = numAt(design, "layout.switcher.height", 64);
    const double p = numAt(design, "layout.switcher.padding", 6.4);
    const double segmentWidth = numAt(design, "layout.switcher.segmentWidth", 130);
    const double fontSize = numAt(design, "layout.switcher.fontSize", 20.5);
    const QColor surface = cssAt(design, "colors.surface");
    const QColor text = cssAt(design, "colors.text");
    const OrderedJson track = kiosk::jget(design, QStringLiteral("layout.switcher.track"));
    // The track is made before the segments so that it lies behind them. It gets its size at the
    // end, when the total width is known.
    KBoxItem *pill = band(row, QRectF(), track.is_null() ? surface : kiosk::css(track), h / 2);
    double x = p;
    std::vector<std::pair<QQuickItem *, double>> segments;
    // Segment height is the track less the padding above and below: 64 - 2 * 6.4 = 51.2, with a
    // radius of half that for round ends.
    const double sh = h - 2 * p;
    for (const QString &code : languages) {
        const bool isCurrent = code == current;
        const OrderedJson activeBg = kiosk::jget(design, QStringLiteral("layout.switcher.activeBg"));
        const OrderedJson activeText = kiosk::jget(design, QStringLiteral("layout.switcher.activeText"));
        const OrderedJson inactiveText = kiosk::jget(design, QStringLiteral("layout.switcher.inactiveText"));
        // The defaults are inverse to each other: the current segment shows surface colour on a
        // text-coloured fill, the others text colour on the bare track.
        const QColor colour = isCurrent ? (activeText.is_null() ? surface : kiosk::css(activeText))
                                        : (inactiveText.is_null() ? text : kiosk::css(inactiveText));
        auto *segment = new KBoxItem(row);
        segment->setRadius(sh / 2);
        if (isCurrent)
            segment->setFill(activeBg.is_null() ? text : kiosk::css(activeBg));
        KTextItem *name = label(segment, labelOf(code), styleFor(code, fontSize, 700, colour));
        // A long name widens its own segment, keeping 16 on either side: a name 110 wide gives 142
        // instead of the default 130.
        const double sw = std::max(segmentWidth, name->width() + 32);
        segment->setSize(QSizeF(sw, sh));
        segment->setY(p);
        name->setPosition(QPointF((sw - name->width()) / 2, (sh - name->height()) / 2));
        segment->setOpacity(isCurrent ? 1.0 : 0.75);
        tapOver(segment, QRectF(0, 0, sw, sh), [this, code] { pick(code); });
        segments.emplace_back(segment, x);
        // x already includes the padding after the segment, so it ends as the full track width.
        // Two default segments run 6.4, 142.8, 279.2.
        x += sw + p;
    }
    const double w = std::max(2 * p, x);
    row->setSize(QSizeF(w, h));
    pill->setSize(QSizeF(w, h));
    for (const auto &[segment, at] : segments)
        place(segment, at, w);
    return row;
}

// Draws the open menu over everything else. Corner items have z 50 and footer buttons 40, so the
// backdrop at 100 catches taps meant for them, and the panel at 101 stays above the backdrop.
void KioskFrame::buildMenu(QQuickItem *layer, const QString &position)
{
    const OrderedJson &design = m_ctx->design();
    const QStringList languages = m_ctx->languages();
    const bool rtl = m_ctx->rtl();
    const QColor text = cssAt(design, "colors.text", kInk);
    // The backdrop covers the whole frame: a tap outside the panel closes the menu without picking
    // a language.
    tapOver(layer, QRectF(0, 0, width(), height()), [this] {
        m_menuOpen = false;
        rebuild();
    })->setZ(100);
    const double pad = 8.3, rowH = 71.9, panelW = 318;
    // The height follows the number of languages: three rows give 16.6 + 215.7 = 232.3.
    // menuPanelRect needs this size to place the panel by the switcher's corner.
    const QSizeF panelSize(panelW, 2 * pad + rowH * double(languages.size()));
    const QRectF rect = menuPanelRect(design, rtl, width(), height(), position, panelSize);
    KBoxItem *panel = band(layer, rect, cssAt(design, "background.base", Qt::white), 24.9);
    panel->setZ(101);
    panel->setRingWidth(1);
    panel->setRingColor(QColor(0, 0, 0, 77));
    panel->setShadows({kiosk::KShadow{0, 20.7, 42.3, -22.75, QColor(0, 0, 0, 36)}});
    double y = pad;
    const double rowW = panelW - 2 * pad;
    for (const QString &code : languages) {
        const bool isCurrent = code == m_ctx->language();
        // The current row is tinted with the text colour at an alpha of 0.09; the others stay
        // transparent.
        KBoxItem *row = band(
            panel, QRectF(pad, y, rowW, rowH),
            isCurrent ? kiosk::css(OrderedJson(
                            kiosk::withAlpha(kiosk::jget(design, QStringLiteral("colors.text")), 0.09).toStdString()))
                      : QColor(0, 0, 0, 0),
            16.6);
        KioskCtx::StyleArgs args;
        args.color = text;
        args.family = kiosk::familyFor(design, code);
        args.weight = isCurrent ? 700 : 500;
        KTextItem *name = label(row, kiosk::languageName(code), m_ctx->style(23.5, args));
        const double nameX = 19.35;
        name->setX(rtl ? rowW - nameX - name->width() : nameX);
        name->setY((rowH - name->height()) / 2);
        if (isCurrent) {
            KBoxItem *dot = band(row, QRectF(0, (rowH - 24.9) / 2, 24.9, 24.9), text, 12.45);
            // The mark stands at the end side, opposite the name, with the same 19.35 from the
            // edge. The row is 301.4 wide, so it lands at 257.15, or at 19.35 from right to left.
            dot->setX(rtl ? 19.35 : rowW - 19.35 - 24.9);
            KIconItem *check =
                strokedIcon(dot, QStringLiteral("check"), 16, cssAt(design, "colors.surface", Qt::white), 3, rtl);
            check->setPosition(QPointF((24.9 - 16) / 2, (24.9 - 16) / 2));
        }
        tapOver(row, QRectF(0, 0, rowW, rowH), [this, code] { pick(code); });
        y += rowH;
    }
}

// Builds a button whose size is final on return; the caller only sets its position. A kind that is
// neither "startAgain" nor "booking" gets the look of back, but the tap signal still carries the
// kind as given.
QQuickItem *KioskFrame::footerButton(QQuickItem *parent, const QString &kind)
{
    const kiosk::FooterKind footerKind = kind == QLatin1String("startAgain") ? kiosk::FooterKind::startAgain
                                         : kind == QLatin1String("booking")  ? kiosk::FooterKind::booking
                                                                             : kiosk::FooterKind::back;
    const kiosk::FooterButtonLook look = kiosk::footerButtonLook(m_ctx->design(), footerKind);
    const bool rtl = m_ctx->rtl();
    auto *box = new KBoxItem(parent);
    box->setRadius(look.radius);
    if (look.fill)
        box->setFill(*look.fill);
    if (look.ringColor) {
        box->setRingWidth(look.ringWidth);
        box->setRingColor(*look.ringColor);
    }
    // As in the switcher, offsets are kept until the box width is settled, since centring and
    // mirroring both depend on it.
    std::vector<std::pair<QQuickItem *, double>> content;
    double x = 0;
    if (look.showIcon) {
        KIconItem *icon = strokedIcon(box, kiosk::iconName(look.icon), look.iconSize, look.ink, 2, rtl);
        icon->setMirror(look.mirrored);
        content.emplace_back(icon, x);
        x += look.iconSize + look.gap;
    }
    if (look.showLabel) {
        KioskCtx::StyleArgs args;
        args.weight = 600;
        args.lineHeight = 1.0;
        KTextItem *text = label(box, m_ctx->strings().t(look.labelKey), m_ctx->style(look.textSize, args));
        content.emplace_back(text, x);
        x += text->width();
    } else if (look.showIcon) {
        // With an icon alone, the gap meant for the label is taken back; otherwise the icon would
        // sit off centre.
        x -= look.gap;
    }
    // With content of 120, padding of 24 and a minimum of 200, the box is 200 wide and the content
    // starts at 40. Without the minimum it would be 168.
    const double w = std::max(look.minWidth.value_or(0), x + 2 * look.paddingX);
    box->setSize(QSizeF(w, look.height));
    const double left = (w - x) / 2;
    for (const auto &[child, at] : content) {
        child->setX(rtl ? w - left - at - child->width() : left + at);
        child->setY((look.height - child->height()) / 2);
    }
    tapOver(box, QRectF(0, 0, w, look.height), [this, kind] { Q_EMIT footerTapped(kind); });
    return box;
}

// Lays out the note first, because a long note can push the button row down. It reads m_plan, so
// it must run after planCorners, and it leaves m_noteRect and m_buttonRow describing what was
// drawn.
void KioskFrame::buildFoot(QQuickItem *layer)
{
    const OrderedJson &design = m_ctx->design();
    const OrderedJson layout = kiosk::jmap(kiosk::jget(design, QStringLiteral("layout")));
    const double W = width(), H = height(), margin = m_ctx->margin();
    const double noteSize = numAt(layout, "footerNote.size", 26);
    const double noteLine = 1.05 * noteSize;
    const double designedTop = numAt(layout, "footerButtons.top", H);
    const kiosk::FooterMetrics metrics(kiosk::jget(layout, QStringLiteral("footerButtons.metrics")));
    const double rowH = metrics.height();
    // The distance of the bottom corners from the lower edge: logo.bottom if given, else logo.top,
    // else 0.
    double logoBottom = 0;
    if (const auto b = kiosk::jn(layout, QStringLiteral("logo.bottom")))
        logoBottom = *b;
    else if (const auto t = kiosk::jn(layout, QStringLiteral("logo.top")))
        logoBottom = *t;
    const double cornerLine = H - logoBottom;
    const double bottomLimit = H - std::max(32.0, numAt(layout, "sheet.inset", 0) + 12);
    // The furthest down the row may be pushed. With H 1920, no sheet inset, a row of 88 and no
    // bottom corners, it is 1888 - 88 = 1800. Bottom corners move the limit to 72 above their
    // line. A designed top below the limit wins.
    const double lowestTop = std::max(designedTop, (m_plan.bottomCorners ? cornerLine - 72 : bottomLimit) - rowH);
    // A design may ask for any number of lines; a note never takes more than the canvas holds.
    auto linesFor = [&](double space) {
        const double lines = std::floor(space / noteLine);
        // The check for a finite value comes before the cast, as a note size of 0 divides by zero
        // and such a result has no valid int. Negative space also gives one line. At size 26 a
        // line is 27.3, so a space of 100 holds 3.
        return int(std::clamp(std::isfinite(lines) ? lines : 1.0, 1.0, 200.0));
    };
    std::optional<double> noteBottom;
    // Cleared up front so that a frame without a note does not keep the rectangle of the last
    // build.
    m_noteRect = QRectF();
    if (!m_note.isEmpty()) {
        KioskCtx::StyleArgs args;
        args.color = m_ctx->muted();
        args.lineHeight = 1.05;
        const OrderedJson welcomeBand = kiosk::jget(layout, QStringLiteral("footerNote.welcomeBand"));
        // On the welcome screen a design can give the note its own full-width band. The text is
        // centred in it, and neither the corner items nor the button row are taken into account.
        if (m_welcome && welcomeBand.is_object()) {
            const double bh = numAt(welcomeBand, "height", 0);
            const QRectF rect(0, H - numAt(welcomeBand, "bottom", 0) - bh, W, bh);
            band(layer, rect, cssAt(welcomeBand, "color"));
            auto *text = new KTextItem(layer);
            text->setStyle(m_ctx->style(noteSize, args));
            text->setStrut(true);
            text->setMaxLines(std::max(1, linesFor(bh)));
            text->setAlign(KTextItem::Align::Center);
            text->setMirrored(m_ctx->rtl());
            text->setAvailableWidth(W - 2 * margin);
            text->setText(m_note);
            text->setPosition(QPointF(margin, rect.y() + (bh - text->implicitHeight()) / 2));
            text->setSize(QSizeF(W - 2 * margin, text->implicitHeight()));
            m_noteRect = QRectF(text->position(), text->size());
        } else {
            const double noteTop = numAt(layout, m_welcome ? "footerNote.welcomeTop" : "footerNote.top", H);
            const double textTop = noteTop + kiosk::noteInsetOf(layout);
            // True when the note reaches into the strip of the bottom corner items: its bottom
            // passes 60 above their line while its top is still over it. It is then narrowed to
            // run between them.
            const bool collides = kiosk::noteBottomOf(layout, noteTop) > cornerLine - 60 && noteTop < cornerLine;
            const bool aboveButtons = !m_welcome && designedTop > noteTop;
            // Three cases: a note above the buttons ends 12 before the lowest row position; one
            // with no bottom corners, or running between them, may go down to the bottom limit;
            // any other stops 72 above the corner line.
            const double lowerLimit = aboveButtons                          ? lowestTop - 12
                                      : (!m_plan.bottomCorners || collides) ? bottomLimit
                                                                            : cornerLine - 72;
            const int lines = linesFor(lowerLimit - textTop);
            double startInset = margin, endInset = margin;
            // The inset grows by the corner item's width plus 32 of air: a margin of 48 and an
            // item 250 wide give 330. A side without an item keeps the plain margin.
            if (collides && m_plan.cornerWidths.value(QStringLiteral("bottomStart")) > 0)
                startInset += m_plan.cornerWidths.value(QStringLiteral("bottomStart")) + 32;
            if (collides && m_plan.cornerWidths.value(QStringLiteral("bottomEnd")) > 0)
                endInset += m_plan.cornerWidths.value(QStringLiteral("bottomEnd")) + 32;
            args.weight = numAt(layout, "footerNote.weight", 400);
            const kiosk::KioskTextStyle style = m_ctx->style(noteSize, args);
            // Wide corner items could use up the whole width, and the lower bound keeps it from
            // going negative.
            const double textWidth = std::max(0.0, W - startInset - endInset);
            auto *text = new KTextItem(layer);
            text->setStyle(style);
            text->setStrut(true);
            text->setMaxLines(lines);
            text->setMirrored(m_ctx->rtl());
            if (kiosk::jget(layout, QStringLiteral("footerNote.align")) == OrderedJson("center"))
                text->setAlign(KTextItem::Align::Center);
            text->setAvailableWidth(textWidth);
            text->setText(m_note);
            text->setSize(QSizeF(textWidth, text->implicitHeight()));
            // The insets are start and end, not left and right, so from right to left the start
            // inset is taken off the right edge.
            text->setPosition(QPointF(m_ctx->rtl() ? W - startInset - textWidth : startInset, textTop));
            m_noteRect = QRectF(text->position(), text->size());
            if (aboveButtons) {
                // The direction for measuring is worked out from the note's own text, with the
                // language's direction passed along.
                const bool rtl =
                    (kiosk::plainDir(m_note, (m_ctx->rtl()) ? Qt::RightToLeft : Qt::LeftToRight) == Qt::RightToLeft);
                noteBottom =
                    textTop + kiosk::measureKioskText(m_note, style, rtl, std::nullopt, true, textWidth).height;
            }
        }
    }
    // Reset before the early return, so that a frame without buttons reports an empty row.
    m_buttonRow = QRectF();
    if (m_startButtons.isEmpty() && m_endButtons.isEmpty())
        return;
    double rowTop = designedTop;
    // The row keeps its designed top unless the note needs the room. With a designed top of 1600
    // and a limit of 1700, a note ending at 1620 moves it to 1632, and one ending at 1730 moves it
    // to 1700.
    if (noteBottom)
        rowTop = std::min(lowestTop, std::max(designedTop, *noteBottom + 12));
    m_buttonRow = QRectF(margin, rowTop, std::max(0.0, W - 2 * margin), rowH);
    // The end group is placed by its total width, so its last button ends at the margin. With W
    // 1080, margin 48 and widths 200 and 160, the total is 381.85 and the group starts at 650.15.
    // From right to left each x is mirrored, and the last button lands at 48.
    auto group = [&](const QStringList &kinds, bool atStart) {
        std::vector<QQuickItem *> buttons;
        double total = 0;
        for (const QString &kind : kinds) {
            buttons.push_back(footerButton(layer, kind));
            total += buttons.back()->width();
        }
        total += 21.85 * double(std::max<qsizetype>(0, kinds.size() - 1));
        double at = atStart ? margin : W - margin - total; // from the start edge
        for (QQuickItem *button : buttons) {
            button->setX(m_ctx->rtl() ? W - at - button->width() : at);
            button->setY(rowTop);
            button->setZ(40);
            at += button->width() + 21.85;
        }
    };
    group(m_startButtons, true);
    group(m_endButtons, false);
}

// Draws the line naming the branch and keeps the final text in m_branchLine. Clearing that first
// means each early return below leaves it empty, in step with nothing being drawn.
void KioskFrame::buildBranchLine(QQuickItem *layer)
{
    m_branchLine.clear();
    const OrderedJson &design = m_ctx->design();
    const OrderedJson line = kiosk::jmap(kiosk::jget(design, QStringLiteral("layout.branchLine")));
    if (line.empty())
        return;
    // Away from the welcome screen the line needs onEveryStep to be exactly true; a missing or
    // differently typed value hides it.
    if (!m_welcome && kiosk::jget(line, QStringLiteral("onEveryStep")) != OrderedJson(true))
        return;
    QStringList parts;
    if (kiosk::jget(design, QStringLiteral("branch.showName")) == OrderedJson(true) && !m_ctx->branchName().isEmpty())
        parts.append(m_ctx->branchName());
    if (kiosk::jget(design, QStringLiteral("branch.showCode")) == OrderedJson(true) && !m_ctx->branchCode().isEmpty())
        parts.append(m_ctx->branchCode());
    const QString branch = parts.join(QStringLiteral(" · "));
    QString text = m_ctx->t(kiosk::jget(m_ctx->config(), QStringLiteral("branchWelcome")));
    const QString placeholder = QStringLiteral("{branch}");
    // A text that asks for the branch is dropped when there is none to show, instead of leaving a
    // hole in the sentence. A text without the placeholder still appears.
    if (text.isEmpty() || (branch.isEmpty() && text.contains(placeholder)))
        return;
    // The placeholder is filled before the upper-casing below, which would otherwise turn it into
    // "{BRANCH}" and stop it matching. "Welcome to {branch}" with name North and code N1 gives
    // "Welcome to North · N1".
    text.replace(placeholder, branch);
    text = text.simplified();
    if (text.isEmpty())
        return;
    if (kiosk::jget(line, QStringLiteral("uppercase")) == OrderedJson(true))
        text = text.toUpper();
    m_branchLine = text;
    KioskCtx::StyleArgs args;
    args.weight = numAt(line, "weight", 500);
    args.trackingEm = numAt(line, "tracking", 0);
    args.lineHeight = 1.05;
    args.color = kiosk::jget(line, QStringLiteral("tone")) == OrderedJson("text") ? m_ctx->text() : m_ctx->accent();
    const double margin = m_ctx->margin();
    const double w = std::max(0.0, width() - 2 * margin);
    auto *item = new KTextItem(layer);
    item->setStyle(m_ctx->style(numAt(line, "size", 34), args));
    item->setMaxLines(1);
    item->setMirrored(m_ctx->rtl());
    item->setAvailableWidth(w);
    item->setText(text);
    item->setSize(QSizeF(w, item->implicitHeight()));
    // Centres the text in its slot: with top 100, height 52 and text 36 high it starts at 108.
    item->setPosition(
        QPointF(margin, numAt(line, "top", 0) + (numAt(line, "height", 52) - item->implicitHeight()) / 2));
}

// The single place where the frame is drawn; without a context it does nothing and emits nothing.
void KioskFrame::rebuild()
{
    if (!m_ctx)
        return;
    // Cleared before the layer goes, so the clock timer cannot write to a label that belonged to
    // the old one. clockItem sets it again if the clock is on.
    m_clockLabel = nullptr;
    replaceLayer(m_layer, this);
    m_layer->setSize(size());
    m_layer->setClip(true);
    QQuickItem *layer = m_layer;
    buildChrome(layer);
    buildBranchLine(layer);

    const OrderedJson &design = m_ctx->design();
    auto positionAt = [&](const OrderedJson &value, const QString &fallback) {
        return value.is_null()
                   ? fallback
                   : (value.is_string() ? QString::fromStdString(value.get<std::string>()) : textForm(value));
    };
    std::vector<CornerEntry> entries;
    std::vector<QQuickItem *> items;
    auto add = [&](const QString &position, QQuickItem *item) {
        // Keeps corner items above the footer buttons at 40 and below the open menu. Entries and
        // items are filled in step, so the index of a planned rectangle is also that of its item.
        item->setZ(50);
        entries.push_back(CornerEntry{position, item->width(), item->height()});
        items.push_back(item);
    };
    if (m_ctx->logoUrl() && kiosk::jget(design, QStringLiteral("layout.logo.hidden")) != OrderedJson(true)) {
        const QString position =
            positionAt(kiosk::jget(design, QStringLiteral("logo.position")), QStringLiteral("topLeft"));
        add(position, logoItem(layer, inkFor(position)));
    }
    const bool switcher = switcherShown(design, m_ctx->languages(), m_welcome, m_showSwitcher);
    const QString switcherPosition =
        positionAt(kiosk::jget(design, QStringLiteral("layout.switcher.corner")), QStringLiteral("topRight"));
    if (switcher)
        add(switcherPosition, switcherItem(layer, inkFor(switcherPosition)));
    const OrderedJson clock = decoded(m_clockText);
    if (kiosk::jget(clock, QStringLiteral("enabled")) == OrderedJson(true)) {
        const QString position = positionAt(kiosk::jget(clock, QStringLiteral("position")), QStringLiteral("topRight"));
        add(position, clockItem(layer, inkFor(position)));
    } else {
        // With the clock off there is no label to update, so the ticks stop too.
        m_clockTimer->stop();
    }
    m_plan = planCorners(design, m_ctx->rtl(), width(), height(), entries);
    // The items have stood at the layer's origin until now; only the plan, which needs all their
    // sizes, tells where each belongs.
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setPosition(m_plan.rects[i].topLeft());
    // Runs before the footer, so what it adds at the default z lies under the note. The corner
    // widths let it leave room for the items beside it.
    if (m_layers)
        m_layers(layer, kiosk::FrameMetrics(design, m_ctx->landscape(), m_plan.cornerWidths));
    buildFoot(layer);
    // The flag is dropped when the switcher is hidden or has another style, so the menu does not
    // spring open by itself if the design later returns to "menu".
    if (switcher && m_menuOpen && switcherStyle(design, m_ctx->languages()) == QLatin1String("menu"))
        buildMenu(layer, switcherPosition);
    else
        m_menuOpen = false;
    // Sent last, when the corner plan, note rectangle, button row and branch line all match what
    // is drawn.
    Q_EMIT rebuilt();
}

} // namespace kioskscreens
