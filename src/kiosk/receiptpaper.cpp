/*
 * Turns a JSON receipt design and one ticket's data into a column of drawable blocks, then into a
 * bitmap for the printer. Laying out fixes the base text size, direction and inner width first,
 * then walks the visible parts and asks for one block per part. A block is a height plus a drawing
 * function that holds copies of what it needs, so painting just replays the blocks at their stored
 * tops. Capturing scales the painter from logical pixels to printer dots. Layout has to run before
 * painting or capturing, and a new layout replaces the blocks and texts of the last one.
 */
#include "kiosk/receiptpaper.h"
#include "serverwidgets/qrmodules.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include <qrencode.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

namespace kiosk {

using Json = nlohmann::ordered_json;

namespace {

const QColor kInk(0x11, 0x11, 0x11);
// Logical pixels around the parts; 302 wide paper leaves 302 - 14 - 14 = 274 for content.
constexpr qreal kPadLeft = 14, kPadTop = 14, kPadRight = 14, kPadBottom = 18;

// A missing key, or a value that is not a JSON boolean (1, "true"), counts as false, so an
// optional line prints only when the design says true outright.
bool flag(const Json &part, const char *key)
{
    const auto it = part.find(key);
    return it != part.end() && it->is_boolean() && it->get<bool>();
}

// Missing and wrongly typed values both read as an empty string, which callers treat as the
// default choice or as nothing to show.
QString textOf(const Json &part, const char *key)
{
    const auto it = part.find(key);
    return it != part.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Start and end stay relative to the reading direction here; textBlock turns them into left or
// right. Other values, the empty one included, centre.
Qt::Alignment alignOf(const QString &align)
{
    if (align == QLatin1String("start"))
        return Qt::AlignLeading;
    if (align == QLatin1String("end"))
        return Qt::AlignTrailing;
    return Qt::AlignHCenter;
}

// Takes an ICU pattern, tries the receipt's language and then English, and gives an empty string
// if both fail. The moment is handed over as milliseconds since the epoch, so the formatter's
// default time zone decides the hour shown.
QString formatDate(const QDateTime &when, const QString &pattern, const QString &language)
{
    const auto format = [&](const char *locale) -> std::optional<QString> {
        // ICU calls do nothing when handed a failed status, so each attempt starts with a fresh
        // one.
        UErrorCode status = U_ZERO_ERROR;
        const QByteArray p = pattern.toUtf8();
        icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(p.constData()), icu::Locale(locale), status);
        if (U_FAILURE(status))
            return std::nullopt;
        icu::UnicodeString out;
        formatter.format(UDate(when.toMSecsSinceEpoch()), out);
        std::string utf8;
        out.toUTF8String(utf8);
        return QString::fromStdString(utf8);
    };
    // Latin digits in every language: the slip's numbers are read at the counter.
    const QByteArray locale = language.toLatin1() + "@numbers=latn";
    if (auto text = format(locale.constData()))
        return *text;
    return format("en").value_or(QString());
}

// Weighs the channels by perceived brightness: pure red becomes 0.2126 * 255 = 54. The weights add
// up to 1, so white stays 255. Alpha is kept, so transparent areas still show the paper.
QImage greyed(const QImage &source)
{
    // The pixel loop reads 32-bit values with colour not multiplied by alpha; other formats have
    // to be converted first.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const int luma =
                std::clamp(int(std::lround(0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p))), 0, 255);
            line[x] = qRgba(luma, luma, luma, qAlpha(p));
        }
    }
    return image;
}

} // namespace

