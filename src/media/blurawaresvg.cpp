#include "media/blurawaresvg.h"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "base/appfunctions.h"
#include "media/svgdocument.h"
#include "media/svgrender.h"

namespace {

const QRegularExpression &urlRef()
{
    static const QRegularExpression re(QStringLiteral(R"(url\(\s*#([^)\s]+)\s*\))"));
    return re;
}

const QRegularExpression &listSeparator()
{
    static const QRegularExpression re(QStringLiteral(R"([\s,]+)"));
    return re;
}

bool isResource(const SvgNode &node)
{
    static const QSet<QString> names{
        QStringLiteral("defs"),           QStringLiteral("mask"),           QStringLiteral("clipPath"),
        QStringLiteral("linearGradient"), QStringLiteral("radialGradient"), QStringLiteral("pattern"),
        QStringLiteral("filter"),         QStringLiteral("symbol"),         QStringLiteral("marker"),
        QStringLiteral("style"),          QStringLiteral("title"),          QStringLiteral("desc"),
        QStringLiteral("metadata")};
    return names.contains(node.localName());
}

bool insideResource(const SvgNode &node)
{
    for (const SvgNode *up = node.parent; up; up = up->parent)
        if (isResource(*up))
            return true;
    return false;
}

std::optional<double> number(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

struct IndexedDoc {
    SvgDocument document;
    std::unique_ptr<SvgIndex> index;

    static std::optional<IndexedDoc> of(const QString &text, QString *error)
    {
        auto document = SvgDocument::parse(text, error);
        if (!document)
            return std::nullopt;
        IndexedDoc doc{std::move(*document), nullptr};
        doc.index = std::make_unique<SvgIndex>(doc.document);
        return doc;
    }
};

// The layer texts come from a text that already parsed once, so a parse failure here cannot happen;
// an empty text then simply fails to render.
std::optional<IndexedDoc> reparse(const QString &text, int from, int to)
{
    auto doc = IndexedDoc::of(text, nullptr);
    if (!doc || to > int(doc->index->elements.size()) || from < 0)
        return std::nullopt;
    SvgBlurPlan::prune(*doc->index, *doc->document.root, from, to);
    return doc;
}

QString prefixOf(const QString &qualifiedName)
{
    const qsizetype colon = qualifiedName.indexOf(u':');
    return colon < 0 ? QString() : qualifiedName.left(colon + 1);
}

QHash<QString, std::shared_ptr<const SvgLoadedPlan>> &planCache()
{
    static QHash<QString, std::shared_ptr<const SvgLoadedPlan>> cache;
    return cache;
}

void fallBack(const QString &error)
{
    safePrint(QStringLiteral("BlurAwareSvg: falling back to plain SVG: ") + error, 1);
}

} // namespace

bool BlurAwareSvg::mayNeedCompositing(const QString &svg)
{
    return svg.contains(QLatin1String("feGaussianBlur")) && svg.contains(QLatin1String("filter="));
}

std::optional<double> SvgBlurPlan::blurStdDeviation(const SvgNode &filter, QString *error)
{
    std::optional<double> last;
    std::vector<const SvgNode *> pending;
    for (auto it = filter.children.rbegin(); it != filter.children.rend(); ++it)
        pending.push_back(it->get());
    while (!pending.empty()) {
        const SvgNode *node = pending.back();
        pending.pop_back();
        if (!node->isElement())
            continue;
        const QString name = node->localName();
        const QString *in = node->attribute(QStringLiteral("in"));
        const QString *in2 = node->attribute(QStringLiteral("in2"));
        if (name == QLatin1String("feOffset") || name == QLatin1String("feDropShadow") ||
            name == QLatin1String("feMorphology") || (in && *in == QLatin1String("SourceAlpha")) ||
            (in2 && *in2 == QLatin1String("SourceAlpha")))
            return std::nullopt; // a shadow or outline, not a plain blur
        if (name == QLatin1String("feGaussianBlur")) {
            const QString *attribute = node->attribute(QStringLiteral("stdDeviation"));
            const QString text = attribute ? attribute->trimmed() : QString();
            const QString first = text.split(listSeparator()).value(0);
            const auto value = number(first);
            if (!value) {
                if (error)
                    *error = QStringLiteral("invalid stdDeviation \"%1\"").arg(text);
                return std::nullopt;
            }
            last = value;
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            pending.push_back(it->get());
    }
    if (last && *last > 0)
        return last;
    return std::nullopt;
}

std::optional<QRectF> SvgBlurPlan::parseViewBox(const SvgNode &root)
{
    const QString *attribute = root.attribute(QStringLiteral("viewBox"));
    if (!attribute)
        return std::nullopt;
    const QStringList parts = attribute->trimmed().split(listSeparator());
    if (parts.size() != 4)
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        const auto value = number(parts[i]);
        if (!value)
            return std::nullopt;
        values[i] = *value;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRectF(values[0], values[1], values[2], values[3]);
}

void SvgBlurPlan::prune(const SvgIndex &index, SvgNode &node, int from, int to)
{
    std::erase_if(node.children, [&](const std::unique_ptr<SvgNode> &child) {
        if (!child->isElement() || isResource(*child))
            return false;
        if (index.endOf(child.get()) < from)
            return true;
        if (index.startOf(child.get()) < to) {
            prune(index, *child, from, to);
            return false;
        }
        return true;
    });
}

QString SvgBlurPlan::plainSegment(const QString &svg, int from, int to)
{
    const auto doc = reparse(svg, from, to);
    return doc ? doc->document.serialize() : QString();
}

QString SvgBlurPlan::blurContent(const QString &svg, int start, int end)
{
    const auto doc = reparse(svg, start, end + 1);
    if (!doc)
        return {};
    SvgNode *chosen = doc->index->at(start);
    // The blur spreads unclipped; the clips come back through the mask.
    chosen->removeAttribute(QStringLiteral("filter"));
    for (SvgNode *node = chosen; node && node->parent; node = node->parent) {
        node->removeAttribute(QStringLiteral("mask"));
        node->removeAttribute(QStringLiteral("clip-path"));
    }
    return doc->document.serialize();
}

QString SvgBlurPlan::blurMask(const QString &svg, int start, int end)
{
    const auto doc = reparse(svg, start, end + 1);
    if (!doc)
        return {};
    SvgNode *chosen = doc->index->at(start);
    for (SvgNode *node = chosen->parent; node && node->parent; node = node->parent)
        node->removeAttribute(QStringLiteral("opacity"));
    const QString prefix = prefixOf(chosen->name);
    auto group = std::make_unique<SvgNode>();
    group->name = prefix + QStringLiteral("g");
    for (const QString &key : {QStringLiteral("transform"), QStringLiteral("clip-path"), QStringLiteral("mask")})
        if (const QString *value = chosen->attribute(key))
            group->attributes.emplace_back(key, *value);
    auto rect = std::make_unique<SvgNode>();
    rect->name = prefix + QStringLiteral("rect");
    rect->attributes = {
        {QStringLiteral("x"), QStringLiteral("-100000")},    {QStringLiteral("y"), QStringLiteral("-100000")},
        {QStringLiteral("width"), QStringLiteral("200000")}, {QStringLiteral("height"), QStringLiteral("200000")},
        {QStringLiteral("fill"), QStringLiteral("#ffffff")}, {QStringLiteral("fill-opacity"), QStringLiteral("1")},
        {QStringLiteral("stroke"), QStringLiteral("none")}};
    rect->parent = group.get();
    group->children.push_back(std::move(rect));
    SvgNode *parent = chosen->parent;
    group->parent = parent;
    for (auto &child : parent->children)
        if (child.get() == chosen) {
            child = std::move(group);
            break;
        }
    return doc->document.serialize();
}

std::optional<SvgBlurPlan> SvgBlurPlan::tryBuild(const QString &svg, QString *error)
{
    const auto doc = IndexedDoc::of(svg, error);
    if (!doc)
        return std::nullopt;
    const SvgIndex &index = *doc->index;
    const int count = int(index.elements.size());

    QHash<QString, double> blurs;
    for (const SvgNode *element : index.elements) {
        if (element->localName() != QLatin1String("filter"))
            continue;
        const QString *id = element->attribute(QStringLiteral("id"));
        if (!id)
            continue;
        QString why;
        const auto deviation = blurStdDeviation(*element, &why);
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            return std::nullopt;
        }
        if (deviation)
            blurs.insert(*id, *deviation);
    }
    if (blurs.isEmpty())
        return std::nullopt;

    std::vector<std::pair<int, double>> chosen;
    int covered = -1;
    for (int i = 0; i < count; ++i) {
        const SvgNode *element = index.at(i);
        if (i <= covered || isResource(*element) || insideResource(*element))
            continue;
        const QString *filter = element->attribute(QStringLiteral("filter"));
        const auto match = urlRef().match(filter ? *filter : QString());
        if (!match.hasMatch())
            continue;
        const auto found = blurs.constFind(match.captured(1));
        if (found == blurs.constEnd())
            continue;
        chosen.emplace_back(i, *found);
        covered = index.ends[size_t(i)];
    }
    if (chosen.empty())
        return std::nullopt;

    SvgBlurPlan plan;
    int cursor = 0;
    for (const auto &[start, sigma] : chosen) {
        const int end = index.ends[size_t(start)];
        if (start > cursor)
            plan.layers.push_back({SvgBlurLayer::Kind::plain, plainSegment(svg, cursor, start), {}, {}, 0});
        plan.layers.push_back(
            {SvgBlurLayer::Kind::blur, {}, blurContent(svg, start, end), blurMask(svg, start, end), sigma});
        cursor = end + 1;
    }
    if (cursor < count)
        plan.layers.push_back({SvgBlurLayer::Kind::plain, plainSegment(svg, cursor, count), {}, {}, 0});
    plan.viewBox = parseViewBox(*doc->document.root);
    return plan;
}

std::shared_ptr<const SvgLoadedPlan> BlurAwareSvg::load(const QString &svg)
{
    auto &cache = planCache();
    const auto found = cache.constFind(svg);
    if (found != cache.constEnd())
        return *found;
    // Emptied whole, never trimmed: at most kCacheLimit texts.
    if (cache.size() >= kCacheLimit)
        cache.clear();
    auto plan = loadUncached(svg);
    cache.insert(svg, plan);
    return plan;
}

std::shared_ptr<const SvgLoadedPlan> BlurAwareSvg::loadUncached(const QString &svg)
{
    QString error;
    const auto plan = SvgBlurPlan::tryBuild(svg, &error);
    if (!plan) {
        if (!error.isEmpty())
            fallBack(error);
        return {};
    }
    auto loaded = std::make_shared<SvgLoadedPlan>();
    for (const SvgBlurLayer &layer : plan->layers) {
        SvgLoadedLayer out;
        out.picture =
            SvgPicture::compile((layer.kind == SvgBlurLayer::Kind::plain ? layer.svg : layer.content).toUtf8(), &error);
        if (out.picture && layer.kind == SvgBlurLayer::Kind::blur) {
            out.mask = SvgPicture::compile(layer.mask.toUtf8(), &error);
            out.sigma = layer.sigma;
        }
        if (!out.picture || (layer.kind == SvgBlurLayer::Kind::blur && !out.mask)) {
            fallBack(error);
            return {};
        }
        if (loaded->layers.empty())
            loaded->size = out.picture->size();
        loaded->layers.push_back(std::move(out));
    }
    if (loaded->layers.empty() || !(loaded->size.width() > 0) || !(loaded->size.height() > 0))
        return {};
    loaded->viewBox = plan->viewBox.value_or(QRectF(QPointF(0, 0), loaded->size));
    return loaded;
}

int BlurAwareSvg::cacheSize()
{
    return int(planCache().size());
}

void BlurAwareSvg::clearCache()
{
    planCache().clear();
}

namespace {

// One box pass over a line of premultiplied pixels: the mean of the window [i - left, i + right],
// counting pixels beyond the line as transparent.
void boxLine(const quint8 *src, quint8 *dst, int n, int left, int right)
{
    const int size = left + right + 1;
    quint64 sum[4] = {0, 0, 0, 0};
    for (int j = 0; j <= std::min(right, n - 1); ++j)
        for (int c = 0; c < 4; ++c)
            sum[c] += src[j * 4 + c];
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < 4; ++c)
            dst[i * 4 + c] = quint8((sum[c] + quint64(size / 2)) / quint64(size));
        const int add = i + right + 1, drop = i - left;
        if (add < n)
            for (int c = 0; c < 4; ++c)
                sum[c] += src[add * 4 + c];
        if (drop >= 0)
            for (int c = 0; c < 4; ++c)
                sum[c] -= src[drop * 4 + c];
    }
}

