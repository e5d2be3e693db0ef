/*
 * Turns the kiosk's JSON design and step texts into ready frames for the welcome step, the
 * priority step and the full-canvas message. Each builder derives a screen context with
 * `forScreen`, sizes a frame, sets its properties and a layer callback, and hands over the context
 * last, which sets off the build. The callbacks capture what they need by value, because they run
 * apart from the builder's own locals. For the welcome step `welcomeLayout` first works out the
 * geometry from the bottom of the canvas upwards, and the callback only places items at those
 * rectangles. The priority buttons sit in a `KStretchColumn`, which builds its rows once it has a
 * width.
 */
#include "kioskscreens/kioskwelcome.h"

#include <algorithm>
#include <cmath>

#include "kiosk/kioskanswers.h"
#include "kiosk/kioskcolours.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kiosklandscape.h"
#include "kiosk/kiosklanguages.h"
#include "kiosk/kioskwidgetstate.h"
#include "kioskscreens/kfitbox.h"
#include "kioskscreens/kioskbutton.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/kioskheading.h"
#include "kioskscreens/kioskstepfooter.h"
#include "kioskscreens/ktextitem.h"
#include "kioskscreens/requireddatascreen.h"

namespace kioskscreens {

namespace {

// Strict on type: a missing value, a number or a string is neither true here nor false in
// `isFalse`. A caller picks the default by its choice of helper: `isTrue` makes a setting opt-in,
// `!isFalse` makes it opt-out.
bool isTrue(const OrderedJson &value)
{
    // The type check has to come first, since `get<bool>()` throws on a value that is not a
    // boolean.
    return value.is_boolean() && value.get<bool>();
}

bool isFalse(const OrderedJson &value)
{
    return value.is_boolean() && !value.get<bool>();
}

OrderedJson layoutOf(const KioskCtx &ctx)
{
    return kiosk::jmap(kiosk::jget(ctx.design(), QStringLiteral("layout")));
}

// Lengths read like every other design length: an absurd one counts as absent.
double len(const OrderedJson &section, const char *path, double fallback)
{
    return kiosk::designLength(section, path, fallback);
}

// In landscape the real canvas counts, in portrait the design's own screen size. The frame itself
// is sized from `canvasSize()` in both cases, so portrait positions fit only while the two agree.
double canvasW(const KioskCtx &ctx)
{
    return ctx.landscape() ? ctx.canvasSize().width() : len(layoutOf(ctx), "screen.width", 1080);
}

double canvasH(const KioskCtx &ctx)
{
    return ctx.landscape() ? ctx.canvasSize().height() : len(layoutOf(ctx), "screen.height", 1920);
}

// A negative margin becomes 0, so it cannot push content past the canvas edge.
double marginOf(const KioskCtx &ctx)
{
    return std::max(0.0, len(layoutOf(ctx), "margin", 84));
}

OrderedJson clockJson(const OrderedJson &step)
{
    return kiosk::jmap(kiosk::jget(step, QStringLiteral("clock")));
}

// Null, an empty object and an empty array all give a null string instead of "null", "{}" or "[]",
// so a step without clock settings passes no text to the frame.
QString jsonText(const OrderedJson &value)
{
    return value.empty() ? QString() : QString::fromStdString(value.dump());
}

KioskFrame *newFrame(QQuickItem *parent, const KioskCtx &ctx)
{
    auto *frame = new KioskFrame(parent);
    frame->setSize(ctx.canvasSize());
    // Properties first, the context last: the frame then builds the screen once.
    return frame;
}

// How the language prompt is set. `welcomeLayout` measures with it and the welcome layer draws
// with it, so the space reserved and the text shown share one style.
struct PromptStyle {
    kiosk::KioskTextStyle style;
    bool rtl = false;
    bool centred = false;
};

PromptStyle promptStyle(const KioskCtx &ctx, const QString &prompt)
{
    const OrderedJson welcome = kiosk::jmap(kiosk::jget(layoutOf(ctx), QStringLiteral("welcome")));
    // At least 1, because the line height is divided by it below.
    const double size = std::max(1.0, len(welcome, "prompt.size", 32.4));
    // A missing opacity means fully opaque. `setAlphaF` replaces the alpha of the text colour, it
    // does not multiply it.
    const double opacity = std::clamp(kiosk::jn(welcome, QStringLiteral("prompt.opacity")).value_or(1), 0.0, 1.0);
    const double lineHeight = std::max(0.0, len(welcome, "prompt.lineHeight", 1.4 * size));
    QColor colour = ctx.text();
    colour.setAlphaF(float(opacity));
    KioskCtx::StyleArgs args;
    args.color = colour;
    // The design gives the line height as a length while the style takes a multiple of the size:
    // 45.36 at size 32.4 becomes 1.4.
    args.lineHeight = lineHeight / size;
    PromptStyle out;
    out.style = ctx.style(size, args);
    out.rtl = kiosk::plainDir(prompt, ctx.rtl() ? Qt::RightToLeft : Qt::LeftToRight) == Qt::RightToLeft;
    out.centred = kiosk::jget(layoutOf(ctx), QStringLiteral("align")) == OrderedJson("center");
    return out;
}

// The step's note in each of the first two languages, the empty ones dropped.
QString bilingualNote(const KioskCtx &ctx, const OrderedJson &text)
{
    QStringList parts;
    const QStringList languages = ctx.languages();
    // With a single language the loop stops after one, so `at(i)` stays in range.
    for (int i = 0; i < std::min<int>(2, int(languages.size())); ++i) {
        const QString part = kiosk::kioskText(text, languages.at(i), ctx.defaultLanguage());
        if (!part.isEmpty())
            parts.append(part);
    }
    // The separator appears only between two notes that both have text; one alone stands without
    // it, and none gives an empty string.
    return parts.join(QStringLiteral(" · "));
}

// Needs at least two configured languages, as both are read by index; `welcomeLayout` sets
// `bilingual` only when there are. Start and end follow the screen's direction, while the text
// inside a column follows its own language.
void placeBilingualHeadings(QQuickItem *layer, const KioskCtx &ctx, const kiosk::FrameMetrics &metrics,
                            const OrderedJson &step, double headingBottom)
{
    const OrderedJson section = kiosk::jget(layoutOf(ctx), QStringLiteral("welcome.bilingual"));
    const double w1 = std::max(0.0, len(section, "startWidth", 500));
    const double w2 = std::max(0.0, len(section, "endWidth", 500));
    const double W = canvasW(ctx), margin = marginOf(ctx);
    // Shrinks both columns by one factor to leave 48 between them, and never enlarges them. A
    // width of 1080 with margins of 84 leaves 864 for 500 + 500, so k is 0.864 and each column 432
    // wide. Two zero widths give 1, which avoids dividing by zero.
    const double k = w1 + w2 > 0 ? std::clamp((W - 2 * margin - 48) / (w1 + w2), 0.0, 1.0) : 1.0;
    const OrderedJson titleStyle = kiosk::jmap(kiosk::jget(step, QStringLiteral("titleStyle")));
    const kiosk::HeadingType type(ctx.design(), true, titleStyle, QStringLiteral("welcome"));
    const double top = type.titleTop();
    const auto [startInset, endInset] = metrics.headingInsets(top);
    // A foot that reaches above the title's top leaves a height of 0, not a negative one.
    const double height = std::max(0.0, headingBottom - top);
    const QStringList languages = ctx.languages();
    const bool screenRtl = ctx.rtl();
    for (int i = 0; i < 2; ++i) {
        const QString code = languages.at(i);
        const QString family = kiosk::familyFor(ctx.design(), code);
        const QString title = kiosk::kioskText(kiosk::jget(step, QStringLiteral("title")), code, ctx.defaultLanguage());
        const QString subtitle =
            kiosk::kioskText(kiosk::jget(step, QStringLiteral("description")), code, ctx.defaultLanguage());
        kiosk::HeadingColumnInput input;
        input.title = type.title(title, family, true);
        if (!type.subtitleHidden() && !subtitle.isEmpty())
            input.subtitle = type.subtitle(subtitle, family, ctx.muted(), true);
        input.gap = type.gap();
        const bool rtl = kiosk::dirOf(code) == Qt::RightToLeft;
        auto *column = new KHeadingColumnItem(input, rtl, layer);
        column->setObjectName(QStringLiteral("heading:") + code);
        // Each block leans toward its own outer edge of the screen.
        const bool sameDir = rtl == screenRtl;
        // 0 is the start side of the column's own language and 2 its end side. On a left-to-right
        // screen a right-to-left second language gets 0, since its start side is already the
        // right, outer edge; a left-to-right one needs 2 to get there.
        column->setAlign(i == 0 ? (sameDir ? 0 : 2) : (sameDir ? 2 : 0));
        const double width = (i == 0 ? w1 : w2) * k;
        const double inset = i == 0 ? startInset : endInset;
        // True for the first column on a left-to-right screen and the second on a right-to-left
        // one. With an inset of 84, a width of 432 and a canvas of 1080, the first column stands
        // at x 84 or, mirrored, at 564.
        const bool atLeft = (i == 0) != screenRtl;
        column->setPosition(QPointF(atLeft ? inset : W - inset - width, top));
        column->setSize(QSizeF(width, height));
    }
}

// Hands the item back, so that it can be built, named and returned in one expression.
QQuickItem *named(QQuickItem *item, const QString &name)
{
    item->setObjectName(name);
    return item;
}

} // namespace

KStretchColumn::KStretchColumn(QQuickItem *parent) : QQuickItem(parent) {}

// Records a row without building it. Rows come into being in `relayout`, so add them before the
// column gets its width: one added later stays invisible until the width changes again. `height`
// only advances the running total; the item takes its size from its builder.
void KStretchColumn::add(double gapBefore, double height, Build build)
{
    // Rows of 121.53 with a gap of 20 start at 0 and 141.53, and the total is then 263.06.
    const double y = m_height + gapBefore;
    m_rows.push_back(Row{y, height, std::move(build)});
    m_height = y + height;
    setImplicitHeight(m_height);
}

void KStretchColumn::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height changes are ignored on purpose: `add` itself can cause one through the implicit
    // height, and the rows depend on the width alone.
    if (newGeometry.width() != oldGeometry.width())
        relayout();
}

