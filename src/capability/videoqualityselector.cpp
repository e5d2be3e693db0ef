/*
 * Maps a quality class to a height limit in pixels, then uses the limits in two directions: to
 * choose one variant from a list and to name the class of a variant. selectForCeiling copies the
 * variants that fit, sorts them and returns the first; when none fits it sorts a copy of the whole
 * list the other way round. The caller's list keeps its order. Each limit lookup also writes a log
 * line, so a classify call can log up to twice.
 */
#include "capability/videoqualityselector.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "base/appfunctions.h"

namespace {

// Saturates instead of overflowing on absurd RESOLUTION values from a playlist.
qint64 area(const HlsVariant &v)
{
    qint64 out = 0;
    // The builtin reports whether the exact product fits qint64, so an oversized variant sorts as
    // largest instead of wrapping round.
    if (__builtin_mul_overflow(v.width, v.height, &out))
        return std::numeric_limits<qint64>::max();
    return out;
}

} // namespace

qint64 VideoQualitySelector::ceilingHeightPx(VideoQuality quality)
{
    qint64 px = 719;
    switch (quality) {
    case VideoQuality::low:
        px = 719;
        break;
    case VideoQuality::hd720:
        px = 1079;
        break;
    case VideoQuality::fullHd1080:
        px = 1080;
        break;
    case VideoQuality::full4K:
        px = 2160;
        break;
    }
    safePrint(QStringLiteral("⚠️ VideoQualitySelector: %1 quality ceiling is %2px").arg(enumName(quality)).arg(px),
              3);
    return px;
}

HlsVariant VideoQualitySelector::selectForCeiling(const QList<HlsVariant> &variants, VideoQuality ceiling)
{
    if (variants.isEmpty())
        throw std::invalid_argument("selectForCeiling requires a non-empty variant list");

    const qint64 ceilingPx = ceilingHeightPx(ceiling);
    QList<HlsVariant> fitting;
    for (const HlsVariant &v : variants) {
        if (v.height <= ceilingPx)
            fitting.append(v);
    }

    if (!fitting.isEmpty()) {
        // Variants equal in area and bandwidth keep their list order because the sort is stable.
        // Under hd720 (1079), 1280x720 beats 854x480, and 1920x1080 was already filtered out.
        std::stable_sort(fitting.begin(), fitting.end(), [](const HlsVariant &a, const HlsVariant &b) {
            if (area(a) != area(b))
                return area(a) > area(b);
            return a.bandwidth > b.bandwidth;
        });
        return fitting.first();
    }

    QList<HlsVariant> all = variants;
    std::stable_sort(all.begin(), all.end(), [](const HlsVariant &a, const HlsVariant &b) {
        if (area(a) != area(b))
            return area(a) < area(b);
        return a.bandwidth > b.bandwidth;
    });
    return all.first();
}

VideoQuality VideoQualitySelector::classify(const HlsVariant &variant)
{
    // Limits serve as lower bounds here: 2160 and up is full4K, 1080 to 2159 fullHd1080, 720 to
    // 1079 hd720.
    if (variant.height >= ceilingHeightPx(VideoQuality::full4K))
        return VideoQuality::full4K;
    if (variant.height >= ceilingHeightPx(VideoQuality::fullHd1080))
        return VideoQuality::fullHd1080;
    if (variant.height < 720)
        return VideoQuality::low;
    return VideoQuality::hd720;
}