// Exact kernel for small deviations, where three boxes are too coarse.
void kernelLine(const quint8 *src, quint8 *dst, int n, const std::vector<double> &weights)
{
    const int radius = int(weights.size()) / 2;
    for (int i = 0; i < n; ++i) {
        double acc[4] = {0, 0, 0, 0};
        for (int k = -radius; k <= radius; ++k) {
            const int j = i + k;
            if (j < 0 || j >= n)
                continue;
            const double w = weights[size_t(k + radius)];
            for (int c = 0; c < 4; ++c)
                acc[c] += w * src[j * 4 + c];
        }
        for (int c = 0; c < 4; ++c)
            dst[i * 4 + c] = quint8(std::clamp(std::lround(acc[c]), 0L, 255L));
    }
}

void blurLine(std::vector<quint8> &line, std::vector<quint8> &scratch, int n, double sigma)
{
    if (sigma < 2.0) {
        const int radius = int(std::ceil(3 * sigma));
        std::vector<double> weights(size_t(2 * radius + 1));
        double total = 0;
        for (int k = -radius; k <= radius; ++k)
            total += weights[size_t(k + radius)] = std::exp(-(k * k) / (2 * sigma * sigma));
        for (double &w : weights)
            w /= total;
        kernelLine(line.data(), scratch.data(), n, weights);
        line.swap(scratch);
        return;
    }
    // Three box passes approximate the Gaussian within a few percent.
    const int d = int(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    if (d % 2 == 1) {
        for (int pass = 0; pass < 3; ++pass) {
            boxLine(line.data(), scratch.data(), n, d / 2, d / 2);
            line.swap(scratch);
        }
    } else {
        boxLine(line.data(), scratch.data(), n, d / 2, d / 2 - 1);
        line.swap(scratch);
        boxLine(line.data(), scratch.data(), n, d / 2 - 1, d / 2);
        line.swap(scratch);
        boxLine(line.data(), scratch.data(), n, d / 2, d / 2);
        line.swap(scratch);
    }
}

} // namespace