// Used by the constructor when the design is not a JSON object. The logo's null url makes build
// take the ticket's own logo, and the empty heading object leaves the heading out.
Json defaultReceiptConfiguration()
{
    return Json{
        {"version", 1},
        {"paper", {{"width", 80}, {"font", "regular"}, {"textSize", "medium"}}},
        {"header",
         Json::array({
             {{"id", "logo"}, {"type", "logo"}, {"hidden", false}, {"size", "medium"}, {"url", nullptr}, {"name", ""}},
             {{"id", "branch"},
              {"type", "branch"},
              {"hidden", false},
              {"companyName", true},
              {"branchName", true},
              {"branchAddress", true},
              {"align", "center"}},
             {{"id", "dateTime"}, {"type", "dateTime"}, {"hidden", false}, {"date", true}, {"time", true}},
         })},
        {"ticket", Json::array({
                       {{"id", "ticketNumber"},
                        {"type", "ticketNumber"},
                        {"hidden", false},
                        {"size", "xlarge"},
                        {"label", true},
                        {"boxed", false},
                        {"serviceName", true},
                        {"customerType", false}},
                   })},
        {"footer", Json::array({
                       {{"id", "waitEstimate"},
                        {"type", "waitEstimate"},
                        {"hidden", false},
                        {"peopleAhead", true},
                        {"estimatedWait", true}},
                       {{"id", "qrCode"},
                        {"type", "qrCode"},
                        {"hidden", false},
                        {"size", "medium"},
                        {"caption", {{"en", "Scan to follow your turn"}, {"ar", "امسح الرمز لمتابعة دورك"}}}},
                       {{"id", "instructions"},
                        {"type", "instructions"},
                        {"hidden", false},
                        {"heading", Json::object()},
                        {"text",
                         {{"en", "Please keep this ticket and watch the screen for your number."},
                          {"ar", "يرجى الاحتفاظ بهذه التذكرة ومتابعة الشاشة لرؤية رقمك."}}}},
                       {{"id", "ticketDetails"},
                        {"type", "ticketDetails"},
                        {"hidden", false},
                        {"reference", true},
                        {"kioskName", false}},
                       {{"id", "customerAnswers"}, {"type", "customerAnswers"}, {"hidden", false}},
                       {{"id", "text-thanks"},
                        {"type", "text"},
                        {"hidden", false},
                        {"text", {{"en", "Thank you for your visit"}, {"ar", "شكراً لزيارتكم"}}},
                        {"align", "center"},
                        {"size", "M"},
                        {"bold", false}},
                   })},
    };
}

// The order comes from the list of names below, not from the order of keys in the design. Parts
// are copied, and a section that is missing or not an array is passed over.
std::vector<Json> receiptParts(const Json &configuration)
{
    std::vector<Json> parts;
    if (!configuration.is_object())
        return parts;
    for (const char *list : {"header", "ticket", "footer"}) {
        const auto it = configuration.find(list);
        if (it == configuration.end() || !it->is_array())
            continue;
        for (const Json &part : *it) {
            // Letting only objects through matters to build, whose calls to value() would throw on
            // other JSON types.
            if (part.is_object() && !flag(part, "hidden"))
                parts.push_back(part);
        }
    }
    return parts;
}

int receiptPaperMm(const Json &configuration)
{
    if (configuration.is_object()) {
        const auto paper = configuration.find("paper");
        if (paper != configuration.end() && paper->is_object()) {
            const auto width = paper->find("width");
            // Compared as a double, so 58 and 58.0 both match, while the string "58" falls through
            // to 80.
            if (width != paper->end() && width->is_number() && width->get<double>() == 58.0)
                return 58;
        }
    }
    return 80;
}

// Both widths agree with 96 pixels per inch: 58 / 25.4 * 96 = 219.2 and 80 / 25.4 * 96 = 302.4.
int receiptWidth(const Json &configuration)
{
    return receiptPaperMm(configuration) == 58 ? 219 : 302;
}

// At 8 dots per millimetre these are 48 and 72 mm, the same printable widths receiptPageGeometry
// works with.
int receiptDots(const Json &configuration)
{
    return receiptPaperMm(configuration) == 58 ? 384 : 576;
}

