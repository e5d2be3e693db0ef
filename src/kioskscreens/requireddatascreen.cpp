/*
 * Builds the screen that asks for one required field and shows the answer given so far. The
 * constructor hands the frame a callback; when the frame calls it with a layer, buildLayers() puts
 * the heading and the body from buildBody() into that layer. The body is a column of rows, each
 * added with a function that places the row's contents for a given width and returns the row's
 * height. Keyboard, calendar and time picker appear only as empty slots, listed in m_areas with
 * their settings and callbacks. That list is emptied before each build and is complete when
 * laidOut is emitted.
 */
#include "kioskscreens/requireddatascreen.h"

#include <QSet>

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "kiosk/kioskdesign.h"
#include "kiosk/kioskenums.h"
#include "kiosk/kiosklanguages.h"
#include "kiosk/kioskstrings.h"
#include "kiosk/kioskvalidation.h"
#include "kioskscreens/kboxitem.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/kioskbutton.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/kioskheading.h"
#include "kioskscreens/ktapitem.h"
#include "kioskscreens/kbodycolumn.h"
#include "kioskscreens/kiosktextfielditem.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

namespace {

const QColor kErrorRed(0xDC, 0x26, 0x26);
// The slots are empty, so their heights cannot be measured here and have to be kept in step with
// the controls that fill them.
constexpr double kCalendarHeight = 783;   // frame padding, header, weekdays and six week rows
constexpr double kTimePickerHeight = 184; // frame padding, label and the step buttons

// A size from the design, else the default: nothing on the screen is negative or taller than the canvas.
double sizeAt(const OrderedJson &design, const QString &path, double fallback)
{
    const auto value = kiosk::jn(design, QStringLiteral("layout.fields.") + path);
    // A value out of range is dropped, not clamped: 2500 or -5 gives the default, while 0 is
    // accepted.
    return value && std::isfinite(*value) && *value >= 0 && *value <= 1920 ? *value : fallback;
}

// Sets the opacity and does not multiply it, so a caller that wants to keep a colour's own
// translucency has to work it into the argument.
QColor alpha(QColor colour, double a)
{
    colour.setAlphaF(float(a));
    return colour;
}

QString textAt(const OrderedJson &value, const QString &path, const QString &fallback)
{
    const OrderedJson v = kiosk::jget(value, path);
    // An empty string is still a string and is returned as it is; only other JSON types and null
    // give the fallback.
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : fallback;
}

// Converts a distance from the start edge into a left x. With a total of 400, an item 100 wide at
// 20 stands at 20 from left to right and at 280 from right to left.
double fromStart(double x, double w, double total, bool rtl)
{
    return rtl ? total - x - w : x;
}

// Until fitInto() gives it a width the text keeps its natural size. After that it shrinks to fit,
// and a shrunken text may wrap, so callers centre it by the height fitInto() returns and not by an
// assumed single line.
KTextItem *oneLine(QQuickItem *parent, const QString &text, const kiosk::KioskTextStyle &style, bool rtl)
{
    auto *item = new KTextItem(parent);
    item->setStyle(style);
    item->setMaxLines(1);
    item->setMirrored(rtl);
    item->setText(text);
    return item;
}

// Lays a text out at a width and returns its height.
double fitInto(KTextItem *item, double width)
{
    // At least 1, because KTextItem takes a width of zero or less as unbounded and would lay the
    // text out at its natural width. This comes before setSize(), which needs the height of the
    // new layout.
    item->setAvailableWidth(std::max(1.0, width));
    item->setSize(QSizeF(std::max(0.0, width), item->implicitHeight()));
    return item->implicitHeight();
}

KIconItem *icon(QQuickItem *parent, kiosk::KioskIcon which, double size, const QColor &colour, double stroke, bool rtl)
{
    auto *item = new KIconItem(parent);
    item->setIcon(kiosk::iconName(which));
    item->setColor(colour);
    item->setStroke(stroke);
    item->setRightToLeft(rtl);
    item->setSize(QSizeF(size, size));
    return item;
}

// The box around an input or a choice; its width comes with the row.
KBoxItem *fieldBox(QQuickItem *parent, const KioskCtx &ctx, double height, const QString &box, double ring,
                   bool selected, std::function<void()> onTap)
{
    const FieldLook look = fieldBoxLook(ctx, height, box, ring, selected);
    auto *item = new KBoxItem(parent);
    item->setHeight(height);
    item->setFill(look.fill);
    item->setRadius(look.radius);
    item->setShadows(look.shadows);
    if (look.ring) {
        item->setRingWidth(look.ringWidth);
        item->setRingColor(*look.ring);
    }
    item->setBottomBorderWidth(look.bottomBorder);
    item->setBottomBorderColor(look.bottomBorderColor);
    // An empty action adds no tap area, which leaves the box itself without a reaction to taps.
    tapCovering(item, std::move(onTap));
    return item;
}

} // namespace