// Throws away the built rows and calls each builder again, so pointers to row items do not outlive
// a width change. The deletion is immediate, so don't trigger it from within a row's own event
// handler.
void KStretchColumn::relayout()
{
    for (QQuickItem *item : m_built)
        delete item;
    m_built.clear();
    const double w = std::max(0.0, width());
    for (const Row &row : m_rows) {
        // The builder must return an item, not null, and parent it to the column: only y is set
        // here, and the column has no destructor that would delete the rows.
        QQuickItem *item = row.build(this, w);
        item->setY(row.y);
        m_built.push_back(item);
    }
}

// Computes positions without creating items. The block of prompt and buttons is measured first and
// then stood on the bottom edge, so more languages push the prompt and the heading's foot upwards.
WelcomeLayout welcomeLayout(const KioskCtx &ctx)
{
    WelcomeLayout out;
    const OrderedJson step = ctx.step(QStringLiteral("welcome"));
    const OrderedJson layout = layoutOf(ctx);
    const OrderedJson welcome = kiosk::jmap(kiosk::jget(layout, QStringLiteral("welcome")));
    const QStringList languages = ctx.languages();
    // An empty `bilingual` object is enough, as the widths have fallbacks. The conditions also
    // protect later code: two languages make both headings readable, and portrait guarantees that
    // `headingBottom` is set.
    out.bilingual =
        kiosk::jget(welcome, QStringLiteral("bilingual")).is_object() && languages.size() >= 2 && !ctx.landscape();

    // The note must be switched on explicitly for the step, but the layout hides it here only with
    // an explicit false.
    if (isTrue(kiosk::jget(step, QStringLiteral("footer.enabled"))) &&
        !isFalse(kiosk::jget(layout, QStringLiteral("footerNote.onWelcome")))) {
        const OrderedJson text = kiosk::jget(step, QStringLiteral("footer.text"));
        out.note = out.bilingual ? bilingualNote(ctx, text) : ctx.t(text);
    }

    const double W = canvasW(ctx), H = canvasH(ctx), margin = marginOf(ctx);
    // The distance from the start side to the block; in landscape the block takes the end part of
    // the split.
    const double A = ctx.landscape() ? len(layout, "split.endStart", margin) : margin;
    const double width = std::max(0.0, W - A - margin);
    // Mirrored, the block begins at the left margin. With a canvas of 1920, a split at 1000 and a
    // margin of 84 it is 836 wide: x runs from 1000 to 1836, or from 84 to 920.
    const double x = ctx.rtl() ? margin : A;
    const double gap = std::max(0.0, len(welcome, "gap", 24));
    const double buttonGap = std::max(0.0, len(welcome, "buttonGap", 20));
    const double bottom = len(welcome, "bottom", 0);
    out.buttonHeight = kiosk::primaryHeightPx(kiosk::jget(ctx.design(), QStringLiteral("buttons.primary.height")));
    const qsizetype count = languages.size();
    // Two buttons to a row, rounded up: five languages need three rows, which at a height of 175
    // and a gap of 20 take 3 * 175 + 2 * 20 = 565.
    const qsizetype rows = (count + 1) / 2;
    double blockHeight = double(rows) * out.buttonHeight + double(std::max<qsizetype>(rows - 1, 0)) * buttonGap;

    out.prompt = ctx.t(kiosk::jget(step, QStringLiteral("languagePrompt")));
    double promptHeight = 0;
    if (!out.prompt.isEmpty()) {
        const PromptStyle prompt = promptStyle(ctx, out.prompt);
        const kiosk::TextMeasure m = kiosk::measureKioskText(out.prompt, prompt.style, prompt.rtl, 2, true, width);
        // Two lines at most: every line of a strut is equally tall.
        promptHeight = m.lines > 2 ? m.height * 2 / m.lines : m.height;
        blockHeight += promptHeight + gap;
    }
    // With five languages, no prompt, no bottom distance and a canvas height of 1920, the block of
    // 565 starts at 1355. Its rows stand at 1355, 1550 and 1745, and the last ends exactly at
    // 1920.
    const double top = H - bottom - blockHeight;
    if (!out.prompt.isEmpty())
        out.promptRect = QRectF(x, top, width, promptHeight);
    double y = top + (out.prompt.isEmpty() ? 0 : promptHeight + gap);
    const double half = std::max(0.0, (width - buttonGap) / 2);
    for (qsizetype i = 0; i < count; ++i) {
        // The last of an odd number takes the whole width. Its index is even, so it always opens a
        // row of its own.
        const bool alone = i == count - 1 && count % 2 == 1;
        const int column = int(i % 2);
        const double w = alone ? width : half;
        // The first of a row stands at the start side.
        const double fromStart = column == 0 ? 0 : half + buttonGap;
        // In a width of 912 at x 84 with a gap of 20, each half is 446. The first button stands at
        // 84 and the second at 550; right to left they swap.
        out.buttons.emplace_back(ctx.rtl() ? x + width - fromStart - w : x + fromStart, y, w, out.buttonHeight);
        if (column == 1 || alone)
            y += out.buttonHeight + buttonGap;
    }
    // Keeps 40 clear between the heading and the block. In landscape the two stand side by side,
    // so no foot is set.
    if (!ctx.landscape())
        out.headingBottom = H - bottom - blockHeight - 40;
    return out;
}