// The match is exact, so "AR" or "ar-EG" gives English. The rest of the class can therefore count
// on one of two values.
QString receiptLanguage(const QString &language)
{
    return language == QLatin1String("ar") ? QStringLiteral("ar") : QStringLiteral("en");
}

// Whatever comes in, the stored configuration is an object. An empty object is kept as it is and
// gives a receipt without parts.
ReceiptPaper::ReceiptPaper(Json configuration, ReceiptData data, QString language)
    : m_configuration(configuration.is_object() ? std::move(configuration) : defaultReceiptConfiguration()),
      m_data(std::move(data)), m_language(receiptLanguage(language))
{
}

// Depends on m_base, so layout has to set that before a part asks for a font.
QFont ReceiptPaper::baseFont() const
{
    QString family = QStringLiteral("Inter");
    if (const auto paper = m_configuration.find("paper"); paper != m_configuration.end() && paper->is_object()) {
        if (textOf(*paper, "font") == QLatin1String("typewriter"))
            family = QStringLiteral("Cousine");
    }
    QFont font;
    // The second family supplies the Arabic glyphs that the first one lacks.
    font.setFamilies({family, QStringLiteral("Noto Sans Arabic")});
    // Halves round up: the medium 12.5 gives 13 pixels, the small 11.25 gives 11 and the large 14
    // gives 14. The lower bound is there because Qt rejects a pixel size of zero.
    font.setPixelSize(qMax(1, int(std::lround(m_base))));
    font.setWeight(QFont::Normal);
    return font;
}

QString ReceiptPaper::word(const QString &key, std::optional<int> value) const
{
    static const QHash<QString, std::pair<QString, QString>> words{
        {QStringLiteral("number"), {QStringLiteral("Your number"), QStringLiteral("رقمك")}},
        {QStringLiteral("ahead"), {QStringLiteral("{n} ahead of you"), QStringLiteral("{n} قبلك")}},
        {QStringLiteral("wait"), {QStringLiteral("About {m} min wait"), QStringLiteral("انتظار نحو {m} دقيقة")}},
        {QStringLiteral("ref"), {QStringLiteral("Ref."), QStringLiteral("المرجع")}},
        {QStringLiteral("kiosk"), {QStringLiteral("Kiosk"), QStringLiteral("الكشك")}},
    };
    // An unknown key yields a pair of empty strings and so an empty text.
    const auto pair = words.value(key);
    QString text = m_language == QLatin1String("ar") ? pair.second : pair.first;
    // A phrase holds at most one of the two placeholders, so both can be replaced with the same
    // value: "ahead" with 3 becomes "3 ahead of you".
    if (value) {
        text.replace(QStringLiteral("{n}"), QString::number(*value));
        text.replace(QStringLiteral("{m}"), QString::number(*value));
    }
    return text;
}

// A plain string serves both languages. An object is read for the receipt's language alone, with
// no fallback to the other, and trimming makes a text of blanks count as empty.
QString ReceiptPaper::localizedText(const Json &value) const
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>()).trimmed();
    if (value.is_object()) {
        const auto it = value.find(m_language.toStdString());
        if (it != value.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>()).trimmed();
    }
    return {};
}

