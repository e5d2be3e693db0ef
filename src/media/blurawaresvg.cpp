/*
 * Splits an SVG into layers so that elements with a plain Gaussian blur can be blurred as pixels
 * here. SvgBlurPlan picks the outermost blurred elements and writes each layer as an SVG text of
 * its own. BlurAwareSvg::load() compiles these into pictures and caches the result by the whole
 * text, a null one included; null means there is nothing to composite or that it failed. paint()
 * stacks the layers in document order; for a blurred one it renders content and mask apart, blurs
 * the content and cuts it with the mask. The cache has no lock, so its users belong on one thread.
 */
#include "media/blurawaresvg.h"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "base/appfunctions.h"
#include "base/rendercounters.h"
#include "media/svgdocument.h"
#include "media/svgrender.h"

namespace {

const QRegularExpression &urlRef()
{
    // Captures the bare id: "url( #soft )" gives "soft".
    static const QRegularExpression re(QStringLiteral(R"(url\(\s*#([^)\s]+)\s*\))"));
    return re;
}

const QRegularExpression &listSeparator()
{
    // A run of blanks and commas is one separator, so "0 0, 100,50" splits into four parts.
    static const QRegularExpression re(QStringLiteral(R"([\s,]+)"));
    return re;
}

// Elements that draw nothing where they stand and mostly serve by reference. prune() keeps them in
// every layer, and tryBuild() never picks one as a blurred element.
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

// Looks at the ancestors and not at the node itself, so tryBuild() asks isResource() as well.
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

// A parsed text with its element index. The index points at the document's nodes, so the two are
// kept together and must not outlive each other.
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
    // The index still lists the nodes that pruning destroys here. Afterwards, look up only
    // elements inside the kept range.
    SvgBlurPlan::prune(*doc->index, *doc->document.root, from, to);
    return doc;
}

QString prefixOf(const QString &qualifiedName)
{
    // "svg:g" gives "svg:" and "g" gives an empty text. New elements take the prefix of the one
    // they replace and so land in the same namespace.
    const qsizetype colon = qualifiedName.indexOf(u':');
    return colon < 0 ? QString() : qualifiedName.left(colon + 1);
}

QHash<QString, std::shared_ptr<const SvgLoadedPlan>> &planCache()
{
    // Clearing the cache does not pull a plan away from a caller that is still painting with it,
    // because each holder shares ownership.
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
    // A plain text search that spares most work before any parsing. It may say yes to an SVG whose
    // filter turns out to be a shadow; load() then returns null.
    return svg.contains(QLatin1String("feGaussianBlur")) && svg.contains(QLatin1String("filter="));
}

// Has three outcomes: a positive deviation; nothing and no error, when the filter is no plain blur
// or blurs by zero; nothing with an error, when the number cannot be read. In the last case
// tryBuild() gives up the whole SVG.
std::optional<double> SvgBlurPlan::blurStdDeviation(const SvgNode &filter, QString *error)
{
    std::optional<double> last;
    std::vector<const SvgNode *> pending;
    // Pushed back to front so that the stack hands nodes out in document order. The order matters:
    // the last blur wins, and a shadow step met before an unreadable number ends the walk without
    // an error.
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
            // The first number is taken, so "3 3" gives 3. A missing attribute leaves an empty
            // text, which number() rejects, and so counts as invalid.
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
    // A filter that does not blur is left out, and the element using it stays in a plain layer.
    if (last && *last > 0)
        return last;
    return std::nullopt;
}

// Gives a box only for exactly four finite numbers with a positive width and height. paint()
// divides by these sizes; without a box, loadUncached() uses the size of the picture.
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

// Removes the elements that lie wholly outside the range from `from` up to but not including `to`.
// Ancestors of a kept element overlap the range and stay, so their transforms still apply. A group
// spanning 5 to 9 with a blurred child at 7 to 8 thus appears in three layers: with 6, with 7 to
// 8, and with 9.
void SvgBlurPlan::prune(const SvgIndex &index, SvgNode &node, int from, int to)
{
    std::erase_if(node.children, [&](const std::unique_ptr<SvgNode> &child) {
        // Text nodes and resources stay in every layer: a gradient or clip defined anywhere must
        // still resolve, and a style must still apply.
        if (!child->isElement() || isResource(*child))
            return false;
        if (index.endOf(child.get()) < from)
            return true;
        if (index.startOf(child.get()) < to) {
            // Changes the child's own list and not the one being filtered, so recursing from
            // inside the predicate does not disturb the iteration.
            prune(index, *child, from, to);
            return false;
        }
        return true;
    });
}