KioskFrame *welcomeScreen(QQuickItem *parent, const KioskCtx &ctx, std::function<void(const QString &)> onLanguage)
{
    const OrderedJson step = ctx.step(QStringLiteral("welcome"));
    const OrderedJson clock = clockJson(step);
    const KioskCtx c = forScreen(ctx, clock);
    // Takes `c`, not `ctx`: the plan and the layer must share one context, or the languages and
    // rectangles could stop matching.
    const WelcomeLayout plan = welcomeLayout(c);
    KioskFrame *frame = newFrame(parent, c);
    frame->setWelcome(true);
    frame->setShowSwitcher(false);
    frame->setClock(jsonText(clock));
    frame->setNote(plan.note);
    frame->setLayers([c, plan, step, onLanguage](QQuickItem *layer, const kiosk::FrameMetrics &metrics) {
        const OrderedJson welcome = kiosk::jmap(kiosk::jget(layoutOf(c), QStringLiteral("welcome")));
        if (plan.bilingual) {
            // The dereference relies on `bilingual` being set in portrait only, where the plan has
            // a heading foot.
            placeBilingualHeadings(layer, c, metrics, step, *plan.headingBottom);
        } else {
            HeadingArgs heading;
            heading.welcome = true;
            heading.title = c.t(kiosk::jget(step, QStringLiteral("title")));
            heading.subtitle = c.t(kiosk::jget(step, QStringLiteral("description")));
            heading.titleStyle = kiosk::jmap(kiosk::jget(step, QStringLiteral("titleStyle")));
            heading.screen = QStringLiteral("welcome");
            heading.bottom = plan.headingBottom;
            named(buildHeading(layer, c, metrics, heading), QStringLiteral("heading"));
        }
        if (!plan.prompt.isEmpty()) {
            const PromptStyle prompt = promptStyle(c, plan.prompt);
            auto *text = new KTextItem(layer);
            text->setObjectName(QStringLiteral("prompt"));
            text->setStyle(prompt.style);
            text->setMaxLines(2);
            text->setStrut(true);
            text->setMirrored(c.rtl());
            text->setAlign(prompt.centred ? KTextItem::Align::Center : KTextItem::Align::Start);
            text->setAvailableWidth(plan.promptRect.width());
            text->setText(plan.prompt);
            text->setPosition(plan.promptRect.topLeft());
            text->setSize(plan.promptRect.size());
        }
        const QStringList languages = c.languages();
        for (size_t i = 0; i < plan.buttons.size(); ++i) {
            // Rectangles and languages pair up by index; both come from the same context in the
            // same order.
            const QString code = languages.at(qsizetype(i));
            ButtonArgs args;
            args.kind = KButtonKind::primary;
            args.height = plan.buttonHeight;
            args.label = kiosk::languageName(code);
            // The font family follows the language on the button, not the one the screen is shown
            // in.
            args.family = kiosk::familyFor(c.design(), code);
            args.size = std::max(1.0, len(welcome, "buttonText.size", 46.6));
            args.weight = kiosk::jn(welcome, QStringLiteral("buttonText.weight")).value_or(700);
            args.onTap = [onLanguage, code] {
                if (onLanguage)
                    onLanguage(code);
            };
            QQuickItem *button = makeKioskButton(layer, c, args, plan.buttons[i].width());
            button->setObjectName(QStringLiteral("language:") + code);
            button->setPosition(plan.buttons[i].topLeft());
        }
    });
    frame->setContext(c);
    return frame;
}