// Breaks the text into lines straight away, so the height is known before anything is drawn. It
// also records the text, which means the order of calls to it is the order texts() reports.
ReceiptPaper::Block ReceiptPaper::textBlock(const QString &text, QFont font, Qt::Alignment align, qreal lineHeight,
                                            qreal width, qreal x, bool leftToRight)
{
    m_texts << text;
    // Shared because a std::function must be copyable and a QTextLayout is not; copies of the
    // block draw the same finished layout.
    auto layout = std::make_shared<QTextLayout>(text, font);
    // A caller can force left to right on an Arabic receipt, as the ticket number does, so that
    // its letters and digits are not reordered.
    const bool rtl = m_rtl && !leftToRight;
    // The text layout places lines by absolute alignment only: start and end are resolved here.
    Qt::Alignment absolute = Qt::AlignHCenter;
    if (align & Qt::AlignLeading)
        absolute = rtl ? Qt::AlignRight : Qt::AlignLeft;
    else if (align & Qt::AlignTrailing)
        absolute = rtl ? Qt::AlignLeft : Qt::AlignRight;
    // Without the absolute flag Qt would mirror left and right again for right-to-left text.
    QTextOption option(absolute | Qt::AlignAbsolute);
    option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    // A long word or reference without spaces breaks inside rather than running past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    const qreal step = font.pixelSize() * lineHeight;
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // The width comes first because setting it fills the line with text; its height is not
        // known before that.
        line.setLineWidth(width);
        // Centres the line in its step: with a 13 pixel font and factor 1.44 the step is 18.72, so
        // a 16 high line sits 1.36 down.
        line.setPosition(QPointF(0, y + (step - line.height()) / 2));
        // A line taller than the step, for example from a fallback font, moves the next one down
        // by its full height.
        y += std::max(step, line.height());
    }
    layout->endLayout();
    // The layout and x are captured by value because drawing happens long after this call has
    // returned.
    return Block{y, [layout, x](QPainter &p, qreal top) {
                     p.setPen(kInk);
                     layout->draw(&p, QPointF(kPadLeft + x, top));
                 }};
}

// Lays out label and value as two equal columns, swapped for Arabic, each wrapping within its own
// share. The label goes first so that texts() lists it ahead of its value.
ReceiptPaper::Block ReceiptPaper::rowsBlock(const QList<QPair<QString, QString>> &rows, QFont font)
{
    const qreal gap = m_base * 0.75;
    // With 274 inside and a base of 12.5 the gap is 9.375 and each column 132.3 wide, so the
    // second one begins at 141.7.
    const qreal share = (m_inner - gap) / 2;
    std::vector<std::pair<qreal, std::function<void(QPainter &, qreal)>>> drawn;
    qreal height = 0;
    for (const auto &[label, value] : rows) {
        const Block l = textBlock(label, font, Qt::AlignLeading, 1.44, share, m_rtl ? m_inner - share : 0);
        const Block v = textBlock(value, font, Qt::AlignTrailing, 1.44, share, m_rtl ? 0 : m_inner - share);
        const qreal at = height;
        drawn.emplace_back(at, [l, v](QPainter &p, qreal top) {
            l.draw(p, top);
            v.draw(p, top);
        });
        // The cell that wraps to more lines sets the height of the row.
        height += std::max(l.height, v.height);
    }
    return Block{height, [drawn](QPainter &p, qreal top) {
                     for (const auto &[at, draw] : drawn)
                         draw(p, top + at);
                 }};
}

namespace {

// Blocks one under the other with `spacing` between them.
struct Column {
    // Top offset within the column, and the function that draws there.
    std::vector<std::pair<qreal, std::function<void(QPainter &, qreal)>>> items;
    qreal height = 0;
    // The spacing goes above the new item and is dropped for the first one: after an 18.72 high
    // label, an item added with 4 starts at 22.72.
    void add(qreal h, std::function<void(QPainter &, qreal)> draw, qreal spacing)
    {
        if (!items.empty())
            height += spacing;
        items.emplace_back(height, std::move(draw));
        height += h;
    }
    std::function<void(QPainter &, qreal)> drawer() const
    {
        // Copies the items so the function outlives the column, a local in build. Items added
        // after this call would not be drawn.
        return [items = items](QPainter &p, qreal top) {
            for (const auto &[at, draw] : items)
                draw(p, top + at);
        };
    }
};

// Dashes are 3 long with gaps of 3, and one that would cross the right end is cut. At 274 wide the
// last starts at 270 and fits.
void drawDashes(QPainter &p, qreal left, qreal width, qreal top)
{
    for (qreal x = 0; x < width; x += 6)
        p.fillRect(QRectF(left + x, top, std::min<qreal>(3, width - x), 1), kInk);
}

} // namespace

