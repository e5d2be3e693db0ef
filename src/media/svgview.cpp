/*
 * Turns the SVG text, fit and size of a Qt Quick item into a texture, with the pixels drawn on the
 * thread pool. Setters, resizes and window changes just call polish(), so several changes before a
 * frame end in one updatePolish(), which asks compose() for a drawing. The drawing comes from a
 * cache that the views share, or is started; show() takes the finished image and schedules
 * updatePaintNode(), which uploads it. The cache has no lock and therefore belongs to the GUI
 * thread.
 */
#include "media/svgview.h"

#include <QHash>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QtConcurrent>

#include <cmath>
#include <memory>

#include "base/appfunctions.h"
#include "base/rendercounters.h"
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

// A screen's worth of pictures at most; emptied whole like the plan cache. Entries may be pending.
constexpr int kImageCacheLimit = 8;

QHash<ImageKey, QFuture<SvgComposedImage>> &imageCache()
{
    static QHash<ImageKey, QFuture<SvgComposedImage>> cache;
    return cache;
}

// Runs on a pool thread with its own copies and touches no view. A first attempt may leave its
// text in `error` although the second succeeds, so a null image marks failure, not the error.
SvgComposedImage draw(const QString &svg, const QSize &pixels, bool fill,
                      const std::shared_ptr<const SvgLoadedPlan> &plan)
{
    rendercounters::add(rendercounters::Counter::svgDraws);
    SvgComposedImage result;
    if (plan) {
        result.image = BlurAwareSvg::paint(*plan, pixels, fill ? SvgFit::fill : SvgFit::contain, &result.error);
        if (!result.image.isNull())
            return result;
        safePrint(QStringLiteral("BlurAwareSvg: falling back to plain SVG: ") + result.error, 1);
    }
    result.image = renderSvgImage(svg.toUtf8(), pixels, fill, &result.error);
    if (result.image.isNull())
        safePrint(QStringLiteral("SVG render failed: ") + result.error, 1);
    return result;
}

} // namespace

SvgView::SvgView(QQuickItem *parent) : QQuickItem(parent)
{
    // Without this flag the scene graph does not call updatePaintNode().
    setFlag(ItemHasContents, true);
    connect(&m_watcher, &QFutureWatcher<SvgComposedImage>::finished, this, [this] {
        // A drawing for what is no longer wanted was replaced by setFuture and never lands here; the
        // empty future that stands for "none" has no result.
        const QFuture<SvgComposedImage> done = m_watcher.future();
        if (done.isValid() && done.resultCount() > 0)
            show(done.result());
    });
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

QFuture<SvgComposedImage> SvgView::compose(const QString &svg, const QSize &pixels, bool fill)
{
    auto &cache = imageCache();
    const ImageKey key{svg, pixels, fill};
    const auto found = cache.constFind(key);
    // The entry may still be running; a second view then shares that job instead of starting
    // another.
    if (found != cache.constEnd())
        return *found;
    // The ninth distinct key empties the cache first. Watchers hold their own future, so drawings
    // under way still reach their views.
    if (cache.size() >= kImageCacheLimit)
        cache.clear();
    // The plan is built here (its cache belongs to this thread); the pixels are drawn on the pool.
    std::shared_ptr<const SvgLoadedPlan> plan;
    if (BlurAwareSvg::mayNeedCompositing(svg))
        plan = BlurAwareSvg::load(svg);
    auto future = QtConcurrent::run([svg, pixels, fill, plan] { return draw(svg, pixels, fill, plan); });
    cache.insert(key, future);
    return future;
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

// A 100 x 50 item at ratio 1.25 gives 125 x 63, since 62.5 rounds away from zero. Non-finite or
// oversized sides give an invalid size, which updatePolish() treats as nothing to draw.
QSize SvgView::devicePixels() const
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    if (!std::isfinite(width() * ratio) || !std::isfinite(height() * ratio) || width() * ratio > 16384 ||
        height() * ratio > 16384)
        return {};
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

void SvgView::setReady(bool ready)
{
    if (ready == m_ready)
        return;
    m_ready = ready;
    emit readyChanged();
}

void SvgView::setFailed(bool failed)
{
    if (failed == m_failed)
        return;
    m_failed = failed;
    emit failedChanged();
}

void SvgView::show(const SvgComposedImage &composed)
{
    m_image = composed.image;
    m_imageChanged = true;
    // `failed` is settled before `ready`, so a readyChanged handler already reads the right value.
    setFailed(m_image.isNull());
    setReady(true);
    update();
}

void SvgView::updatePolish()
{
    const QSize pixels = devicePixels();
    const bool fill = m_fit == QLatin1String("fill");
    // m_wantedOnce lets the first pass through even when all values equal the defaults; otherwise
    // such a view would not become ready.
    if (m_wantedOnce && pixels == m_wantedPixels && fill == m_wantedFill && m_svg == m_wantedSvg)
        return;
    const bool newText = !m_wantedOnce || m_svg != m_wantedSvg;
    m_wantedOnce = true;
    m_wantedSvg = m_svg;
    m_wantedPixels = pixels;
    m_wantedFill = fill;
    if (m_svg.isEmpty() || pixels.isEmpty()) {
        // Dropping the old future keeps a drawing still under way from appearing later.
        m_watcher.setFuture(QFuture<SvgComposedImage>());
        m_image = QImage();
        m_imageChanged = true;
        setFailed(false);
        setReady(true); // nothing to wait for
        update();
        return;
    }
    if (newText) {
        // A new text shows an empty box until its picture is drawn; a new size keeps the old one meanwhile.
        m_image = QImage();
        m_imageChanged = true;
        setReady(false);
        update();
    }
    const QFuture<SvgComposedImage> future = compose(m_svg, pixels, fill);
    if (future.isFinished()) {
        m_watcher.setFuture(QFuture<SvgComposedImage>());
        show(future.result());
    } else {
        m_watcher.setFuture(future);
    }
}

// Runs while the scene graph synchronises with the GUI thread blocked, so it reads the members
// without a lock.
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
        // A fresh node has no texture, so the image is uploaded even if it did not change.
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        rendercounters::add(rendercounters::Counter::pictureUploads);
        node->setTexture(window()->createTextureFromImage(m_image, QQuickWindow::TextureHasAlphaChannel));
        m_imageChanged = false;
    }
    // Set on each pass: while a new size is being drawn, the old picture is stretched to the new
    // box.
    node->setRect(QRectF(0, 0, width(), height()));
    node->setFiltering(QSGTexture::Linear);
    return node;
}
