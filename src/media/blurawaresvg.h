#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class SvgPicture;
struct SvgNode;
struct SvgIndex;

enum class SvgFit { fill, contain };

// One slice of the document, drawn as it is or blurred.
struct SvgBlurLayer {
    enum class Kind { plain, blur };
    Kind kind = Kind::plain;
    QString svg;     // plain: the whole slice
    QString content; // blur: what is blurred, unclipped
    QString mask;    // blur: white where the blurred element's own clips and masks let it show
    double sigma = 0;
};

// The document cut into layers, in document order, each a complete document with every resource.
struct SvgBlurPlan {
    std::vector<SvgBlurLayer> layers;
    std::optional<QRectF> viewBox;

    // Nothing when the document holds no blur this can draw; `error` is set when the text itself failed.
    static std::optional<SvgBlurPlan> tryBuild(const QString &svg, QString *error = nullptr);

    static std::optional<double> blurStdDeviation(const SvgNode &filter, QString *error);
    static std::optional<QRectF> parseViewBox(const SvgNode &root);
    static QString plainSegment(const QString &svg, int from, int to);
    static QString blurContent(const QString &svg, int start, int end);
    static QString blurMask(const QString &svg, int start, int end);
    // Keeps below `node` the elements whose subtree meets the positions from .. to - 1, and every resource.
    static void prune(const SvgIndex &index, SvgNode &node, int from, int to);
};

struct SvgLoadedLayer {
    std::shared_ptr<SvgPicture> picture; // a plain slice, or a blurred slice's content
    std::shared_ptr<SvgPicture> mask;    // blurred slices only
    double sigma = 0;
};

struct SvgLoadedPlan {
    std::vector<SvgLoadedLayer> layers;
    QSizeF size;    // the picture size, both sides positive
    QRectF viewBox; // the document's, else (0, 0) to the size
};

// Draws SVG texts whose elements use Gaussian-blur filters: each blurred element is drawn apart, blurred
// here at device pixels and cut by its own clip paths and masks, so that the blur reaches past the
// renderer's filter regions. The compiled plans are shared by every view through a small cache.
class BlurAwareSvg {
public:
    // Cheap enough to ask on every build of an element.
    static bool mayNeedCompositing(const QString &svg);

    // The cached plan for the text (null: draw the text plainly). Failures stay cached too.
    static std::shared_ptr<const SvgLoadedPlan> load(const QString &svg);
    static std::shared_ptr<const SvgLoadedPlan> loadUncached(const QString &svg);

    // Composes the layers into an image of `pixels`; null and the error when a layer cannot be drawn.
    static QImage paint(const SvgLoadedPlan &plan, const QSize &pixels, SvgFit fit, QString *error = nullptr);

    static int cacheSize();
    static void clearCache();

    static constexpr int kCacheLimit = 32;
};

// Gaussian blur of a premultiplied image in place; pixels beyond its edges count as transparent.
void gaussianBlur(QImage &image, double sigmaX, double sigmaY);