// Picks the block by the part's "type" and gives none when there is nothing to show, so the part
// takes no space. Drawing functions made here capture values and not the paper itself. Needs
// m_base, m_inner and m_rtl from layout.
std::optional<ReceiptPaper::Block> ReceiptPaper::build(const Json &part)
{
    const QString type = textOf(part, "type");
    const QFont base = baseFont();
    // Scales the unrounded base, so rounding happens once: 12.5 * 4.2 = 52.5 gives 53.
    const auto sized = [&](qreal factor, int weight) {
        QFont f = base;
        f.setPixelSize(qMax(1, int(std::lround(m_base * factor))));
        f.setWeight(QFont::Weight(weight));
        return f;
    };

    if (type == QLatin1String("logo")) {
        const QString url = textOf(part, "url");
        std::optional<ReceiptImage> image;
        if (!url.isEmpty()) {
            // A url whose image was not loaded drops the part; the ticket's own logo stands in
            // only for an empty url.
            if (m_data.images.contains(url))
                image = m_data.images.value(url);
        } else {
            image = m_data.logo;
        }
        // The check on the natural size also keeps the scale below from dividing by zero.
        if (!image || image->image.isNull() || image->natural.isEmpty())
            return std::nullopt;
        const QString size = textOf(part, "size");
        const QSizeF box = size == QLatin1String("small")   ? QSizeF(96, 52)
                           : size == QLatin1String("large") ? QSizeF(180, 104)
                                                            : QSizeF(130, 78);
        // Fits the logo inside the box and keeps its proportions. The 1.0 stops small logos from
        // being enlarged; a 260 x 78 logo in the 130 x 78 box gets 0.5 and is drawn 130 x 39.
        const qreal scale =
            std::min({1.0, box.width() / image->natural.width(), box.height() / image->natural.height()});
        const QSizeF drawn = image->natural * scale;
        // Greyed once during layout, so repeated painting does not redo the pixel work.
        const QImage grey = greyed(image->image);
        const qreal inner = m_inner;
        return Block{drawn.height(), [grey, drawn, inner](QPainter &p, qreal top) {
                         p.setRenderHint(QPainter::SmoothPixmapTransform);
                         p.drawImage(QRectF(kPadLeft + (inner - drawn.width()) / 2, top, drawn.width(), drawn.height()),
                                     grey);
                     }};
    }

    if (type == QLatin1String("branch")) {
        const Qt::Alignment align = alignOf(textOf(part, "align"));
        Column column;
        // Remembered because it also decides the branch's weight: the branch name is bold when no
        // company name stands above it.
        const bool company = flag(part, "companyName") && !m_data.company.isEmpty();
        if (company) {
            const Block b = textBlock(m_data.company, sized(1, 700), align, 1.44, m_inner);
            column.add(b.height, b.draw, 0);
        }
        if (flag(part, "branchName") && !m_data.branch.isEmpty()) {
            const Block b = textBlock(m_data.branch, sized(1, company ? 400 : 700), align, 1.44, m_inner);
            column.add(b.height, b.draw, 0);
        }
        if (flag(part, "branchAddress") && !m_data.address.isEmpty()) {
            const Block b = textBlock(m_data.address, sized(1, 400), align, 1.44, m_inner);
            column.add(b.height, b.draw, 0);
        }
        if (column.items.empty())
            return std::nullopt;
        return Block{column.height, column.drawer()};
    }

    if (type == QLatin1String("dateTime")) {
        QStringList texts;
        // A ticket without a valid issue time shows the moment of layout.
        const QDateTime when = m_data.issuedAt.isValid() ? m_data.issuedAt : QDateTime::currentDateTime();
        if (flag(part, "date"))
            texts << formatDate(
                when, m_language == QLatin1String("ar") ? QStringLiteral("d MMMM y") : QStringLiteral("MMM d, y"),
                m_language);
        if (flag(part, "time"))
            texts << formatDate(when, QStringLiteral("h:mm a"), m_language);
        if (texts.isEmpty())
            return std::nullopt;
        return textBlock(texts.join(QStringLiteral(" · ")), base, Qt::AlignHCenter, 1.44, m_inner);
    }

    if (type == QLatin1String("ticketNumber")) {
        const QString size = textOf(part, "size");
        // An unknown size falls to the largest factor, the one "xlarge" uses.
        const qreal factor = size == QLatin1String("medium") ? 2.4 : size == QLatin1String("large") ? 3.2 : 4.2;
        const bool boxed = flag(part, "boxed");
        // The frame's 2 plus 6 of air on either side; 274 inside leaves 258 for the text, while
        // the frame keeps the full inner width.
        const qreal boxPadX = boxed ? 6 + 2 : 0;
        const qreal width = m_inner - 2 * boxPadX;
        Column column;
        if (flag(part, "label")) {
            const Block b = textBlock(word(QStringLiteral("number")), base, Qt::AlignHCenter, 1.44, width, boxPadX);
            column.add(b.height, b.draw, 4);
        }
        QFont numberFont = sized(factor, 800);
        numberFont.setLetterSpacing(QFont::PercentageSpacing, 99);
        // The number has no switch of its own, so this part gives a block whatever its flags say.
        const Block number = textBlock(m_data.number, numberFont, Qt::AlignHCenter, 1.0, width, boxPadX, true);
        column.add(number.height, number.draw, 4);
        if (flag(part, "serviceName") && !m_data.service.isEmpty()) {
            const Block b = textBlock(m_data.service, sized(1.2, 700), Qt::AlignHCenter, 1.45, width, boxPadX);
            // The name is drawn 2 lower in a block made 2 taller, which puts 6 rather than 4
            // between it and the number.
            column.add(
                b.height + 2, [b](QPainter &p, qreal top) { b.draw(p, top + 2); }, 4);
        }
        if (flag(part, "customerType") && !m_data.customerType.isEmpty()) {
            const Block b = textBlock(m_data.customerType, base, Qt::AlignHCenter, 1.44, width, boxPadX);
            column.add(b.height, b.draw, 4);
        }
        const qreal padTop = boxed ? 2 + 8 : 0;
        const qreal padBottom = boxed ? 2 + 10 : 0;
        const qreal blockHeight = padTop + column.height + padBottom;
        const qreal inner = m_inner;
        const auto drawColumn = column.drawer();
        // 8 above, a rule, 6, the block, 6, a rule, 8 below.
        return Block{8 + 1 + 6 + blockHeight + 6 + 1 + 8, [=](QPainter &p, qreal top) {
                         drawDashes(p, kPadLeft, inner, top + 8);
                         // Has to match the first three terms of the block's height; together the
                         // terms around the block add 30.
                         const qreal blockTop = top + 8 + 1 + 6;
                         if (boxed) {
                             // Restoring keeps the frame's pen, brush and antialiasing away from
                             // the text and the blocks that follow.
                             p.save();
                             p.setRenderHint(QPainter::Antialiasing);
                             p.setPen(QPen(kInk, 2));
                             p.setBrush(Qt::NoBrush);
                             // A pen 2 wide covers 1 on both sides of its path, so insetting the
                             // path by 1 keeps the stroke within the block.
                             p.drawRoundedRect(QRectF(kPadLeft + 1, blockTop + 1, inner - 2, blockHeight - 2), 6, 6);
                             p.restore();
                         }
                         drawColumn(p, blockTop + padTop);
                         drawDashes(p, kPadLeft, inner, blockTop + blockHeight + 6);
                     }};
    }

    if (type == QLatin1String("waitEstimate")) {
        Column column;
        // Tests whether a count is present, not its value: 0 still prints "0 ahead of you".
        if (flag(part, "peopleAhead") && m_data.ahead) {
            const Block b =
                textBlock(word(QStringLiteral("ahead"), m_data.ahead), sized(1, 700), Qt::AlignHCenter, 1.44, m_inner);
            column.add(b.height, b.draw, 0);
        }
        if (flag(part, "estimatedWait") && m_data.waitMinutes) {
            const Block b =
                textBlock(word(QStringLiteral("wait"), m_data.waitMinutes), base, Qt::AlignHCenter, 1.44, m_inner);
            column.add(b.height, b.draw, 0);
        }
        if (column.items.empty())
            return std::nullopt;
        return Block{column.height, column.drawer()};
    }

    if (type == QLatin1String("qrCode")) {
        if (m_data.qrText.isEmpty())
            return std::nullopt;
        // Level H is the strongest error correction a QR code offers, at the price of more modules
        // for the same text.
        const QrModules qr = qrModules(m_data.qrText, QR_ECLEVEL_H);
        if (qr.size <= 0)
            return std::nullopt;
        const int modules = qr.size;
        const std::vector<bool> dark = qr.dark;
        const QString sizeName = textOf(part, "size");
        const qreal side = sizeName == QLatin1String("small") ? 72 : sizeName == QLatin1String("large") ? 128 : 96;
        // Leaves a white margin two modules wide on every side. With 21 modules in 96 pixels, the
        // padding is 2 * 96 / 25 = 7.68 and a module (96 - 15.36) / 21 = 3.84.
        const qreal padding = 2 * side / (modules + 4);
        const qreal module = (side - 2 * padding) / modules;
        const qreal left = (m_inner - side) / 2;
        Column column;
        column.add(
            side,
            [=](QPainter &p, qreal top) {
                p.fillRect(QRectF(kPadLeft + left, top, side, side), Qt::white);
                for (int y = 0; y < modules; ++y) {
                    for (int x = 0; x < modules; ++x) {
                        // Modules are stored row by row.
                        if (dark[std::size_t(y) * modules + x])
                            p.fillRect(QRectF(kPadLeft + left + padding + x * module, top + padding + y * module,
                                              module, module),
                                       Qt::black);
                    }
                }
            },
            0);
        // The code's content goes into texts() as well, ahead of the caption that is laid out
        // next.
        m_texts << m_data.qrText;
        // A missing caption comes back as JSON null, which localizedText turns into an empty
        // string.
        const QString caption = localizedText(part.value("caption", Json()));
        if (!caption.isEmpty()) {
            const Block b = textBlock(caption, sized(0.8, 400), Qt::AlignHCenter, 1.4, m_inner);
            column.add(b.height, b.draw, 4);
        }
        return Block{column.height, column.drawer()};
    }

    if (type == QLatin1String("instructions")) {
        Column column;
        const QString heading = localizedText(part.value("heading", Json()));
        const QString text = localizedText(part.value("text", Json()));
        if (!heading.isEmpty()) {
            const Block b = textBlock(heading, sized(1, 700), Qt::AlignHCenter, 1.44, m_inner);
            column.add(b.height, b.draw, 0);
        }
        if (!text.isEmpty()) {
            const Block b = textBlock(text, base, Qt::AlignHCenter, 1.44, m_inner);
            column.add(b.height, b.draw, 0);
        }
        if (column.items.empty())
            return std::nullopt;
        return Block{column.height, column.drawer()};
    }

    if (type == QLatin1String("ticketDetails")) {
        QList<QPair<QString, QString>> rows;
        if (flag(part, "reference") && !m_data.reference.isEmpty())
            rows.append({word(QStringLiteral("ref")), m_data.reference});
        if (flag(part, "kioskName") && !m_data.kiosk.isEmpty())
            rows.append({word(QStringLiteral("kiosk")), m_data.kiosk});
        if (rows.isEmpty())
            return std::nullopt;
        return rowsBlock(rows, sized(0.8, 400));
    }

    if (type == QLatin1String("customerAnswers")) {
        if (m_data.answers.isEmpty())
            return std::nullopt;
        // Labels and answers go in as given; a row with an empty answer still prints.
        return rowsBlock(m_data.answers, base);
    }

    if (type == QLatin1String("text")) {
        const QString text = localizedText(part.value("text", Json()));
        if (text.isEmpty())
            return std::nullopt;
        const QString size = textOf(part, "size");
        // Sizes are single letters here, unlike the words the other parts use; "M" and unknown
        // values keep the base size.
        const qreal factor = size == QLatin1String("S") ? 0.8 : size == QLatin1String("L") ? 1.2 : 1.0;
        return textBlock(text, sized(factor, flag(part, "bold") ? 700 : 400), alignOf(textOf(part, "align")), 1.44,
                         m_inner);
    }
    // A part of unknown type is left out and the rest of the receipt still prints.
    return std::nullopt;
}

