/*
 * Lays out the keyboard model's rows as rectangles, then draws a box, an icon or a button for
 * them. A tap runs through press(): the model takes the key, the resulting press goes to the host,
 * and the item rebuilds itself if language, shift or page changed. The host may replace this item
 * during that callback, so callbacks are copied and the item is watched through a QPointer. The
 * model is shared with the host, while the look and the options are fixed at construction.
 */
#include "kioskscreens/kioskkeyboarditem.h"
#include "kioskscreens/klayer.h"

#include <algorithm>
#include <cmath>

#include "kiosk/kioskcolours.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kiosklanguages.h"
#include "kioskscreens/kboxitem.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/kioskbutton.h"
#include "kioskscreens/ktapitem.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

namespace {

using kiosk::KeyAct;

// A design size that is missing, not a number, negative or absurdly large takes its default.
double metric(const KioskCtx &ctx, const QString &path, double fallback)
{
    const std::optional<double> value = kiosk::jn(ctx.design(), path);
    // Zero is accepted, so a design may close the gaps; NaN fails both comparisons and falls back.
    return value && *value >= 0 && *value <= 1000 ? *value : fallback;
}

QColor cssOf(const QString &text, const QColor &fallback = QColor(0, 0, 0, 0))
{
    return kiosk::css(OrderedJson(text.toStdString()), fallback);
}

bool isCharacterKey(KeyAct act)
{
    // Decides fill, text size and weight: character and space keys look alike, the rest are drawn
    // as special keys.
    return act == KeyAct::character || act == KeyAct::space;
}

KTextItem *oneLine(QQuickItem *parent, const kiosk::KioskTextStyle &style, const QString &text)
{
    auto *label = new KTextItem(parent);
    label->setStyle(style);
    label->setMaxLines(1);
    label->setAlign(KTextItem::Align::Center);
    label->setText(text);
    // Sized last, once style and text have settled the implicit size; callers centre the label by
    // its width and height.
    label->setSize(QSizeF(label->implicitWidth(), label->implicitHeight()));
    return label;
}

} // namespace

KeyboardLook keyboardLook(const KioskCtx &ctx, kiosk::KeyboardKind kind)
{
    KeyboardLook look;
    const bool pad = kind == kiosk::KeyboardKind::digits;
    const QString section = pad ? QStringLiteral("layout.fields.pad.") : QStringLiteral("layout.fields.keys.");
    look.keyHeight = metric(ctx, section + QStringLiteral("height"), pad ? 87 : 69);
    look.gap = metric(ctx, section + QStringLiteral("gap"), pad ? 27.3 : 10.1);
    look.textSize = metric(ctx, section + QStringLiteral("text"), pad ? 37 : 29);
    look.specialSize = metric(ctx, section + QStringLiteral("special"), pad ? 26 : 21);
    // Half the key height is the roundest a key can get: a 69 high key stops at 34.5.
    look.radius = std::min(kiosk::cornerPx(kiosk::jget(ctx.design(), QStringLiteral("buttons.secondary.corners"))),
                           look.keyHeight / 2);
    // Written as a negation so that NaN, which std::min can pass through, becomes 0 along with
    // negative radii.
    if (!(look.radius >= 0))
        look.radius = 0;

    const OrderedJson text = kiosk::jget(ctx.design(), QStringLiteral("colors.text"));
    const QColor designInk = kiosk::css(text, QColor(0x16, 0x16, 0x16));
    const OrderedJson theme = kiosk::jget(ctx.config(), QStringLiteral("steps.requiredData.keyboard"));
    // A theme that is missing or not a string leaves the name empty and so ends in the last
    // branch, which derives the colours from the design itself.
    const QString name = theme.is_string() ? QString::fromStdString(theme.get<std::string>()) : QString();
    if (name == QLatin1String("light")) {
        look.keyFill = cssOf(QStringLiteral("#FFFFFF"));
        look.specialFill = cssOf(QStringLiteral("#DCDDE3"));
        look.ink = cssOf(QStringLiteral("#0F172A"), designInk);
        look.shadow = cssOf(QStringLiteral("rgba(15,23,42,0.12)"));
    } else if (name == QLatin1String("dark")) {
        look.keyFill = cssOf(QStringLiteral("#3A3B47"));
        look.specialFill = cssOf(QStringLiteral("#1F2029"));
        look.ink = cssOf(QStringLiteral("#FFFFFF"), designInk);
        look.shadow = cssOf(QStringLiteral("rgba(0,0,0,0.35)"));
    } else {
        look.keyFill = kiosk::css(kiosk::jget(ctx.design(), QStringLiteral("colors.surface")));
        // Special keys and shadows are thin tints of the text colour, so they follow the design's
        // ink.
        look.specialFill = cssOf(kiosk::withAlpha(text, 0.08));
        look.ink = designInk;
        look.shadow = cssOf(kiosk::withAlpha(text, 0.14));
    }
    look.accent = ctx.accent();
    return look;
}

