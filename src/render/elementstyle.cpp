#include "render/elementstyle.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/jsontext.h"

namespace {

// A number is taken as it is; any other value is read from its text ("2px" does not read).
double numberOr(const nlohmann::ordered_json &data, const char *key, double fallback)
{
    const auto it = data.find(key);
    if (it == data.end())
        return fallback;
    double value = fallback;
    if (it->is_number()) {
        value = it->get<double>();
    } else {
        bool ok = false;
        value = textForm(*it).toDouble(&ok);
        if (!ok)
            return fallback;
    }
    // "nan" and "inf" read as numbers but no box can be drawn with them.
    return std::isfinite(value) ? value : fallback;
}

QString textOf(const nlohmann::ordered_json &value)
{
    return value.is_null() ? QString() : textForm(value);
}

// The three box widths whose repeated box blur comes close to a Gaussian of `sigma`.
std::array<int, 3> boxesForGauss(double sigma)
{
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = std::round((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4 * lower - 4));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i)
        sizes[i] = i < m ? lower : upper;
    return sizes;
}

// One box pass along rows (or columns), treating everything outside the image as transparent.
void boxPass(std::vector<float> &from, std::vector<float> &to, int width, int height, int radius, bool rows)
{
    const int length = rows ? width : height, lines = rows ? height : width;
    const int step = rows ? 1 : width;
    const float scale = 1.0f / float(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        const int base = rows ? line * width : line;
        float sum = 0;
        for (int i = 0; i <= std::min(radius, length - 1); ++i)
            sum += from[base + i * step];
        for (int i = 0; i < length; ++i) {
            to[base + i * step] = sum * scale;
            const int add = i + radius + 1, drop = i - radius;
            if (add < length)
                sum += from[base + add * step];
            if (drop >= 0)
                sum -= from[base + drop * step];
        }
    }
}

void gaussianBlur(QImage &mask, double sigma)
{
    const int width = mask.width(), height = mask.height();
    std::vector<float> a(size_t(width) * size_t(height)), b(a.size());
    for (int y = 0; y < height; ++y) {
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            a[size_t(y) * width + x] = line[x];
    }
    for (const int box : boxesForGauss(sigma)) {
        const int radius = (box - 1) / 2;
        boxPass(a, b, width, height, radius, true);
        boxPass(b, a, width, height, radius, false);
    }
    for (int y = 0; y < height; ++y) {
        uchar *line = mask.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = uchar(std::clamp(std::lround(a[size_t(y) * width + x]), 0L, 255L));
    }
}

QPainterPath roundedBox(const QRectF &rect, double radius)
{
    QPainterPath path;
    if (rect.width() <= 0 || rect.height() <= 0)
        return path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

} // namespace

bool CssShadow::operator==(const CssShadow &other) const
{
    return offsetX == other.offsetX && offsetY == other.offsetY && blur == other.blur && spread == other.spread &&
           color == other.color;
}

ElementStyle ElementStyle::of(const nlohmann::ordered_json &elementData, QColor background, QColor borderColor,
                              bool cssShadow, double scale)
{
    static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
    const nlohmann::ordered_json &data = elementData.is_object() ? elementData : empty;
    const auto value = [&data](const char *key) {
        const auto it = data.find(key);
        return it == data.end() ? nlohmann::ordered_json() : *it;
    };

    ElementStyle style;
    style.scale = scale;
    const bool noBorder = data.contains("borderStyle") && textForm(data["borderStyle"]) == u"none";
    style.borderWidth = noBorder ? 0.0 : numberOr(data, "borderWidth", 0) * scale;
    style.opacity = std::clamp(numberOr(data, "opacity", 100) / 100.0, 0.0, 1.0);
    style.background = parseCssColor(value("backgroundColor"), background);
    if (style.borderWidth > 0)
        style.border = parseCssColor(value("borderColor"), borderColor);
    else
        style.borderWidth = 0;
    style.radius = numberOr(data, "borderRadius", 0) * scale;
    if (!cssShadow) {
        const auto shadowText = value("boxShadow");
        if (auto shadow = parseBoxShadow(textOf(shadowText)); shadow && !shadowText.is_null()) {
            shadow->offset *= scale;
            shadow->blurRadius *= scale;
            shadow->spreadRadius *= scale;
            style.boxShadow = shadow;
        }
    } else {
        style.cssShadow = parseCssShadow(value("boxShadow"));
    }
    return style;
}