KioskFrame *priorityScreen(QQuickItem *parent, const KioskCtx &ctx, PriorityArgs args)
{
    const OrderedJson step = ctx.step(QStringLiteral("priority"));
    const OrderedJson clock = clockJson(step);
    const KioskCtx c = forScreen(ctx, clock);
    KioskFrame *frame = newFrame(parent, c);
    frame->setWelcome(false);
    frame->setShowSwitcher(true);
    frame->setClock(jsonText(clock));
    if (isTrue(kiosk::jget(step, QStringLiteral("footer.enabled"))) && notesOnSteps(c))
        frame->setNote(stepNote(c, QStringLiteral("priority")));
    const StepFooter footer = stepFooter(step, args.bookingHidden, args.first);
    frame->setStartButtons(footerNames(footer.start));
    frame->setEndButtons(footerNames(footer.end));
    // The frame is also the receiver, so the connection ends with it. A name that stands for no
    // footer kind is dropped.
    QObject::connect(frame, &KioskFrame::footerTapped, frame, [onFooter = args.onFooter](const QString &name) {
        if (const auto kind = footerKindNamed(name); kind && onFooter)
            onFooter(*kind);
    });
    frame->setLayers([c, step, args](QQuickItem *layer, const kiosk::FrameMetrics &metrics) {
        const OrderedJson layout = layoutOf(c);
        const OrderedJson q = kiosk::jmap(kiosk::jget(layout, QStringLiteral("choices")));
        const double textSize = std::max(1.0, len(q, "textSize", 36.5));
        const double gap = std::max(0.0, len(q, "gap", 20));
        const double height = std::max(0.0, len(q, "height", 121.53));
        const double weight = kiosk::jn(q, QStringLiteral("weight")).value_or(600);
        const double primaryGap = std::max(0.0, len(q, "primaryGap", 28));
        const double primaryHeight = std::max(0.0, len(q, "primaryHeight", 113.43));
        const double primaryWeight = kiosk::jn(q, QStringLiteral("primaryWeight")).value_or(700);
        // Created without a parent; exactly one of the branches at the end passes it on, as the
        // heading's body in portrait or to `landscapeList` in landscape.
        auto *list = new KStretchColumn;
        list->setObjectName(QStringLiteral("choices"));
        for (size_t i = 0; i < args.types.size(); ++i) {
            const kiosk::KioskCustomerType type = args.types[i];
            const QString label = kiosk::localized(type.name, c.language(), c.defaultLanguage());
            // The builder copies all it uses, since it runs again on each width change, long after
            // this loop has ended.
            list->add(i == 0 ? 0 : gap, height,
                      [c, type, label, height, textSize, weight, onPick = args.onPick, i](QQuickItem *p, double w) {
                          ButtonArgs button;
                          button.kind = KButtonKind::secondary;
                          button.height = height;
                          button.label = label;
                          button.size = textSize;
                          button.weight = weight;
                          button.onTap = [onPick, type] {
                              if (onPick)
                                  onPick(type);
                          };
                          return named(makeKioskButton(p, c, button, w), QStringLiteral("type:%1").arg(i));
                      });
        }
        // Comes last and picks nothing, which the host sees as `nullopt`. Three types make a list
        // of 3 * 121.53 + 2 * 20 + 28 + 113.43 = 546.02.
        list->add(primaryGap, primaryHeight,
                  [c, primaryHeight, textSize, primaryWeight, onPick = args.onPick](QQuickItem *p, double w) {
                      ButtonArgs button;
                      button.kind = KButtonKind::primary;
                      button.height = primaryHeight;
                      button.label = c.strings().t(QStringLiteral("noContinue"));
                      button.size = textSize;
                      button.weight = primaryWeight;
                      button.onTap = [onPick] {
                          if (onPick)
                              onPick(std::nullopt);
                      };
                      return named(makeKioskButton(p, c, button, w), QStringLiteral("continue"));
                  });
        // Row heights do not depend on the width, so the number is read once and the height
        // callbacks can ignore their argument without holding on to the list.
        const double listHeight = list->contentHeight();
        HeadingArgs heading;
        heading.title = c.t(kiosk::jget(step, QStringLiteral("title")));
        heading.subtitle = c.t(kiosk::jget(step, QStringLiteral("description")));
        heading.titleStyle = kiosk::jmap(kiosk::jget(step, QStringLiteral("titleStyle")));
        heading.screen = QStringLiteral("priority");
        // The choices' own top wins, then that of the services; one beyond the length limit counts
        // as absent. Only presence is tested, so 0 is a valid top. With neither, `listTop` keeps
        // its default.
        if (const auto top = kiosk::jn(q, QStringLiteral("top")); top && std::abs(*top) <= kiosk::kMaxDesignLength)
            heading.listTop = *top;
        else if (const auto services = kiosk::jn(layout, QStringLiteral("services.top"));
                 services && std::abs(*services) <= kiosk::kMaxDesignLength)
            heading.listTop = *services;
        if (!c.landscape()) {
            heading.body = list;
            heading.bodyHeight = [listHeight](double) { return listHeight; };
            named(buildHeading(layer, c, metrics, heading), QStringLiteral("heading"));
        } else {
            named(buildHeading(layer, c, metrics, heading), QStringLiteral("heading"));
            named(landscapeList(layer, c, list, [listHeight](double) { return listHeight; }), QStringLiteral("list"));
        }
    });
    frame->setContext(c);
    return frame;
}

