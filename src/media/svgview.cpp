#include "media/svgview.h"

#include <QHash>
#include <QQuickWindow>
#include <QSGImageNode>

#include <cmath>

#include "base/appfunctions.h"
#include "media/blurawaresvg.h"
#include "media/svgrender.h"

namespace {

struct ImageKey {
    QString svg;
    QSize pixels;
    bool fill = false;
    bool operator==(const ImageKey &other) const = default;
};

size_t qHash(const ImageKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.svg, key.pixels.width(), key.pixels.height(), key.fill);
}

struct ComposedImage {
    QImage image;
    QString error;
};

// A screen's worth of images at most; emptied whole like the plan cache.
constexpr int kImageCacheLimit = 8;

QHash<ImageKey, ComposedImage> &imageCache()
{
    static QHash<ImageKey, ComposedImage> cache;
    return cache;
}

ComposedImage compose(const QString &svg, const QSize &pixels, bool fill)
{
    ComposedImage result;
    if (BlurAwareSvg::mayNeedCompositing(svg)) {
        if (const auto plan = BlurAwareSvg::load(svg)) {
            result.image = BlurAwareSvg::paint(*plan, pixels, fill ? SvgFit::fill : SvgFit::contain, &result.error);
            if (!result.image.isNull())
                return result;
            safePrint(QStringLiteral("BlurAwareSvg: falling back to plain SVG: ") + result.error, 1);
        }
    }
    result.image = renderSvgImage(svg.toUtf8(), pixels, fill, &result.error);
    if (result.image.isNull())
        safePrint(QStringLiteral("SVG render failed: ") + result.error, 1);
    return result;
}

} // namespace

SvgView::SvgView(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void SvgView::setSvg(const QString &svg)
{
    if (svg == m_svg)
        return;
    m_svg = svg;
    emit svgChanged();
    polish();
}

void SvgView::setFit(const QString &fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    emit fitChanged();
    polish();
}

QImage SvgView::composeImage(const QString &svg, const QSize &pixels, bool fill, QString *error)
{
    auto &cache = imageCache();
    const ImageKey key{svg, pixels, fill};
    auto found = cache.constFind(key);
    if (found == cache.constEnd()) {
        if (cache.size() >= kImageCacheLimit)
            cache.clear();
        found = cache.insert(key, compose(svg, pixels, fill));
    }
    if (error)
        *error = found->error;
    return found->image;
}

void SvgView::clearImageCache()
{
    imageCache().clear();
}

void SvgView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

void SvgView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        polish();
}

QSize SvgView::devicePixels() const
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    if (!std::isfinite(width() * ratio) || !std::isfinite(height() * ratio) || width() * ratio > 16384 ||
        height() * ratio > 16384)
        return {};
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

void SvgView::setFailed(bool failed)
{
    if (failed == m_failed)
        return;
    m_failed = failed;
    emit failedChanged();
}

void SvgView::updatePolish()
{
    const QSize pixels = devicePixels();
    const bool fill = m_fit == QLatin1String("fill");
    if (m_drawnOnce && pixels == m_drawnPixels && fill == m_drawnFill && m_svg == m_drawnSvg)
        return;
    m_drawnOnce = true;
    m_drawnSvg = m_svg;
    m_drawnPixels = pixels;
    m_drawnFill = fill;
    if (m_svg.isEmpty() || pixels.isEmpty()) {
        m_image = QImage();
        setFailed(false);
    } else {
        m_image = composeImage(m_svg, pixels, fill);
        setFailed(m_image.isNull());
    }
    m_imageChanged = true;
    update();
}

QSGNode *SvgView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    if (m_image.isNull()) {
        delete node;
        m_imageChanged = false;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        node->setTexture(window()->createTextureFromImage(m_image, QQuickWindow::TextureHasAlphaChannel));
        m_imageChanged = false;
    }
    node->setRect(QRectF(0, 0, width(), height()));
    node->setFiltering(QSGTexture::Linear);
    return node;
}