// Can be run again: it clears the earlier blocks and texts first. Base size, direction and inner
// width must be set before the loop, since build and its helpers read them.
void ReceiptPaper::layout()
{
    m_blocks.clear();
    m_texts.clear();
    qreal factor = 1.0;
    if (const auto paper = m_configuration.find("paper"); paper != m_configuration.end() && paper->is_object()) {
        const QString size = textOf(*paper, "textSize");
        factor = size == QLatin1String("small") ? 0.9 : size == QLatin1String("large") ? 1.12 : 1.0;
    }
    m_base = 12.5 * factor;
    m_rtl = m_language == QLatin1String("ar");
    const qreal width = receiptWidth(m_configuration);
    m_inner = width - kPadLeft - kPadRight;
    qreal y = kPadTop;
    for (const Json &part : receiptParts(m_configuration)) {
        std::optional<Block> block = build(part);
        if (!block)
            continue;
        // A part gets 2 above and 2 below, so neighbours stand 4 apart; a part that was skipped
        // adds nothing.
        y += 2;
        m_blocks.emplace_back(y, std::move(*block));
        // The height is read from the stored block because the local one has just been moved from.
        y += m_blocks.back().second.height + 2;
    }
    // With no parts at all the height is still 14 + 18 = 32.
    m_size = QSizeF(width, y + kPadBottom);
    m_laidOut = true;
}