void gaussianBlur(QImage &image, double sigmaX, double sigmaY)
{
    if (image.isNull())
        return;
    Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
    const int width = image.width(), height = image.height();
    // Beyond a few times the image the result no longer changes visibly; bounds the box sizes.
    const double limit = 4.0 * std::max(width, height);
    sigmaX = std::min(sigmaX, limit);
    sigmaY = std::min(sigmaY, limit);
    std::vector<quint8> line, scratch;
    if (sigmaX > 0.05) {
        line.resize(size_t(width) * 4);
        scratch.resize(line.size());
        for (int y = 0; y < height; ++y) {
            quint8 *row = image.scanLine(y);
            std::copy(row, row + width * 4, line.begin());
            blurLine(line, scratch, width, sigmaX);
            std::copy(line.begin(), line.end(), row);
        }
    }
    if (sigmaY > 0.05) {
        line.assign(size_t(height) * 4, 0);
        scratch.assign(line.size(), 0);
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y)
                std::copy_n(image.constScanLine(y) + x * 4, 4, line.begin() + y * 4);
            blurLine(line, scratch, height, sigmaY);
            for (int y = 0; y < height; ++y)
                std::copy_n(line.begin() + y * 4, 4, image.scanLine(y) + x * 4);
        }
    }
}

namespace {
constexpr double kMaxAreaPixels = 48.0 * 1024 * 1024;
} // namespace