QColor parseCssColor(const nlohmann::ordered_json &value, QColor fallback)
{
    const QString text = textOf(value).trimmed();
    if (text.isEmpty() || text == u"none")
        return fallback;
    return parseCssColorValue(text).value_or(fallback);
}

std::optional<CssShadow> parseCssShadow(const nlohmann::ordered_json &value)
{
    const QString text = textOf(value).trimmed();
    if (text.isEmpty() || text.toLower() == u"none")
        return std::nullopt;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QList<double> lengths;
    QString colorWord;
    for (const QString &word : text.split(blanks, Qt::SkipEmptyParts)) {
        bool number = false;
        word.toDouble(&number);
        if (word.endsWith(QStringLiteral("px")) || number) {
            bool ok = false;
            const double length = QString(word).remove(QStringLiteral("px")).toDouble(&ok);
            lengths << (ok ? length : 0.0);
        } else if (colorWord.isEmpty()) {
            colorWord = word;
        }
    }
    CssShadow shadow;
    shadow.offsetX = lengths.value(0, 0);
    shadow.offsetY = lengths.value(1, 0);
    shadow.blur = lengths.value(2, 0);
    shadow.spread = lengths.value(3, 0);
    shadow.color = parseCssColor(
        nlohmann::ordered_json((colorWord.isEmpty() ? QStringLiteral("#000000") : colorWord).toStdString()),
        QColor(Qt::black));
    return shadow;
}

void paintCssOuterShadow(QPainter &painter, const QSizeF &box, const CssShadow &shadow, double scale, double radius)
{
    if (shadow.color.alpha() == 0)
        return;
    const double w = box.width(), h = box.height();
    const double dx = shadow.offsetX * scale, dy = shadow.offsetY * scale;
    const double spread = shadow.spread * scale, sigma = shadow.blur * scale / 2;
    if (!std::isfinite(dx + dy + spread + sigma + w + h + radius) || sigma < 0)
        return;
    const double margin = std::abs(dx) + std::abs(dy) + std::abs(spread) + 3 * sigma + 2;
    const QRectF area(-margin, -margin, w + 2 * margin, h + 2 * margin);

    // The shadow is drawn into a mask at the device's resolution (capped, so that a huge blur in a
    // design cannot ask for a huge image), blurred, and then the element's own box is cut out of it.
    const QTransform &world = painter.worldTransform();
    double pixels = std::sqrt(std::abs(world.determinant()));
    if (!(pixels > 0))
        pixels = 1;
    constexpr double kMaxSide = 2048;
    pixels = std::min(pixels, kMaxSide / std::max(area.width(), area.height()));
    const QSize size(std::max(1, int(std::ceil(area.width() * pixels))),
                     std::max(1, int(std::ceil(area.height() * pixels))));

    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    const QPainterPath element = roundedBox(QRectF(0, 0, w, h), radius);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(pixels, pixels);
        p.translate(margin, margin);
        const QRectF shape = QRectF(dx, dy, w, h).adjusted(-spread, -spread, spread, spread);
        p.fillPath(roundedBox(shape, radius > 0 ? std::max(0.0, radius + spread) : 0), Qt::black);
    }
    if (sigma * pixels > 0.01)
        gaussianBlur(mask, sigma * pixels);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(pixels, pixels);
        p.translate(margin, margin);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.fillPath(element, Qt::black);
    }
    QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(shadow.color);
    {
        QPainter p(&tinted);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, tinted);
    painter.restore();
}