// Works in logical pixels and leaves scaling to the painter it is given. Before layout the size is
// empty and there are no blocks, so nothing appears.
void ReceiptPaper::paint(QPainter &painter) const
{
    painter.fillRect(QRectF(QPointF(0, 0), m_size), Qt::white);
    for (const auto &[top, block] : m_blocks)
        block.draw(painter, top);
}

// The width sets the scale and is not checked against the paper, so it should be the receiptWidth
// of the same design for the content to fill the dots.
ReceiptCapture captureReceipt(const ReceiptPaper *paper, int dots, int width)
{
    if (!paper || !paper->isLaidOut() || paper->size().isEmpty() || width <= 0 || dots <= 0)
        return {QImage(), QStringLiteral("receipt was not drawn")};
    // For 80 mm paper this is 576 / 302 = 1.907.
    const qreal ratio = qreal(dots) / width;
    // Rounding up keeps the last partial row: a height of 400 gives 762.9 and so 763 rows.
    QImage image(dots, int(std::ceil(paper->size().height() * ratio)), QImage::Format_RGB32);
    // Qt returns a null image when it cannot allocate the size asked for.
    if (image.isNull())
        return {QImage(), QStringLiteral("receipt was not drawn")};
    // A new QImage holds undefined pixels, and the paper may cover just part of the last row.
    image.fill(Qt::white);
    QPainter painter(&image);
    // Scaling the painter instead of a finished picture renders text and QR modules at the
    // printer's own resolution.
    painter.scale(ratio, ratio);
    paper->paint(painter);
    // Finishes the drawing before the image is handed out.
    painter.end();
    return {image, {}};
}

} // namespace kiosk