KioskKeyboardItem::KioskKeyboardItem(QQuickItem *parent, const KioskCtx &ctx,
                                     std::shared_ptr<kiosk::KioskKeyboardModel> state, kiosk::KeyboardOptions options,
                                     OnKey onKey, const QRectF &area)
    : QQuickItem(parent), m_ctx(ctx), m_state(std::move(state)), m_options(std::move(options)),
      m_onKey(std::move(onKey)), m_look(keyboardLook(ctx, m_options.kind))
{
    setPosition(area.topLeft());
    setWidth(std::max(0.0, area.width()));
    rebuild();
}

void KioskKeyboardItem::press(const kiosk::KeyCap &key)
{
    // The next key follows this build's inputs: an answer typed since the state was made may allow it.
    if (key.act == KeyAct::next) {
        // This key never reaches the model: options belong to this item, while the model may have
        // been made with older ones.
        if (m_options.canSubmit && m_onKey)
            m_onKey(kiosk::NextKey{});
        return;
    }
    // Taken before the model handles the key, since press() changes these in place and the
    // comparison below needs the old values.
    const QString language = m_state->keyboardLanguage();
    const bool shift = m_state->shiftOn();
    const kiosk::KeyboardPage page = m_state->page();
    const std::optional<kiosk::KeyPress> sent = m_state->press(key);
    const bool changed =
        language != m_state->keyboardLanguage() || shift != m_state->shiftOn() || page != m_state->page();
    // The host usually rebuilds the screen, and with it this keyboard, from inside onKey.
    QPointer<KioskKeyboardItem> self(this);
    if (sent && m_onKey) {
        // Runs from a local copy, because the host may destroy this item, and m_onKey with it,
        // while the call is still running.
        const OnKey onKey = m_onKey;
        onKey(*sent);
    }
    // The item is touched again only if it outlived the callback. Keys that change neither
    // language, shift nor page skip the rebuild.
    if (self && changed)
        rebuild();
}

// Works in two passes: first every key gets its rectangle, then the keys are drawn into a new
// layer. Needs the width to be set beforehand; the height is a result. References into keys()
// don't survive this call.
void KioskKeyboardItem::rebuild()
{
    replaceLayer(m_layer, this);
    m_keys.clear();
    const QList<QList<kiosk::KeyCap>> rows = m_state->rows();
    const double w = width();
    double y = 0;
    for (const QList<kiosk::KeyCap> &row : rows) {
        int flexSum = 0;
        // Units are counted in whole hundredths, so 1.5 becomes 150; negative units count as 0.
        for (const kiosk::KeyCap &key : row)
            flexSum += std::max(0, int(std::lround(key.units * 100)));
        // Gaps come off first and the rest is shared by units. Width 530 with keys of 1, 1, 1 and
        // 2 units and a gap of 10 leaves 500, so the keys are 100, 100, 100 and 200 wide.
        const double room = std::max(0.0, w - std::max<qsizetype>(0, row.size() - 1) * m_look.gap);
        double x = 0;
        for (const kiosk::KeyCap &key : row) {
            const int flex = std::max(0, int(std::lround(key.units * 100)));
            // A row whose units add up to 0 gets keys of no width instead of a division by zero.
            const double keyW = flexSum > 0 ? room * flex / flexSum : 0;
            m_keys.append({key, QRectF(x, y, keyW, m_look.keyHeight)});
            x += keyW + m_look.gap;
        }
        y += m_look.keyHeight + m_look.gap;
    }
    // Drops the gap added after the last row: four rows of 69 with gap 10.1 are 306.3 high, not
    // 316.4.
    const double h = rows.isEmpty() ? 0 : y - m_look.gap;
    m_layer->setSize(QSizeF(w, h));
    setHeight(h);
    setImplicitHeight(h);
    for (const PlacedKey &placed : std::as_const(m_keys))
        buildKey(m_layer, placed);
}