QImage BlurAwareSvg::paint(const SvgLoadedPlan &plan, const QSize &pixels, SvgFit fit, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    const double w = plan.size.width(), h = plan.size.height();
    if (pixels.isEmpty() || double(pixels.width()) * pixels.height() > kMaxAreaPixels || !(w > 0) || !(h > 0))
        return fail(QStringLiteral("unusable size"));
    double sx = pixels.width() / w, sy = pixels.height() / h, tx = 0, ty = 0;
    if (fit != SvgFit::fill) {
        sx = sy = std::min(sx, sy);
        tx = (pixels.width() - w * sx) / 2;
        ty = (pixels.height() - h * sy) / 2;
    }
    const QRectF drawn(tx, ty, w * sx, h * sy);
    const QTransform toBox(sx, 0, 0, sy, tx, ty);

    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return fail(QStringLiteral("out of memory"));
    out.fill(Qt::transparent);
    QString why;
    for (const SvgLoadedLayer &layer : plan.layers) {
        if (!layer.mask) {
            if (!layer.picture->drawInto(out, toBox, true, &why))
                return fail(why);
            continue;
        }
        const double sigmaX = w / plan.viewBox.width() * sx * layer.sigma;
        const double sigmaY = h / plan.viewBox.height() * sy * layer.sigma;
        // The blur reads this far beyond the box; a huge deviation has nothing left to show past that.
        double pad = std::min(3 * std::max(sigmaX, sigmaY) + 1, double(std::max(pixels.width(), pixels.height())) + 1);
        // Two buffers of the padded area: a bounded few hundred megabytes even for a huge box.
        const double dw = drawn.width(), dh = drawn.height();
        if ((dw + 2 * pad + 2) * (dh + 2 * pad + 2) > kMaxAreaPixels)
            pad = std::max(0.0, (std::sqrt((dw - dh) * (dw - dh) + 4 * kMaxAreaPixels) - (dw + dh)) / 4 - 1);
        const QRect area = drawn.adjusted(-pad, -pad, pad, pad).toAlignedRect();
        const QTransform toArea = toBox * QTransform::fromTranslate(-area.x(), -area.y());

        QImage content(area.size(), QImage::Format_ARGB32_Premultiplied);
        QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (content.isNull() || mask.isNull())
            return fail(QStringLiteral("out of memory"));
        content.fill(Qt::transparent);
        mask.fill(Qt::transparent);
        if (!layer.picture->drawInto(content, toArea, false, &why) || !layer.mask->drawInto(mask, toArea, true, &why))
            return fail(why);
        gaussianBlur(content, sigmaX, sigmaY);
        {
            QPainter cut(&content);
            cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            cut.drawImage(0, 0, mask);
        }
        QPainter painter(&out);
        painter.setClipRect(drawn);
        painter.drawImage(area.topLeft(), content);
    }
    return out;
}
