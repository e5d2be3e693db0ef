#include "kioskscreens/kioskfilepickerscreen.h"

#include <algorithm>
#include <cmath>

#include "kiosk/kioskdesign.h"
#include "kiosk/kiosklanguages.h"
#include "kiosk/kioskvalidation.h"
#include "kioskscreens/kbodycolumn.h"
#include "kioskscreens/kboxitem.h"
#include "kioskscreens/kfitbox.h"
#include "kioskscreens/kiconitem.h"
#include "kioskscreens/kioskbutton.h"
#include "kioskscreens/kioskframe.h"
#include "kioskscreens/kioskheading.h"
#include "kioskscreens/kioskstepfooter.h"
#include "kioskscreens/ktapitem.h"
#include "kioskscreens/ktextitem.h"

namespace kioskscreens {

// The picker's column, with the entries it draws.
class FilePickerBody : public BodyColumn {
public:
    using BodyColumn::BodyColumn;

    QStringList paths; // of the entries drawn, in order
};

namespace {

const QColor kErrorRed(0xDC, 0x26, 0x26);
// A page holds as many rows as fit unscaled; when that is fewer than kFewRows, as many of those as fit at
// kLeastScale or larger.
constexpr double kWhole = 0.999;
constexpr int kFewRows = 3;
constexpr double kLeastScale = 0.7;
// A page never holds more rows than this, whatever the design's row height.
constexpr int kMostRows = 40;
// Page sizes tried after the first guess; the fit box shrinks what still does not fit.
constexpr int kFitTries = 8;
// The file box's icon and detail line sizes.
constexpr double kIcon = 52;
constexpr double kDetail = 28;

// A size of the question screen's design; nothing is negative or taller than the canvas.
double fieldSize(const KioskCtx &ctx, const char *path, double fallback)
{
    const auto value = kiosk::jn(ctx.design(), QStringLiteral("layout.fields.") + QLatin1String(path));
    return value && std::isfinite(*value) && *value >= 0 && *value <= 1920 ? *value : fallback;
}

kiosk::KioskTextStyle styled(const KioskCtx &ctx, double size, double weight, const QColor &colour,
                             double lineHeight = 1.5)
{
    KioskCtx::StyleArgs args;
    args.color = colour;
    args.weight = weight;
    args.lineHeight = lineHeight;
    return ctx.style(size, args);
}

KTextItem *textItem(QQuickItem *parent, const QString &text, const kiosk::KioskTextStyle &style, bool rtl, int maxLines)
{
    auto *item = new KTextItem(parent);
    item->setStyle(style);
    item->setMaxLines(maxLines);
    item->setMirrored(rtl);
    item->setText(text);
    return item;
}

// A row's line: a name written the other way from the row still stands at the row's start side.
KTextItem *rowText(QQuickItem *parent, const QString &text, const kiosk::KioskTextStyle &style, bool rtl)
{
    KTextItem *item = textItem(parent, text, style, rtl, 1);
    item->setStrut(true);
    const bool textRtl = kiosk::plainDir(text, rtl ? Qt::RightToLeft : Qt::LeftToRight) == Qt::RightToLeft;
    item->setAlign(textRtl == rtl ? KTextItem::Align::Start : KTextItem::Align::End);
    return item;
}

// x of an item `x` from the start side of a row.
double fromStart(double x, double w, double total, bool rtl)
{
    return rtl ? total - x - w : x;
}

double fitInto(KTextItem *item, double width)
{
    item->setAvailableWidth(std::max(1.0, width));
    item->setSize(QSizeF(std::max(0.0, width), item->implicitHeight()));
    return item->implicitHeight();
}

} // namespace

QString parentFolder(const QString &folder)
{
    const int slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : folder.left(slash);
}

KioskFilePickerScreen::KioskFilePickerScreen(const KioskCtx &ctx, FilePickerArgs args, QQuickItem *parent)
    : QQuickItem(parent), m_ctx(forScreen(ctx, std::nullopt)), m_args(std::move(args))
{
    m_entries = m_args.picker.list(m_args.place.folder, m_args.field.allowedExtensions());
    setSize(m_ctx.canvasSize());
    m_frame = new KioskFrame(this);
    m_frame->setSize(size());
    m_frame->setNote(notesOnSteps(m_ctx) ? stepNote(m_ctx, QStringLiteral("requiredData")) : QString());
    // Back leaves the picker as it found the question; the row up moves between folders.
    m_frame->setStartButtons({QStringLiteral("back")});
    connect(m_frame, &KioskFrame::footerTapped, this, [this](const QString &) {
        if (m_args.onCancel)
            m_args.onCancel();
    });
    m_frame->setLayers([this](QQuickItem *layer, const kiosk::FrameMetrics &metrics) { buildLayers(layer, metrics); });
    m_frame->setContext(m_ctx);
}

KioskFilePickerScreen::~KioskFilePickerScreen() = default;

int KioskFilePickerScreen::pageCount() const
{
    const int total = int(m_entries.size());
    return std::max(1, (total + m_perPage - 1) / std::max(1, m_perPage));
}

QStringList KioskFilePickerScreen::shownPaths() const
{
    const auto *body = static_cast<const FilePickerBody *>(m_body.data());
    return body ? body->paths : QStringList();
}

double KioskFilePickerScreen::listScale() const
{
    return m_box ? m_box->fit().scale : 1;
}

void KioskFilePickerScreen::moveTo(const FilePickerPlace &place)
{
    if (m_args.onPlace)
        m_args.onPlace(place);
}

void KioskFilePickerScreen::tapEntry(const kiosk::KioskFilePicker::Entry &entry)
{
    if (entry.isFolder) {
        moveTo({entry.path, 0, std::nullopt});
        return;
    }
    // Refused by its size as listed, the file is never read; the visitor stays to choose another.
    const qint64 limit = kiosk::KioskFilePicker::sizeLimitFor(m_args.field);
    if (entry.size > limit) {
        FilePickerPlace place = m_args.place;
        place.page = m_page;
        place.error = kiosk::fileSizeError(m_args.field, limit, m_ctx.defaultLanguage(), m_ctx.language());
        moveTo(place);
        return;
    }
    if (m_args.onPick)
        m_args.onPick(entry.path);
}

void KioskFilePickerScreen::buildLayers(QQuickItem *layer, const kiosk::FrameMetrics &metrics)
{
    const int total = int(m_entries.size());
    const auto heightAt = [this](double width) {
        const auto *body = static_cast<const FilePickerBody *>(m_body.data());
        return body ? body->heightAt(width) : 0.0;
    };
    HeadingArgs heading;
    heading.title = m_ctx.strings().raw(QStringLiteral("file.choose"));
    heading.screen = QStringLiteral("requiredData");
    heading.listTop = kiosk::jn(m_ctx.design(), QStringLiteral("layout.services.top"));
    KHeadingColumnItem *column = nullptr;
    int built = 0;
    // Builds the body for that many rows a page; the scale its fit box then draws it at.
    auto place = [&](int perPage, bool withError = false) {
        built = withError ? 0 : perPage;
        FilePickerBody *body = buildBody(perPage, withError);
        if (!m_box) {
            if (m_ctx.landscape()) {
                buildHeading(layer, m_ctx, metrics, heading);
                m_box = landscapeList(layer, m_ctx, body, heightAt);
            } else {
                heading.body = body;
                heading.bodyHeight = heightAt;
                column = buildHeading(layer, m_ctx, metrics, heading);
                m_box = column->bodyBox();
            }
        } else {
            m_box->setContent(body, heightAt);
            if (column)
                column->relayout();
        }
        m_box->relayout();
        return m_box->fit().scale;
    };
    // The pages are cut without the refusal's line, so that the refused file stays on the page it was
    // tapped on; the line then shrinks the list a little.
    const auto finish = [&](int perPage) {
        if (m_args.place.error)
            place(perPage, true);
        else if (built != perPage)
            place(perPage);
    };
    m_box = nullptr;
    const int most = std::clamp(total, 1, kMostRows);
    if (place(most) >= kWhole || most == 1) {
        finish(most);
        return;
    }
    // From one row a page, as many more as the room under it holds (the room only grows as the body
    // shortens the heading's gap), then checked one by one.
    place(1);
    const double pitch = fieldSize(m_ctx, "several.height", 127.4) + fieldSize(m_ctx, "choice.gap", 21);
    const double room = m_box->height() - heightAt(m_box->fit().width);
    int perPage = 1;
    if (pitch > 0 && std::isfinite(room) && room > 0)
        perPage = std::clamp(1 + int(std::floor(room / pitch)), 1, most - 1);
    int fitting = 0;
    for (int i = 0; i < kFitTries && perPage >= 1 && perPage < most; ++i) {
        if (place(perPage) >= kWhole) {
            fitting = perPage;
            ++perPage;
        } else if (fitting) {
            break;
        } else {
            --perPage;
        }
    }
    // A short list (a landscape split) shows a few rows a little smaller rather than one a page.
    for (int n = std::min(kFewRows, most - 1); n > std::max(1, fitting); --n) {
        if (place(n) >= kLeastScale) {
            fitting = n;
            break;
        }
    }
    finish(std::max(1, fitting));
}

FilePickerBody *KioskFilePickerScreen::buildBody(int perPage, bool withError)
{
    const KioskCtx &ctx = m_ctx;
    const bool rtl = ctx.rtl();
    const int total = int(m_entries.size());
    m_perPage = std::max(1, perPage);
    const int pages = pageCount();
    m_page = std::clamp(m_args.place.page, 0, pages - 1);

    const double rowHeight = std::max(1.0, fieldSize(ctx, "several.height", 127.4));
    const double gap = fieldSize(ctx, "choice.gap", 21);
    const double padding = fieldSize(ctx, "choice.padding", 34.4);
    const double ring = fieldSize(ctx, "choice.ring", 5.2);
    const double textSize = fieldSize(ctx, "choice.text", 38.2);

    auto *body = new FilePickerBody();
    body->setObjectName(QStringLiteral("pickerList"));
    bool first = true;
    auto spaceBefore = [&] {
        if (!first)
            body->space(gap);
        first = false;
    };
    // One row: its icon at the start side, the name on one line and, for a file, its size under it.
    auto row = [&](const QString &name, const QString &icon, const QString &fallback, const QString &label,
                   const std::optional<QString> &detail, std::function<void()> onTap) {
        spaceBefore();
        const FieldLook look = fieldBoxLook(ctx, rowHeight, QStringLiteral("card"), ring, false);
        auto *box = new KBoxItem(body);
        box->setObjectName(name);
        box->setHeight(rowHeight);
        box->setFill(look.fill);
        box->setRadius(look.radius);
        box->setShadows(look.shadows);
        if (look.ring) {
            box->setRingWidth(look.ringWidth);
            box->setRingColor(*look.ring);
        }
        tapCovering(box, std::move(onTap));
        // Icons of the set, with the built-in ones when the set could not be read.
        KIconItem *glyph = strokedIcon(box, QString(), kIcon, ctx.accent(), 2, rtl);
        glyph->setServiceIcon(icon);
        glyph->setFallback(fallback);
        KTextItem *title = rowText(box, label, styled(ctx, textSize, 600, ctx.text(), 1.25), rtl);
        KTextItem *under = detail ? rowText(box, *detail, styled(ctx, kDetail, 400, ctx.muted(), 1.25), rtl) : nullptr;
        body->add(box, [glyph, title, under, rowHeight, padding, rtl](double w) {
            glyph->setPosition(QPointF(fromStart(padding, kIcon, w, rtl), (rowHeight - kIcon) / 2));
            const double textX = padding + kIcon + padding;
            const double textWidth = std::max(0.0, w - textX - padding);
            const double titleHeight = fitInto(title, textWidth);
            const double underHeight = under ? fitInto(under, textWidth) : 0;
            const double top = (rowHeight - titleHeight - underHeight) / 2;
            title->setPosition(QPointF(fromStart(textX, textWidth, w, rtl), top));
            if (under)
                under->setPosition(QPointF(fromStart(textX, textWidth, w, rtl), top + titleHeight));
            return rowHeight;
        });
    };
    // A text that wraps over as many lines as it needs.
    auto line = [&](const QString &name, const QString &text, const kiosk::KioskTextStyle &style, double above) {
        body->space(above);
        auto *holder = new QQuickItem(body);
        holder->setObjectName(name);
        KTextItem *item = textItem(holder, text, style, rtl, 0);
        body->add(holder, [item](double w) { return fitInto(item, w); });
        first = false;
    };

    if (!m_args.place.folder.isEmpty()) {
        const FilePickerPlace up{parentFolder(m_args.place.folder), 0, std::nullopt};
        row(QStringLiteral("parentFolder"), QStringLiteral("folder-up"), QStringLiteral("arrowLeft"),
            ctx.strings().raw(QStringLiteral("file.up")), std::nullopt, [this, up] { moveTo(up); });
    }
    if (m_entries.empty()) {
        line(QStringLiteral("pickerEmpty"), ctx.strings().raw(QStringLiteral("file.none")),
             styled(ctx, textSize, 500, ctx.muted()), first ? 0 : gap);
    }
    const int from = m_page * m_perPage;
    const int to = std::min(total, from + m_perPage);
    for (int i = from; i < to; ++i) {
        const kiosk::KioskFilePicker::Entry entry = m_entries[size_t(i)];
        body->paths << entry.path;
        row(QStringLiteral("entry:") + entry.path, entry.isFolder ? QStringLiteral("folder") : QStringLiteral("file"),
            entry.isFolder ? QStringLiteral("layers") : QStringLiteral("fileText"), entry.name,
            entry.isFolder ? std::nullopt
                           : std::optional<QString>(kiosk::formatBytes(double(entry.size), ctx.language())),
            [this, entry] { tapEntry(entry); });
    }
    if (withError && m_args.place.error) {
        line(QStringLiteral("pickerError"), *m_args.place.error,
             styled(ctx, fieldSize(ctx, "validation.size", 28), 400, kErrorRed, 1.35),
             fieldSize(ctx, "validation.gap", 22));
    }
    if (pages > 1) {
        body->space(gap);
        const double height = fieldSize(ctx, "several.doneHeight", 107);
        const double buttonWidth = 2 * height;
        auto *controls = new QQuickItem(body);
        controls->setObjectName(QStringLiteral("pageControls"));
        auto button = [&](const QString &name, const QString &icon, int target) -> QQuickItem * {
            const bool enabled = target >= 0 && target < pages;
            ButtonArgs args;
            args.kind = KButtonKind::secondary;
            args.height = height;
            if (enabled) {
                FilePickerPlace place = m_args.place;
                place.page = target;
                place.error.reset();
                args.onTap = [this, place] { moveTo(place); };
            }
            QQuickItem *item = makeKioskButton(controls, ctx, args, buttonWidth);
            item->setObjectName(name);
            item->setOpacity(enabled ? 1 : 0.4);
            // The arrows point the reading way.
            KIconItem *arrow = strokedIcon(item, icon, height * 0.4, ctx.text(), 2, rtl);
            arrow->setMirror(true);
            arrow->setPosition(QPointF((buttonWidth - height * 0.4) / 2, height * 0.3));
            return item;
        };
        QQuickItem *previous = button(QStringLiteral("previousPage"), QStringLiteral("arrowLeft"), m_page - 1);
        QQuickItem *next = button(QStringLiteral("nextPage"), QStringLiteral("arrowRight"), m_page + 1);
        KioskCtx::StyleArgs style;
        style.weight = 600;
        style.tabular = true;
        KTextItem *count = textItem(controls, QStringLiteral("%1 / %2").arg(m_page + 1).arg(pages),
                                    ctx.style(fieldSize(ctx, "several.doneText", 34.4), style), rtl, 1);
        count->setAlign(KTextItem::Align::Center);
        count->setDirection(KTextItem::Direction::LeftToRight);
        body->add(controls, [previous, next, count, buttonWidth, height, rtl](double w) {
            previous->setPosition(QPointF(fromStart(0, buttonWidth, w, rtl), 0));
            next->setPosition(QPointF(fromStart(std::max(0.0, w - buttonWidth), buttonWidth, w, rtl), 0));
            const double middle = std::max(0.0, w - 2 * buttonWidth);
            const double h = fitInto(count, middle);
            count->setPosition(QPointF(buttonWidth, (height - h) / 2));
            return height;
        });
    }
    m_body = body;
    return body;
}

QQuickItem *filePickerScreen(QQuickItem *parent, const KioskCtx &ctx, kiosk::QmsKioskWidgetState *state,
                             const kiosk::KioskRequiredField &field, const FilePickerPlace &place,
                             std::function<void(const FilePickerPlace &)> onPlace)
{
    const QPointer<kiosk::QmsKioskWidgetState> guarded(state);
    FilePickerArgs args;
    args.picker = state->filePicker();
    args.field = field;
    args.place = place;
    args.onPlace = std::move(onPlace);
    args.onPick = [guarded](const QString &path) {
        if (guarded)
            guarded->filePicked(path);
    };
    args.onCancel = [guarded] {
        if (guarded)
            guarded->filePickerCancelled();
    };
    return new KioskFilePickerScreen(ctx, std::move(args), parent);
}

} // namespace kioskscreens