void KioskKeyboardItem::buildKey(QQuickItem *layer, const PlacedKey &placed)
{
    const kiosk::KeyCap &key = placed.key;
    // A gap has already taken its width in the row and stays in m_keys; it just draws nothing and
    // takes no tap.
    if (key.act == KeyAct::gap)
        return;
    QPointer<KioskKeyboardItem> self(this);
    if (key.act == KeyAct::next) {
        ButtonArgs args;
        args.kind = KButtonKind::primary;
        args.height = placed.rect.height();
        args.label = m_options.nextLabel;
        args.size = m_look.specialSize;
        args.weight = 650;
        args.corners = m_look.radius;
        // Without onTap the button is inert; it is also faded and disabled below, and press()
        // checks canSubmit once more.
        if (m_options.canSubmit)
            args.onTap = [self, key] {
                if (self)
                    self->press(key);
            };
        QQuickItem *button = makeKioskButton(layer, m_ctx, args, placed.rect.width());
        button->setPosition(placed.rect.topLeft());
        if (!m_options.canSubmit) {
            button->setOpacity(0.4);
            button->setEnabled(false);
        }
        return;
    }
    auto *box = new KBoxItem(layer);
    box->setPosition(placed.rect.topLeft());
    box->setSize(placed.rect.size());
    // The box is the parent of both the content and the tap area, so those two are placed in the
    // key's own coordinates.
    box->setFill(isCharacterKey(key.act) ? m_look.keyFill : m_look.specialFill);
    box->setRadius(m_look.radius);
    kiosk::KShadow drop;
    drop.y = 2.7;
    drop.color = m_look.shadow;
    box->setShadows({drop});
    box->setRingWidth(2.7);
    box->setRingColor(m_look.shadow);
    QQuickItem *content = keyContent(box, key);
    // Centring relies on keyContent() returning an item whose size is already set.
    content->setPosition(
        QPointF((placed.rect.width() - content->width()) / 2, (placed.rect.height() - content->height()) / 2));
    auto *tap = new KTapItem(box);
    tap->setSize(box->size());
    // Stacked above the content, so that the tap area covers the whole key, label and icon
    // included.
    tap->setZ(10);
    // The key is captured by value, since a rebuild clears the list that placed.key points into.
    tap->setOnTap([self, key] {
        if (self)
            self->press(key);
    });
}

QQuickItem *KioskKeyboardItem::keyContent(QQuickItem *box, const kiosk::KeyCap &key)
{
    // The font follows the language being typed, which may differ from the kiosk's language.
    const QString kbFamily = kiosk::familyFor(m_ctx.design(), m_state->keyboardLanguage());
    KioskCtx::StyleArgs args;
    args.color = m_look.ink;
    args.lineHeight = 1.0;
    switch (key.act) {
    case KeyAct::language: {
        auto *row = new QQuickItem(box);
        KIconItem *globe = strokedIcon(row, QStringLiteral("globe"), m_look.specialSize, m_look.ink);
        args.weight = 600;
        args.family = kbFamily;
        KTextItem *label = oneLine(row, m_ctx.style(m_look.specialSize, args), key.label.value_or(QString()));
        // The row is as high as the taller of globe and label, and both are centred on it. With
        // specialSize 21 the label starts 6.3 after the globe.
        const double h = std::max(globe->height(), label->height());
        globe->setY((h - globe->height()) / 2);
        // The globe stands left of the label in either text direction.
        label->setPosition(QPointF(globe->width() + 0.3 * m_look.specialSize, (h - label->height()) / 2));
        row->setSize(QSizeF(label->x() + label->width(), h));
        return row;
    }
    case KeyAct::del: {
        KIconItem *item = strokedIcon(box, QStringLiteral("delete"), m_look.textSize, m_look.ink);
        // Mirroring is asked for on the letters keyboard alone; the model's direction is passed on
        // for the other kinds too.
        item->setMirror(m_options.kind == kiosk::KeyboardKind::letters);
        item->setRightToLeft(m_state->rightToLeft());
        return item;
    }
    case KeyAct::shift:
        // The accent colour is the only sign that shift is on, which is why a shift change has to
        // rebuild the keys.
        return strokedIcon(box, QStringLiteral("arrowBigUp"), m_look.textSize,
                           m_state->shiftOn() ? m_look.accent : m_look.ink);
    default:
        break;
    }
    const bool special = !isCharacterKey(key.act);
    args.weight = special ? 600 : 500;
    // A key with its own label is set in the kiosk language's font, the others in the font of the
    // keyboard's language.
    args.family = key.label ? m_ctx.family() : kbFamily;
    return oneLine(box, m_ctx.style(special ? m_look.specialSize : m_look.textSize, args), m_state->shownText(key));
}

} // namespace kioskscreens