// The kind of the field decides what to look for, so a value of another type counts as no answer.
// Dates are read from the draft and ignore the current value.
bool hasAnswer(kiosk::AnswerKind kind, const kiosk::AnswerValue &current,
               const std::optional<kiosk::DateDraft> &dateDraft)
{
    using kiosk::AnswerKind;
    switch (kind) {
    case AnswerKind::yesNo:
        // Only the presence of a bool counts: "no" is as much an answer as "yes".
        return std::holds_alternative<bool>(current);
    case AnswerKind::file:
        return std::holds_alternative<kiosk::KioskFile>(current);
    case AnswerKind::several: {
        const auto *list = std::get_if<QStringList>(&current);
        return list && !list->isEmpty();
    }
    case AnswerKind::date:
    case AnswerKind::dateTime: {
        if (!dateDraft)
            return false;
        // A draft still being filled in may give no value, or one that does not parse as a date;
        // both count as unanswered.
        const auto value = dateDraft->value();
        return value && kiosk::parseAnswerDate(*value).has_value();
    }
    case AnswerKind::text:
    case AnswerKind::digits: {
        const auto *text = std::get_if<QString>(&current);
        return text && !text->trimmed().isEmpty();
    }
    }
    return false;
}

// Checks that an answer is present, not its format, apart from dates having to parse. An optional
// field passes with or without an answer.
bool canGo(const kiosk::KioskRequiredField &field, const kiosk::AnswerValue &current,
           const std::optional<kiosk::DateDraft> &dateDraft)
{
    return !field.isRequired || hasAnswer(kiosk::answerKind(field), current, dateDraft);
}

QString stepCounter(const KioskCtx &ctx, int index, int total)
{
    const OrderedJson step = ctx.step(QStringLiteral("requiredData"));
    // Only a JSON true switches the counter on; an absent setting or the string "true" gives an
    // empty text.
    if (kiosk::jget(step, QStringLiteral("stepNumber.enabled")) != OrderedJson(true))
        return {};
    QString text = ctx.t(kiosk::jget(step, QStringLiteral("stepNumber.text")));
    // The index counts from zero: index 0 of 3 turns "{n}/{total}" into "1/3".
    text.replace(QStringLiteral("{n}"), QString::number(index + 1));
    text.replace(QStringLiteral("{total}"), QString::number(total));
    return text;
}

// Takes hour and minute from the fourth and fifth parts of the draft, each falling back to the
// current time on its own. At 14:38 no draft gives 14 and 35, and a draft with hour 9 but no
// minute gives 9 and 35.
std::pair<int, int> pickerStart(const std::optional<kiosk::DateDraft> &dateDraft, const QDateTime &now)
{
    const QStringList parts = dateDraft ? dateDraft->parts : QStringList();
    bool ok = false;
    int hour = parts.size() >= 4 ? parts.at(3).toInt(&ok) : 0;
    if (!ok)
        hour = now.time().hour();
    // Without this reset a valid hour would leave the flag true, and a draft that lacks a minute
    // would give 0 instead of the current one.
    ok = false;
    int minute = parts.size() >= 5 ? parts.at(4).toInt(&ok) : 0;
    // Integer division rounds down to a multiple of five: 38 / 5 * 5 is 35.
    if (!ok)
        minute = now.time().minute() / 5 * 5;
    return {hour, minute};
}

