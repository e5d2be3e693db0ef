/*
 * Renders the outer shadows of a rounded box into one picture and keeps it in a cache shared by
 * all callers. Each visible shadow is drawn as an alpha mask from roundedPath(), softened by
 * gaussianBlurAlpha(), tinted and laid over the ones before it; the box's own shape is cut out
 * last. The picture comes with the area it covers in box coordinates, because its pixel size alone
 * does not tell where or how large to draw it. The cache and the render counter have no lock, so
 * calls must not overlap between threads.
 */
#include "kioskscreens/outershadow.h"

#include <QCache>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kioskscreens {

namespace {

int g_renders = 0;

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// Whatever changes the picture has to be part of the key, the order of the shadows included. A new
// input to the drawing must be added here too, or a stale picture would be returned.
QString cacheKey(const QSizeF &size, const Radii &radii, const std::vector<kiosk::KShadow> &shadows, double scale)
{
    QString key = QStringLiteral("%1x%2@%3|%4,%5,%6,%7")
                      .arg(size.width())
                      .arg(size.height())
                      .arg(scale)
                      .arg(radii.topLeft)
                      .arg(radii.topRight)
                      .arg(radii.bottomRight)
                      .arg(radii.bottomLeft);
    for (const kiosk::KShadow &s : shadows)
        key += QStringLiteral("|%1,%2,%3,%4,%5").arg(s.x).arg(s.y).arg(s.blur).arg(s.spread).arg(s.color.rgba(), 0, 16);
    return key;
}

QCache<QString, ShadowImage> &cache()
{
    // Bytes of shadow pictures kept: plenty for every box of a few screens.
    static QCache<QString, ShadowImage> images(48 * 1024 * 1024);
    return images;
}

} // namespace

Radii Radii::grown(double by) const
{
    // A negative amount shrinks the corners and stops at zero: a radius of 10 grown by -15 gives
    // 0.
    return Radii{std::max(0.0, topLeft + by), std::max(0.0, topRight + by), std::max(0.0, bottomRight + by),
                 std::max(0.0, bottomLeft + by)};
}

QPainterPath roundedPath(const QRectF &rect, const Radii &radii)
{
    QPainterPath path;
    // The negated comparison also rejects NaN, which a plain "<= 0" would let through.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return path;
    // Half the shorter side is the most two neighbouring corners can share: a 100 by 40 box with a
    // radius of 50 gets 20.
    const double limit = std::min(rect.width(), rect.height()) / 2;
    auto r = [&](double v) { return std::clamp(finiteOr(v, 0), 0.0, limit); };
    const double tl = r(radii.topLeft), tr = r(radii.topRight), br = r(radii.bottomRight), bl = r(radii.bottomLeft);
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    path.moveTo(x + tl, y);
    path.lineTo(x + w - tr, y);
    // Arc angles count anticlockwise from three o'clock, so the sweep of -90 runs clockwise, the
    // way the outline is drawn.
    if (tr > 0)
        path.arcTo(x + w - 2 * tr, y, 2 * tr, 2 * tr, 90, -90);
    path.lineTo(x + w, y + h - br);
    if (br > 0)
        path.arcTo(x + w - 2 * br, y + h - 2 * br, 2 * br, 2 * br, 0, -90);
    path.lineTo(x + bl, y + h);
    if (bl > 0)
        path.arcTo(x, y + h - 2 * bl, 2 * bl, 2 * bl, 270, -90);
    path.lineTo(x, y + tl);
    if (tl > 0)
        path.arcTo(x, y, 2 * tl, 2 * tl, 180, -90);
    path.closeSubpath();
    return path;
}

// Blurs the rows and then the columns with the same one-dimensional kernel, which gives the
// two-dimensional Gaussian for far fewer multiplications. Other formats and a sigma near zero
// leave the image as it is.
void gaussianBlurAlpha(QImage &image, double sigma)
{
    if (image.format() != QImage::Format_Alpha8 || !(sigma > 0.01) || !std::isfinite(sigma))
        return;
    // Three sigmas hold nearly all of the curve: sigma 2 gives a radius of 6 and 13 weights.
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        kernel[size_t(i + radius)] = float(std::exp(-(double(i) * i) / (2 * sigma * sigma)));
        sum += kernel[size_t(i + radius)];
    }
    // Weights that sum to one leave an evenly filled area at its own level.
    for (float &k : kernel)
        k /= sum;
    const int w = image.width(), h = image.height();
    std::vector<float> line(size_t(std::max(w, h)));
    auto pass = [&](int count, int length, auto pixel) {
        for (int c = 0; c < count; ++c) {
            // The line is copied first because the pass writes into the pixels it reads from.
            for (int i = 0; i < length; ++i)
                line[size_t(i)] = *pixel(c, i);
            for (int i = 0; i < length; ++i) {
                float acc = 0;
                // Pixels beyond the edge count as zero, so a shape touching the edge would fade
                // there. The margin of three sigmas in outerShadowImage() keeps shadows clear of
                // it.
                const int from = std::max(-radius, -i), to = std::min(radius, length - 1 - i);
                for (int k = from; k <= to; ++k)
                    acc += kernel[size_t(k + radius)] * line[size_t(i + k)];
                *pixel(c, i) = uchar(std::clamp(int(std::lround(acc)), 0, 255));
            }
        }
    };
    pass(h, w, [&](int row, int col) { return image.scanLine(row) + col; });
    pass(w, h, [&](int col, int row) { return image.scanLine(row) + col; });
}