QString SvgBlurPlan::plainSegment(const QString &svg, int from, int to)
{
    // Parsed afresh for each layer, because pruning destroys nodes that the other layers need.
    const auto doc = reparse(svg, from, to);
    return doc ? doc->document.serialize() : QString();
}

QString SvgBlurPlan::blurContent(const QString &svg, int start, int end)
{
    // `end` is the last element of the subtree itself, while reparse() takes one past the last.
    const auto doc = reparse(svg, start, end + 1);
    if (!doc)
        return {};
    SvgNode *chosen = doc->index->at(start);
    // The blur spreads unclipped; the clips come back through the mask.
    chosen->removeAttribute(QStringLiteral("filter"));
    // Starts at the element and climbs, but stops below the root, which keeps its own attributes.
    for (SvgNode *node = chosen; node && node->parent; node = node->parent) {
        node->removeAttribute(QStringLiteral("mask"));
        node->removeAttribute(QStringLiteral("clip-path"));
    }
    return doc->document.serialize();
}

// Builds the counterpart to blurContent(): the same ancestors with a huge white rectangle in place
// of the blurred element. Its alpha then shows just the clips and masks that were taken off the
// content.
QString SvgBlurPlan::blurMask(const QString &svg, int start, int end)
{
    const auto doc = reparse(svg, start, end + 1);
    if (!doc)
        return {};
    SvgNode *chosen = doc->index->at(start);
    // The content picture already carries the ancestors' opacity. Kept here too it would count
    // twice: a group at 0.5 would come out at 0.25.
    for (SvgNode *node = chosen->parent; node && node->parent; node = node->parent)
        node->removeAttribute(QStringLiteral("opacity"));
    const QString prefix = prefixOf(chosen->name);
    auto group = std::make_unique<SvgNode>();
    group->name = prefix + QStringLiteral("g");
    // Clips and masks are placed in the element's own coordinates, so its transform has to come
    // along. Its opacity is left out, as the content has it.
    for (const QString &key : {QStringLiteral("transform"), QStringLiteral("clip-path"), QStringLiteral("mask")})
        if (const QString *value = chosen->attribute(key))
            group->attributes.emplace_back(key, *value);
    auto rect = std::make_unique<SvgNode>();
    rect->name = prefix + QStringLiteral("rect");
    // Runs from -100000 to 100000 on both axes to cover the drawing. Fill and stroke are spelled
    // out because a surrounding group could otherwise pass down fill "none" and leave the mask
    // empty.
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

// Works out the layers for one text. An empty result without an error means that no element uses a
// plain blur; an error means that the text or a deviation could not be read.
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
        // Without an id nothing can refer to the filter.
        const QString *id = element->attribute(QStringLiteral("id"));
        if (!id)
            continue;
        QString why;
        const auto deviation = blurStdDeviation(*element, &why);
        // One unreadable filter ends the plan, even if no element uses it.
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

    // Pairs of element index and deviation, in document order and without overlap.
    std::vector<std::pair<int, double>> chosen;
    int covered = -1;
    for (int i = 0; i < count; ++i) {
        const SvgNode *element = index.at(i);
        // `covered` is the last index of the subtree chosen before. A blurred element inside it is
        // passed over and keeps its own filter within that layer's content.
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
    // `cursor` is the first element not yet in a layer. With 8 elements and one blurred subtree at
    // 5 to 6, the layers are plain 0 to 4, blur 5 to 6 and plain 7. No plain layer is made between
    // two blurred elements that follow each other directly.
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

// Parses and compiles a text on its first use. A null result is stored too, so an SVG without a
// usable blur is not parsed again at every call while it stays in the cache.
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

// All or nothing: if one layer fails to compile, the whole plan is dropped, since a picture with a
// missing layer would be wrong without notice.
std::shared_ptr<const SvgLoadedPlan> BlurAwareSvg::loadUncached(const QString &svg)
{
    rendercounters::add(rendercounters::Counter::svgPlans);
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
        // A mask is compiled for blurred layers alone; paint() tells the two kinds apart by
        // whether it is there.
        if (out.picture && layer.kind == SvgBlurLayer::Kind::blur) {
            out.mask = SvgPicture::compile(layer.mask.toUtf8(), &error);
            out.sigma = layer.sigma;
        }
        if (!out.picture || (layer.kind == SvgBlurLayer::Kind::blur && !out.mask)) {
            fallBack(error);
            return {};
        }
        // Each layer keeps the same root element, so the size of the first stands for all.
        if (loaded->layers.empty())
            loaded->size = out.picture->size();
        loaded->layers.push_back(std::move(out));
    }
    // Written as a negated comparison so that a NaN size is refused as well; paint() divides by
    // these values.
    if (loaded->layers.empty() || !(loaded->size.width() > 0) || !(loaded->size.height() > 0))
        return {};
    // With the picture's own size as the box, the factor between user units and picture units in
    // paint() becomes 1.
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

// Box and kernel passes over premultiplied pixels, along rows or down columns of one buffer.
// `count` pixels along the pass, `lines` of them, `step` bytes between neighbours along the pass and
// `lineStep` bytes between lines. Pixels beyond the ends count as transparent.
struct Pass {
    int count, lines;
    qsizetype step, lineStep;
};

// Rows run with one running sum per channel; columns keep one per channel of a whole row, so that
// both read memory in order.
void boxPass(const quint8 *src, quint8 *dst, const Pass &p, int left, int right)
{
    const quint64 size = quint64(left) + quint64(right) + 1;
    // Division by the window size is done as a 32-bit fixed-point multiplication, rounded by
    // adding one half. For a window of 3 the factor is 1431655765, and three bytes of 255 give 255
    // again. The sum is at most 255 times the size, so the product stays below 2^40 and fits.
    const quint64 scale = (quint64(1) << 32) / size;
    const bool rows = p.step == 4;
    if (rows) {
        for (int line = 0; line < p.lines; ++line) {
            const quint8 *s = src + line * p.lineStep;
            quint8 *d = dst + line * p.lineStep;
            quint64 sum[4] = {0, 0, 0, 0};
            // The window of pixel 0 reaches `right` pixels ahead; what lies before the start adds
            // nothing. The minimum covers windows longer than the line.
            for (int j = 0; j <= std::min(right, p.count - 1); ++j)
                for (int c = 0; c < 4; ++c)
                    sum[c] += s[j * 4 + c];
            for (int i = 0; i < p.count; ++i) {
                for (int c = 0; c < 4; ++c)
                    d[i * 4 + c] = quint8(std::min<quint64>(255, (sum[c] * scale + (quint64(1) << 31)) >> 32));
                // Moves the window on by one. With left 2 and right 1, going from pixel 0 to 1
                // adds pixel 2 and drops pixel -2, which does not exist and is skipped.
                const int add = i + right + 1, drop = i - left;
                if (add < p.count)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += s[add * 4 + c];
                if (drop >= 0)
                    for (int c = 0; c < 4; ++c)
                        sum[c] -= s[drop * 4 + c];
            }
        }
        return;
    }
    // Down columns: here a "line" is one byte column of a row, and the rows are `step` apart.
    const int width = p.lines;
    // One sum per byte of a row, so all columns advance together while memory is read row by row.
    std::vector<quint64> sum(size_t(width), 0);
    for (int j = 0; j <= std::min(right, p.count - 1); ++j) {
        const quint8 *row = src + j * p.step;
        for (int x = 0; x < width; ++x)
            sum[size_t(x)] += row[x];
    }
    for (int i = 0; i < p.count; ++i) {
        quint8 *out = dst + i * p.step;
        for (int x = 0; x < width; ++x)
            out[x] = quint8(std::min<quint64>(255, (sum[size_t(x)] * scale + (quint64(1) << 31)) >> 32));
        const int add = i + right + 1, drop = i - left;
        if (add < p.count) {
            const quint8 *row = src + add * p.step;
            for (int x = 0; x < width; ++x)
                sum[size_t(x)] += row[x];
        }
        if (drop >= 0) {
            const quint8 *row = src + drop * p.step;
            for (int x = 0; x < width; ++x)
                sum[size_t(x)] -= row[x];
        }
    }
}

// Exact kernel for small deviations, where three boxes are too coarse.
void kernelPass(const quint8 *src, quint8 *dst, const Pass &p, double sigma)
{
    // Three deviations to each side hold nearly all of the weight. A deviation of 0.5 gives radius
    // 2 and 5 weights; below 2.0, where this pass is used, there are at most 13.
    const int radius = int(std::ceil(3 * sigma));
    std::vector<float> weights(size_t(2 * radius + 1));
    double total = 0;
    for (int k = -radius; k <= radius; ++k)
        total += weights[size_t(k + radius)] = float(std::exp(-(k * k) / (2 * sigma * sigma)));
    // Scaled to a sum of 1, so an even area keeps its value despite the cut-off tails.
    for (float &w : weights)
        w = float(w / total);
    const bool rows = p.step == 4;
    const int lineBytes = rows ? p.count * 4 : p.lines;
    std::vector<float> acc(static_cast<size_t>(lineBytes));
    for (int line = 0; line < (rows ? p.lines : 1); ++line) {
        for (int i = 0; i < p.count; ++i) {
            const int n = rows ? 4 : lineBytes;
            std::fill_n(acc.begin(), n, 0.0f);
            for (int k = -radius; k <= radius; ++k) {
                const int j = i + k;
                // The weight of a missing neighbour is not shared among the others, so the image
                // fades at its edges as if transparent pixels lay beyond.
                if (j < 0 || j >= p.count)
                    continue;
                const float w = weights[size_t(k + radius)];
                const quint8 *s = rows ? src + line * p.lineStep + j * 4 : src + j * p.step;
                for (int c = 0; c < n; ++c)
                    acc[size_t(c)] += w * s[c];
            }
            quint8 *d = rows ? dst + line * p.lineStep + i * 4 : dst + i * p.step;
            // Adding 0.5 before the cut to an integer rounds to the nearest value.
            for (int c = 0; c < n; ++c)
                d[c] = quint8(std::clamp(acc[size_t(c)] + 0.5f, 0.0f, 255.0f));
        }
    }
}

// Blurs `a` along the pass; `b` is scratch of the same size. The result ends in `a`.
void blurPass(std::vector<quint8> &a, std::vector<quint8> &b, const Pass &p, double sigma)
{
    if (sigma < 2.0) {
        // The pass writes into `b`; the swap exchanges the two buffers without copying, which puts
        // the result into `a`.
        kernelPass(a.data(), b.data(), p, sigma);
        a.swap(b);
        return;
    }
    // Three box passes approximate the Gaussian within a few percent.
    const int d = int(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    const int windows[3][2] = {{d / 2, d / 2}, {d / 2, d / 2}, {d / 2, d / 2}};
    // A box of even width cannot be centred on a pixel. For 6, the first reaches 3 back and 2
    // ahead, the second 2 back and 3 ahead, so their half-pixel shifts cancel; the third is 7 wide
    // and centred.
    const int even[3][2] = {{d / 2, d / 2 - 1}, {d / 2 - 1, d / 2}, {d / 2, d / 2}};
    for (const auto &w : (d % 2 == 1 ? windows : even)) {
        boxPass(a.data(), b.data(), p, w[0], w[1]);
        a.swap(b);
    }
}

void blurAtFullSize(QImage &image, double sigmaX, double sigmaY)
{
    const int width = image.width(), height = image.height();
    // Beyond a few times the image the result no longer changes visibly; bounds the box sizes.
    const double limit = 4.0 * std::max(width, height);
    sigmaX = std::min(sigmaX, limit);
    sigmaY = std::min(sigmaY, limit);
    const qsizetype rowBytes = qsizetype(width) * 4;
    std::vector<quint8> a(size_t(rowBytes) * size_t(height)), b(a.size());
    for (int y = 0; y < height; ++y)
        std::copy_n(image.constScanLine(y), rowBytes, a.begin() + y * rowBytes);
    // At 0.05 a direct neighbour would weigh about exp(-200), so the pass would change nothing.
    if (sigmaX > 0.05)
        blurPass(a, b, Pass{width, height, 4, rowBytes}, sigmaX);
    if (sigmaY > 0.05)
        blurPass(a, b, Pass{height, int(rowBytes), rowBytes, 1}, sigmaY);
    for (int y = 0; y < height; ++y)
        std::copy_n(a.begin() + y * rowBytes, rowBytes, image.scanLine(y));
}

} // namespace

// Blurs in place. The pixels have to be premultiplied: averaging plain colours would let the
// hidden colour of transparent pixels bleed into the edges.
void gaussianBlur(QImage &image, double sigmaX, double sigmaY)
{
    if (image.isNull())
        return;
    rendercounters::add(rendercounters::Counter::blurs);
    Q_ASSERT(image.format() == QImage::Format_ARGB32_Premultiplied);
    const int width = image.width(), height = image.height();
    // A wide blur loses nothing to a smaller copy: blur that, and scale it back smoothly.
    const int factor = std::clamp(int(std::min(sigmaX, sigmaY) / 3), 1, 16);
    // Starts to matter at a deviation of 6. With 12 on both axes the factor is 4, and an image of
    // 400 by 300 is blurred at 100 by 75 with a deviation of 3. Each side of the copy must be able
    // to keep about 4 pixels.
    if (factor >= 2 && width / factor >= 4 && height / factor >= 4) {
        QImage small = image
                           .scaled((width + factor - 1) / factor, (height + factor - 1) / factor, Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Uses the real size ratio and not 1/factor, because the size of the copy was rounded up:
        // 401 pixels become 101.
        blurAtFullSize(small, sigmaX * small.width() / width, sigmaY * small.height() / height);
        image = small.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return;
    }
    blurAtFullSize(image, sigmaX, sigmaY);
}

namespace {
// At 4 bytes a pixel this is 192 MiB for one buffer.
constexpr double kMaxAreaPixels = 48.0 * 1024 * 1024;
} // namespace

// Renders a loaded plan into a new transparent image of the wanted size. On failure it returns a
// null image and puts the reason into `error` if given.
QImage BlurAwareSvg::paint(const SvgLoadedPlan &plan, const QSize &pixels, SvgFit fit, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return QImage();
    };
    const double w = plan.size.width(), h = plan.size.height();
    // The product is taken in double, as two large int sides could overflow.
    if (pixels.isEmpty() || double(pixels.width()) * pixels.height() > kMaxAreaPixels || !(w > 0) || !(h > 0))
        return fail(QStringLiteral("unusable size"));
    double sx = pixels.width() / w, sy = pixels.height() / h, tx = 0, ty = 0;
    if (fit != SvgFit::fill) {
        // Keeps the proportions and centres the picture: 100 by 50 in a box of 200 by 200 is
        // scaled by 2 and starts 50 pixels down.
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
        // A plain layer is drawn straight over what is already there, so the stacking order
        // follows the document.
        if (!layer.mask) {
            if (!layer.picture->drawInto(out, toBox, true, &why))
                return fail(why);
            continue;
        }
        // Turns the deviation from user units into pixels. A picture 200 wide with a viewBox 100
        // wide, drawn at scale 2, makes 5 into 200 / 100 * 2 * 5 = 20.
        const double sigmaX = w / plan.viewBox.width() * sx * layer.sigma;
        const double sigmaY = h / plan.viewBox.height() * sy * layer.sigma;
        // The blur reads this far beyond the box; a huge deviation has nothing left to show past that.
        double pad = std::min(3 * std::max(sigmaX, sigmaY) + 1, double(std::max(pixels.width(), pixels.height())) + 1);
        // Two buffers of the padded area: a bounded few hundred megabytes even for a huge box.
        const double dw = drawn.width(), dh = drawn.height();
        // Solves (dw + 2 pad + 2) * (dh + 2 pad + 2) = kMaxAreaPixels for pad, so the buffers stay
        // near the limit. For 7680 by 4320 pixels the pad is cut to about 644; a negative solution
        // becomes 0.
        if ((dw + 2 * pad + 2) * (dh + 2 * pad + 2) > kMaxAreaPixels)
            pad = std::max(0.0, (std::sqrt((dw - dh) * (dw - dh) + 4 * kMaxAreaPixels) - (dw + dh)) / 4 - 1);
        // Given in pixels of the output, so its corner is usually negative; drawing at topLeft()
        // later puts the result back in place.
        const QRect area = drawn.adjusted(-pad, -pad, pad, pad).toAlignedRect();
        // In Qt the left transform applies first: picture to output, then output to the padded
        // buffer.
        const QTransform toArea = toBox * QTransform::fromTranslate(-area.x(), -area.y());

        QImage content(area.size(), QImage::Format_ARGB32_Premultiplied);
        QImage mask(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (content.isNull() || mask.isNull())
            return fail(QStringLiteral("out of memory"));
        content.fill(Qt::transparent);
        mask.fill(Qt::transparent);
        if (!layer.picture->drawInto(content, toArea, false, &why) || !layer.mask->drawInto(mask, toArea, true, &why))
            return fail(why);
        // The blur comes before the cut. The other way round the clip edges would be blurred along
        // with the content.
        gaussianBlur(content, sigmaX, sigmaY);
        {
            // DestinationIn multiplies the content by the alpha of the mask. The inner block ends
            // this painter before the content is used as a source below.
            QPainter cut(&content);
            cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            cut.drawImage(0, 0, mask);
        }
        QPainter painter(&out);
        // Cuts off what the blur spread beyond the picture's own rectangle, which matters when the
        // picture does not fill the box.
        painter.setClipRect(drawn);
        painter.drawImage(area.topLeft(), content);
    }
    return out;
}