RequiredDataScreen::RequiredDataScreen(const KioskCtx &ctx, RequiredDataArgs args, QQuickItem *parent)
    : QQuickItem(parent), m_ctx(forScreen(ctx, std::nullopt)), m_args(std::move(args))
{
    // Has to come before the frame is sized, because the frame copies this size below.
    setSize(m_ctx.canvasSize());
    m_frame = new KioskFrame(this);
    m_frame->setSize(size());
    m_frame->setNote(notesOnSteps(m_ctx) ? stepNote(m_ctx, QStringLiteral("requiredData")) : QString());
    m_frame->setStartButtons({QStringLiteral("back")});
    connect(m_frame, &KioskFrame::footerTapped, this, [this](const QString &kind) {
        if (!m_args.onFooter)
            return;
        // A kind other than the two named here is passed on as back.
        m_args.onFooter(kind == QLatin1String("startAgain") ? kiosk::FooterKind::startAgain
                        : kind == QLatin1String("booking")  ? kiosk::FooterKind::booking
                                                            : kiosk::FooterKind::back);
    });
    m_frame->setLayers([this](QQuickItem *layer, const kiosk::FrameMetrics &metrics) { buildLayers(layer, metrics); });
    m_frame->setContext(m_ctx);
}

RequiredDataScreen::~RequiredDataScreen() = default;

// Gives the slot's rectangle in this screen's coordinates, whatever items lie between the two. The
// first area of the kind that has a slot wins; a kind that the current field does not use gives an
// empty rectangle.
QRectF RequiredDataScreen::areaRect(InputAreaKind kind) const
{
    for (const InputArea &area : m_areas) {
        if (area.kind == kind && area.slot)
            return area.slot->mapRectToItem(this, QRectF(QPointF(0, 0), area.slot->size()));
    }
    return {};
}

void RequiredDataScreen::buildLayers(QQuickItem *layer, const kiosk::FrameMetrics &metrics)
{
    // buildBody() appends to this list, so entries of the previous build must go first or
    // areaRect() could find their slots.
    m_areas.clear();
    const OrderedJson step = m_ctx.step(QStringLiteral("requiredData"));
    HeadingArgs heading;
    heading.title = kiosk::localized(m_args.field.fieldName, m_ctx.language(), m_ctx.defaultLanguage());
    heading.subtitle = stepCounter(m_ctx, m_args.index, m_args.total);
    heading.titleStyle = kiosk::jmap(kiosk::jget(step, QStringLiteral("titleStyle")));
    heading.screen = QStringLiteral("requiredData");
    heading.listTop = kiosk::jn(m_ctx.design(), QStringLiteral("layout.services.top"));
    // Built before the heading because in portrait the heading takes the body as one of its
    // arguments. In landscape the two are placed separately.
    QQuickItem *body = buildBody();
    if (m_ctx.landscape()) {
        buildHeading(layer, m_ctx, metrics, heading);
        landscapeList(layer, m_ctx, body);
    } else {
        heading.body = body;
        buildHeading(layer, m_ctx, metrics, heading);
    }
    // Comes last, so that a listener finds the areas registered and the body laid out.
    Q_EMIT laidOut();
}