ShadowImage outerShadowImage(const QSizeF &size, const Radii &radii, const std::vector<kiosk::KShadow> &shadows,
                             double scale)
{
    if (shadows.empty() || !(size.width() > 0) || !(size.height() > 0) || !std::isfinite(size.width()) ||
        !std::isfinite(size.height()))
        return {};
    const QString key = cacheKey(size, radii, shadows, scale);
    if (const ShadowImage *hit = cache().object(key))
        return *hit;

    // The area every shadow reaches; a design's absurd offsets or blurs are held to a few canvas widths.
    constexpr double kReach = 4000;
    const QRectF box(QPointF(0, 0), size);
    // Starting from the box keeps the area non-empty even if no shadow reaches anywhere.
    QRectF area = box;
    for (const kiosk::KShadow &s : shadows) {
        // Sigma is half the blur: a blur of 20 gives sigma 10 and a margin of 31 on each side.
        const double sigma = std::clamp(finiteOr(s.blur, 0) / 2, 0.0, kReach);
        const double spread = std::clamp(finiteOr(s.spread, 0), -kReach, kReach);
        const QRectF reach = box.adjusted(-spread, -spread, spread, spread)
                                 .translated(std::clamp(finiteOr(s.x, 0), -kReach, kReach),
                                             std::clamp(finiteOr(s.y, 0), -kReach, kReach))
                                 .adjusted(-3 * sigma - 1, -3 * sigma - 1, 3 * sigma + 1, 3 * sigma + 1);
        if (reach.width() > 0 && reach.height() > 0)
            area = area.united(reach);
    }
    constexpr double kMaxSide = 2048;
    double pixels = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    // Caps the longer side at 2048 pixels by lowering the resolution, not the area: an area 4096
    // wide at scale 1 is drawn at 0.5.
    pixels = std::min(pixels, kMaxSide / std::max(area.width(), area.height()));
    const QSize imageSize(std::max(1, int(std::ceil(area.width() * pixels))),
                          std::max(1, int(std::ceil(area.height() * pixels))));

    QImage out(imageSize, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // The last shadow first, so that the first lies on top, as in CSS.
    for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
        const kiosk::KShadow &s = *it;
        if (s.color.alpha() == 0)
            continue;
        // The limits must match those used for the area above, or the shape could fall outside the
        // picture.
        const double spread = std::clamp(finiteOr(s.spread, 0), -kReach, kReach);
        const QRectF shape = box.adjusted(-spread, -spread, spread, spread)
                                 .translated(std::clamp(finiteOr(s.x, 0), -kReach, kReach),
                                             std::clamp(finiteOr(s.y, 0), -kReach, kReach));
        if (!(shape.width() > 0) || !(shape.height() > 0))
            continue;
        QImage mask(imageSize, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(pixels, pixels);
            p.translate(-area.topLeft());
            p.fillPath(roundedPath(shape, radii.grown(spread)), Qt::black);
        }
        // The blur is in box units and the mask in device pixels, hence the factor.
        gaussianBlurAlpha(mask, std::clamp(finiteOr(s.blur, 0) / 2, 0.0, kReach) * pixels);
        QImage tinted(imageSize, QImage::Format_ARGB32_Premultiplied);
        tinted.fill(s.color);
        {
            QPainter p(&tinted);
            // Keeps the flat colour only where the mask has alpha, in proportion to it.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(0, 0, mask);
        }
        QPainter p(&out);
        p.drawImage(0, 0, tinted);
    }
    {
        // A shadow never shows through a translucent box.
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(pixels, pixels);
        p.translate(-area.topLeft());
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.fillPath(roundedPath(box, radii), Qt::black);
    }
    ++g_renders;
    auto *entry = new ShadowImage{out, area};
    // The cost is the picture's bytes; a full 2048 by 2048 one takes a third of the cache. The
    // cache owns the entry and may delete it during insertion, so the return value is built from
    // the locals and not from the entry.
    cache().insert(key, entry, int(std::min<qsizetype>(out.sizeInBytes(), 1 << 30)));
    return ShadowImage{out, area};
}

int outerShadowRenders()
{
    return g_renders;
}

} // namespace kioskscreens