KioskFrame *messageScreen(QQuickItem *parent, const KioskCtx &ctx, MessageArgs args)
{
    const KioskCtx c = forScreen(ctx, std::nullopt);
    KioskFrame *frame = newFrame(parent, c);
    frame->setWelcome(false);
    frame->setShowSwitcher(false);
    frame->setLayers([c, args](QQuickItem *layer, const kiosk::FrameMetrics &) {
        const double W = canvasW(c), H = canvasH(c), margin = marginOf(c);
        const double width = std::max(0.0, W - 2 * margin);
        KioskCtx::StyleArgs style;
        style.weight = 600;
        auto *text = new KTextItem(layer);
        text->setObjectName(QStringLiteral("message"));
        text->setStyle(c.style(48, style));
        text->setAlign(KTextItem::Align::Center);
        text->setMirrored(c.rtl());
        text->setAvailableWidth(width);
        text->setText(args.message);
        // Read after style, width and text are set, because the wrapping decides the height.
        const double textHeight = text->implicitHeight();
        const bool retry = args.retryLabel.has_value();
        const double total = textHeight + (retry ? 48 + 116 : 0);
        // Centres text and button as one group. On a height of 1920 with margins of 84, a text of
        // 60 makes a total of 224 and starts at 848; the button runs from 956 to 1072, leaving 848
        // below. A group taller than the space overflows evenly at both ends.
        const double top = margin + (H - 2 * margin - total) / 2;
        text->setPosition(QPointF(margin, top));
        text->setSize(QSizeF(width, textHeight));
        if (retry) {
            ButtonArgs button;
            button.kind = KButtonKind::primary;
            button.height = 116;
            button.label = *args.retryLabel;
            button.size = 37;
            button.weight = 650;
            button.onTap = args.onRetry;
            QQuickItem *item = makeKioskButton(layer, c, button, width);
            item->setObjectName(QStringLiteral("retry"));
            item->setPosition(QPointF(margin, top + textHeight + 48));
        }
    });
    frame->setContext(c);
    return frame;
}

// An empty result tells the caller that this kind has no message. `retry` is moved out only for a
// failed load and goes unused otherwise.
std::optional<MessageArgs> kioskMessage(const KioskCtx &ctx, kiosk::KioskScreenKind kind, std::function<void()> retry)
{
    MessageArgs out;
    switch (kind) {
    case kiosk::KioskScreenKind::outOfService:
        out.message = ctx.strings().t(QStringLiteral("error.outOfService"));
        return out;
    case kiosk::KioskScreenKind::notSetUp:
        out.message = ctx.strings().t(QStringLiteral("error.notSetUp"));
        return out;
    case kiosk::KioskScreenKind::loadError:
        out.message = ctx.strings().t(QStringLiteral("error.load"));
        out.retryLabel = ctx.strings().t(QStringLiteral("retry"));
        out.onRetry = std::move(retry);
        return out;
    // A kind added to the enum later lands here and shows no message until it gets a case.
    default:
        return std::nullopt;
    }
}

} // namespace kioskscreens