// Adds the rows from top to bottom for the kind of the field. Selected boxes, the badge count and
// the state of Next are worked out once from the arguments, so a changed answer shows only after
// another build. The functions given to the column capture by value, as they must not depend on
// the locals of this method.
QQuickItem *RequiredDataScreen::buildBody()
{
    const KioskCtx &ctx = m_ctx;
    const OrderedJson &design = ctx.design();
    const OrderedJson step = ctx.step(QStringLiteral("requiredData"));
    const kiosk::KioskRequiredField &field = m_args.field;
    const kiosk::AnswerKind kind = kiosk::answerKind(field);
    const QString language = ctx.language();
    const bool rtl = ctx.rtl();
    const bool go = canGo(field, m_args.current, m_args.dateDraft);
    const QString fieldId = field.id;
    auto F = [&design](const char *path, double fallback) {
        return sizeAt(design, QString::fromLatin1(path), fallback);
    };
    auto styled = [&ctx](double size, double weight, const QColor &colour, double lineHeight = 1.5) {
        KioskCtx::StyleArgs args;
        args.color = colour;
        args.weight = weight;
        args.lineHeight = lineHeight;
        return ctx.style(size, args);
    };
    const QString valueBox = textAt(step, QStringLiteral("valueStyle.box"), QStringLiteral("card"));
    const double choiceRing = F("choice.ring", 5.2);
    const double choicePadding = F("choice.padding", 34.4);

    // Made without a parent; buildLayers() passes it on to the heading or to the landscape list.
    auto *column = new BodyColumn();

    // The error of the last submission, else the hint when the configuration asks for it.
    auto validationLine = [&] {
        QString text;
        bool isError = false;
        if (m_args.error) {
            text = *m_args.error;
            isError = true;
        } else if (kiosk::jget(step, QStringLiteral("validation.enabled")) == OrderedJson(true)) {
            text = kiosk::fieldValidationHint(field, ctx.defaultLanguage(), language);
        }
        // Stored even when empty, so that the message of an earlier build does not linger.
        m_validation = text;
        // No text means no row. The gap belongs to the row and disappears with it, and the column
        // closes up.
        if (text.isEmpty())
            return;
        const OrderedJson hintColour = kiosk::jget(step, QStringLiteral("validation.color"));
        // An error is red whatever the design says; only the hint follows the configured colour,
        // else the muted one.
        const QColor colour = isError ? kErrorRed : hintColour.is_null() ? ctx.muted() : kiosk::css(hintColour);
        const double gap = F("validation.gap", 22);
        auto *row = new QQuickItem(column);
        auto *line = new KTextItem(row);
        line->setStyle(styled(F("validation.size", 28), 400, colour, 1.35));
        line->setMirrored(rtl);
        line->setText(text);
        // The height includes the gap above: a text 38 high with a gap of 22 makes a row of 60.
        // The text has no line limit, so it wraps at the width and the row grows.
        column->add(row, [line, gap](double w) {
            line->setY(gap);
            return gap + fitInto(line, w);
        });
    };

    // The primary Next button, dimmed and deaf while the field cannot be submitted.
    auto nextButton = [&] {
        column->space(F("several.doneGap", 57));
        const double height = F("several.doneHeight", 107);
        auto *row = new QQuickItem(column);
        row->setObjectName(QStringLiteral("next"));
        row->setOpacity(go ? 1.0 : 0.4);
        ButtonArgs args;
        args.height = height;
        args.label = ctx.strings().raw(QStringLiteral("keyboard.next"));
        args.size = F("several.doneText", 34.4);
        args.weight = 650;
        // Opacity only changes the look; leaving the action unset is what keeps the button from
        // submitting.
        if (go)
            args.onTap = m_args.onNext;
        // Starts out null and is copied into the function below, which is mutable so that it
        // remembers its button from one layout to the next.
        QPointer<QQuickItem> button;
        column->add(row, [row, ctx, args, height, button](double w) mutable {
            // The button is made for a fixed width, so a new width needs a new button, while a
            // repeated layout at the same width keeps the old one. On the first pass the pointer
            // is null and the delete does nothing.
            if (!button || button->width() != w) {
                delete button.data();
                button = makeKioskButton(row, ctx, args, w);
            }
            return height;
        });
    };

    switch (kind) {
    case kiosk::AnswerKind::text:
    case kiosk::AnswerKind::digits: {
        const QString sizeWord = textAt(step, QStringLiteral("valueStyle.size"), QString());
        // Scales the value's size: 45.9 becomes about 39 for M and about 55 for XL. Any other
        // word, or none, leaves it unchanged.
        const double factor = sizeWord == QLatin1String("M") ? 0.85 : sizeWord == QLatin1String("XL") ? 1.2 : 1.0;
        const OrderedJson colourValue = kiosk::jget(step, QStringLiteral("valueStyle.color"));
        const QColor valueColour = colourValue.is_null() ? ctx.text() : kiosk::css(colourValue);
        const bool ltr = kind == kiosk::AnswerKind::digits || field.fieldType == QLatin1String("EMAIL");
        const auto *currentText = std::get_if<QString>(&m_args.current);
        // Digits and e-mail addresses read from left to right in any language. Other text goes by
        // its own characters, and an empty field by the language.
        const bool fieldRtl =
            !ltr && kiosk::plainDir(currentText ? *currentText : QString(), kiosk::dirOf(language)) == Qt::RightToLeft;
        const double boxHeight = F("input.height", 114.6);
        const double padding = F("input.padding", 30.6);
        // The empty action matters: a tap area over the box would lie above the text field and
        // take the touches that place the caret.
        auto *box = fieldBox(column, ctx, boxHeight, valueBox, F("input.ring", 6.5), false, {});
        box->setObjectName(QStringLiteral("tf-") + fieldId);
        const auto onSelect = m_args.onSelect;
        const QString shown = m_args.controller.text;
        KioskTextFieldItem::OnSelect select;
        // The field reports positions only. They are joined with the text they were measured in,
        // so that the owner receives a value whose parts belong together.
        if (onSelect)
            select = [onSelect, shown](int start, int end) { onSelect(kiosk::EditingValue{shown, start, end}); };
        auto *text = new KioskTextFieldItem(box, ctx, m_args.controller,
                                            styled(F("input.value", 45.9) * factor, 400, valueColour),
                                            alpha(valueColour, 0.6 * valueColour.alphaF()), F("input.caret", 51.6),
                                            fieldRtl ? Qt::RightToLeft : Qt::LeftToRight, std::move(select), {});
        column->add(box, [text, padding, boxHeight](double w) {
            // The text is inset by the padding at both sides but keeps the full height of the box:
            // a width of 900 leaves 900 - 61.2 = 838.8.
            text->setPosition(QPointF(padding, 0));
            text->setSize(QSizeF(std::max(0.0, w - 2 * padding), boxHeight));
            return boxHeight;
        });
        validationLine();
        column->space(F("gap", 27));
        InputArea area;
        area.kind = InputAreaKind::keyboard;
        // Depends on field and language but not on the typed text, so it stays the same when the
        // same question is built again with a longer answer.
        area.identity = QStringLiteral("kb-") + fieldId + QLatin1Char('-') + language;
        area.keyboard.kind =
            kind == kiosk::AnswerKind::digits ? kiosk::KeyboardKind::digits : kiosk::KeyboardKind::letters;
        area.keyboard.nextLabel = ctx.strings().raw(QStringLiteral("keyboard.next"));
        if (field.fieldType == QLatin1String("DECIMAL"))
            area.keyboard.extraKey = QStringLiteral(".");
        else if (field.fieldType == QLatin1String("PHONE"))
            area.keyboard.extraKey = QStringLiteral("+");
        area.keyboard.englishOnly = field.fieldType == QLatin1String("EMAIL");
        area.keyboard.lettersOnly = field.formatCode == QStringLiteral("LETTERS_ONLY");
        // This case adds no Next button of its own: the keyboard carries the label and gets the
        // same condition.
        area.keyboard.canSubmit = go;
        area.onKey = m_args.onKey;
        // As tall as the rows the keyboard opens with.
        const bool pad = area.keyboard.kind == kiosk::KeyboardKind::digits;
        // Created only to count the rows these settings lead to; it is dropped at the end of the
        // case.
        const kiosk::KioskKeyboardModel model(kiosk::jget(ctx.config(), QStringLiteral("languages")), ctx.strings(),
                                              area.keyboard);
        const double rows = double(model.rows().size());
        const double keyHeight = pad ? F("pad.height", 87) : F("keys.height", 69);
        const double keyGap = pad ? F("pad.gap", 27.3) : F("keys.gap", 10.1);
        // Four letter rows take 4 * 69 + 3 * 10.1 = 306.3. With no rows the sum would be negative,
        // hence the lower bound.
        const double keyboardHeight = std::max(0.0, rows * keyHeight + (rows - 1) * keyGap);
        auto *slot = new QQuickItem(column);
        slot->setObjectName(area.identity);
        area.slot = slot;
        // The list gets a copy, so the slot and all settings must be in place before this line.
        m_areas.push_back(area);
        column->add(slot, [keyboardHeight](double) { return keyboardHeight; });
        break;
    }
    case kiosk::AnswerKind::several: {
        const bool single = field.isSingleChoice();
        QSet<QString> chosen;
        // A value that is not a list leaves the set empty, so nothing is ticked. A value listed
        // twice counts once in the badge.
        if (const auto *list = std::get_if<QStringList>(&m_args.current))
            chosen = QSet<QString>(list->begin(), list->end());
        const double headerHeight = F("several.header", 53.5);
        const double badgeSize = F("several.badge", 26.7);
        auto *header = new QQuickItem(column);
        KTextItem *prompt = oneLine(
            header, ctx.strings().raw(single ? QStringLiteral("choice.chooseOne") : QStringLiteral("choice.chooseAny")),
            styled(F("several.label", 28.7), 500, alpha(ctx.text(), 0.65)), rtl);
        KBoxItem *badge = nullptr;
        if (!single) {
            m_badge = ctx.strings().plural(chosen.size());
            badge = new KBoxItem(header);
            badge->setObjectName(QStringLiteral("badge"));
            badge->setRadius(26.75);
            badge->setFill(alpha(ctx.accent(), 0.12));
            KIconItem *check = icon(badge, kiosk::KioskIcon::check, badgeSize, ctx.accent(), 3, rtl);
            KTextItem *count = oneLine(badge, m_badge, styled(badgeSize, 700, ctx.accent()), rtl);
            count->setSize(QSizeF(count->implicitWidth(), count->implicitHeight()));
            // Padding, tick, gap, count and padding again: a count 100 wide gives 21 + 26.7 + 9.5
            // + 100 + 21 = 178.2. None of this depends on the row's width, so the badge is
            // arranged once here and only moved below.
            const double width = 21 + badgeSize + 9.5 + count->width() + 21;
            badge->setSize(QSizeF(width, 53.5));
            check->setPosition(QPointF(fromStart(21, badgeSize, width, rtl), (53.5 - badgeSize) / 2));
            count->setPosition(
                QPointF(fromStart(21 + badgeSize + 9.5, count->width(), width, rtl), (53.5 - count->height()) / 2));
        }
        column->add(header, [prompt, badge, headerHeight, rtl](double w) {
            const double badgeWidth = badge ? badge->width() : 0;
            // The badge keeps its size and the prompt gets what is left, shrinking if it has to.
            // Without a badge the prompt has the whole row.
            const double promptWidth = std::max(0.0, w - badgeWidth);
            const double h = fitInto(prompt, promptWidth);
            prompt->setPosition(QPointF(fromStart(0, promptWidth, w, rtl), (headerHeight - h) / 2));
            if (badge)
                badge->setPosition(
                    QPointF(fromStart(w - badgeWidth, badgeWidth, w, rtl), (headerHeight - badge->height()) / 2));
            return headerHeight;
        });
        column->space(F("several.headerGap", 27));
        const double rowHeight = F("several.height", 127.4);
        const double gap = F("choice.gap", 21);
        const QColor faint = alpha(ctx.text(), 0.35);
        bool first = true;
        for (const kiosk::KioskFieldOption &option : field.options) {
            // Gaps stand between options only, not before the first.
            if (!first)
                column->space(gap);
            first = false;
            const bool on = chosen.contains(option.value);
            const QString value = option.value;
            auto onToggle = m_args.onToggle;
            // An unset callback is passed on as an empty function. Wrapped in the lambda it would
            // look like a real action, and a tap would then call an empty std::function, which
            // throws.
            KBoxItem *box = fieldBox(column, ctx, rowHeight, QStringLiteral("card"), choiceRing, on,
                                     onToggle ? std::function<void()>([onToggle, value] { onToggle(value); })
                                              : std::function<void()>());
            box->setObjectName(QStringLiteral("option-") + value);
            KTextItem *label = oneLine(box, kiosk::localized(option.label, language, ctx.defaultLanguage()),
                                       styled(F("choice.text", 38.2), on ? 700 : 600, ctx.text(), 1.25), rtl);
            auto *marker = new KBoxItem(box);
            marker->setSize(QSizeF(49.7, 49.7));
            // A single choice is marked by a circle with a dot, several choices by a square with a
            // tick.
            if (single) {
                marker->setRadius(49.7 / 2);
                marker->setRingWidth(4.1);
                marker->setRingColor(on ? ctx.accent() : faint);
                if (on) {
                    auto *dot = new KBoxItem(marker);
                    dot->setSize(QSizeF(24.8, 24.8));
                    dot->setPosition(QPointF((49.7 - 24.8) / 2, (49.7 - 24.8) / 2));
                    dot->setRadius(24.8 / 2);
                    dot->setFill(ctx.accent());
                }
            } else {
                marker->setRadius(13.4);
                if (on) {
                    marker->setFill(ctx.accent());
                    const double checkSize = F("several.check", 29.8);
                    KIconItem *check = icon(marker, kiosk::KioskIcon::check, checkSize, Qt::white, 3.5, rtl);
                    check->setPosition(QPointF((49.7 - checkSize) / 2, (49.7 - checkSize) / 2));
                } else {
                    // The ring marks an unticked square only; a ticked one is filled with the
                    // accent colour instead.
                    marker->setRingWidth(4.1);
                    marker->setRingColor(faint);
                }
            }
            column->add(box, [label, marker, rowHeight, choicePadding, rtl](double w) {
                const double inner = std::max(0.0, w - 2 * choicePadding);
                // One padding separates label and marker. At a width of 900 the label gets 831.2 -
                // 34.4 - 49.7 = 747.1 and ends at 781.5, and the marker starts at 815.9.
                const double labelWidth = std::max(0.0, inner - choicePadding - 49.7);
                const double h = fitInto(label, labelWidth);
                label->setPosition(QPointF(fromStart(choicePadding, labelWidth, w, rtl), (rowHeight - h) / 2));
                marker->setPosition(QPointF(fromStart(w - choicePadding - 49.7, 49.7, w, rtl), (rowHeight - 49.7) / 2));
                return rowHeight;
            });
        }
        validationLine();
        nextButton();
        break;
    }
    case kiosk::AnswerKind::yesNo: {
        const double height = F("yesNo.height", 162.4);
        auto *row = new QQuickItem(column);
        std::vector<std::pair<KBoxItem *, KTextItem *>> buttons;
        for (const bool answer : {true, false}) {
            // The type is tested first because std::get throws on another one. Before an answer is
            // given neither box is selected.
            const bool on = std::holds_alternative<bool>(m_args.current) && std::get<bool>(m_args.current) == answer;
            auto onYesNo = m_args.onYesNo;
            KBoxItem *box = fieldBox(row, ctx, height, valueBox, choiceRing, on,
                                     onYesNo ? std::function<void()>([onYesNo, answer] { onYesNo(answer); })
                                             : std::function<void()>());
            box->setObjectName(answer ? QStringLiteral("yes") : QStringLiteral("no"));
            KTextItem *label =
                oneLine(box, ctx.strings().raw(answer ? QStringLiteral("choice.yes") : QStringLiteral("choice.no")),
                        styled(F("yesNo.text", 49.7), 600, ctx.text()), rtl);
            label->setAlign(KTextItem::Align::Center);
            buttons.emplace_back(box, label);
        }
        column->add(row, [buttons, height, rtl](double w) {
            // At a width of 900 each box gets 439.5 and the second starts at 460.5. From right to
            // left the same steps put "yes" on the right, so it stands at the start edge in both
            // directions.
            const double each = std::max(0.0, (w - 21) / 2);
            double x = 0;
            for (const auto &[box, label] : buttons) {
                box->setSize(QSizeF(each, height));
                box->setPosition(QPointF(fromStart(x, each, w, rtl), 0));
                const double h = fitInto(label, each);
                label->setPosition(QPointF(0, (height - h) / 2));
                x += each + 21;
            }
            return height;
        });
        // No Next button follows: a tap on either box reports the answer directly.
        validationLine();
        break;
    }
    case kiosk::AnswerKind::date:
    case kiosk::AnswerKind::dateTime: {
        const bool withTime = kind == kiosk::AnswerKind::dateTime;
        // Set only when the draft is complete and parses. Otherwise the calendar gets no chosen
        // day and the text below stays empty.
        std::optional<QDateTime> moment;
        if (m_args.dateDraft) {
            if (const auto value = m_args.dateDraft->value())
                moment = kiosk::parseAnswerDate(*value);
        }
        const auto [earliest, latest] = kiosk::dateBounds(field);
        InputArea calendar;
        calendar.kind = InputAreaKind::calendar;
        calendar.identity = QStringLiteral("cal-") + fieldId + QLatin1Char('-') + language;
        if (moment)
            calendar.value = moment->date();
        calendar.earliest = earliest;
        calendar.latest = latest;
        calendar.onDay = m_args.onDay;
        auto *calendarSlot = new QQuickItem(column);
        calendarSlot->setObjectName(calendar.identity);
        calendar.slot = calendarSlot;
        m_areas.push_back(calendar);
        column->add(calendarSlot, [](double) { return kCalendarHeight; });
        if (withTime) {
            column->space(20);
            InputArea picker;
            picker.kind = InputAreaKind::timePicker;
            picker.onTime = m_args.onTime;
            // The picker always needs a time to show, so it starts from the draft or the clock
            // even while no date has been chosen.
            std::tie(picker.hour, picker.minute) = pickerStart(m_args.dateDraft, Clock::instance()->now());
            auto *pickerSlot = new QQuickItem(column);
            pickerSlot->setObjectName(QStringLiteral("time-") + fieldId);
            picker.slot = pickerSlot;
            m_areas.push_back(picker);
            column->add(pickerSlot, [](double) { return kTimePickerHeight; });
        }
        column->space(F("date.hintGap", 28));
        // The row is added even while this text is empty, so the icon and the place for the date
        // are there before a day is picked.
        QString chosenText;
        if (moment) {
            chosenText = kiosk::formatLongDate(*moment, language);
            if (withTime)
                chosenText += QStringLiteral("  ") + kiosk::formatClock(*moment, language);
        }
        const double iconSize = F("date.icon", 30.6);
        auto *row = new QQuickItem(column);
        row->setObjectName(QStringLiteral("chosenDate"));
        KIconItem *days = icon(row, kiosk::KioskIcon::calendarDays, iconSize, ctx.accent(), 2, rtl);
        KTextItem *label = oneLine(row, chosenText, styled(F("date.hint", 28.7), 600, ctx.text()), rtl);
        column->add(row, [days, label, iconSize, rtl](double w) {
            const double labelWidth = std::max(0.0, w - iconSize - 24);
            // The taller of the two sets the height of the row and the other is centred in it.
            const double h = std::max(iconSize, fitInto(label, labelWidth));
            days->setPosition(QPointF(fromStart(0, iconSize, w, rtl), (h - iconSize) / 2));
            label->setPosition(
                QPointF(fromStart(iconSize + 24, labelWidth, w, rtl), (h - label->implicitHeight()) / 2));
            return h;
        });
        validationLine();
        nextButton();
        break;
    }
    case kiosk::AnswerKind::file: {
        // A null pointer means no file yet; it switches the box between the prompt to choose and
        // the name with its size line.
        const auto *file = std::get_if<kiosk::KioskFile>(&m_args.current);
        const double height = F("several.height", 162.4);
        KBoxItem *box =
            fieldBox(column, ctx, height, QStringLiteral("card"), choiceRing, file != nullptr, m_args.onPickFile);
        box->setObjectName(QStringLiteral("file"));
        KIconItem *glyph =
            icon(box, file ? kiosk::KioskIcon::fileText : kiosk::KioskIcon::fileUp, 52, ctx.accent(), 2, rtl);
        KTextItem *name = oneLine(box, file ? file->fileName : ctx.strings().raw(QStringLiteral("file.choose")),
                                  styled(F("choice.text", 38.2), file ? 700 : 600, ctx.text()), rtl);
        KTextItem *detail = nullptr;
        if (file) {
            detail = new KTextItem(box);
            detail->setStyle(styled(28, 400, ctx.muted()));
            detail->setMirrored(rtl);
            // The direction is forced because the line mixes a size with translated words, and its
            // first strong character should not decide the order.
            detail->setDirection(rtl ? KTextItem::Direction::RightToLeft : KTextItem::Direction::LeftToRight);
            detail->setText(kiosk::formatBytes(double(file->bytes.size()), language) + QStringLiteral(" · ") +
                            ctx.strings().raw(QStringLiteral("file.change")));
        }
        column->add(box, [glyph, name, detail, height, choicePadding, rtl](double w) {
            glyph->setPosition(QPointF(fromStart(choicePadding, 52, w, rtl), (height - 52) / 2));
            // The text starts after padding, icon and padding, at 34.4 + 52 + 34.4 = 120.8. A
            // width of 900 leaves it 744.8.
            const double textX = choicePadding + 52 + choicePadding;
            const double textWidth = std::max(0.0, w - textX - choicePadding);
            const double nameHeight = fitInto(name, textWidth);
            const double detailHeight = detail ? fitInto(detail, textWidth) : 0;
            // Name and detail are centred as one block: heights of 57 and 42 in a box of 162.4
            // start at 31.7. Without a file the detail counts as zero and the name stands alone in
            // the middle.
            const double top = (height - nameHeight - detailHeight) / 2;
            name->setPosition(QPointF(fromStart(textX, textWidth, w, rtl), top));
            if (detail)
                detail->setPosition(QPointF(fromStart(textX, textWidth, w, rtl), top + nameHeight));
            return height;
        });
        validationLine();
        nextButton();
        break;
    }
    }
    // Runs once, after the last row has been added, so that the column has its layout before
    // buildLayers() hands it on.
    column->relayout();
    return column;
}

} // namespace kioskscreens
