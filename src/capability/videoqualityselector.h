#pragma once

#include <QList>

#include "capability/hlsvariantparser.h"
#include "capability/screencapabilitytypes.h"

// Picks the HLS variant to use under the screen's quality ceiling. Only a variant's height is
// compared with the ceiling; width and area only order the candidates.
class VideoQualitySelector {
public:
    // The tallest variant each quality admits (hd720 stops at 1079, so 1080 lines need fullHd1080).
    static qint64 ceilingHeightPx(VideoQuality quality);

    // The largest variant that fits, else the smallest one; higher bandwidth first on equal area.
    // Throws std::invalid_argument for an empty list: callers check and fall back first.
    static HlsVariant selectForCeiling(const QList<HlsVariant> &variants, VideoQuality ceiling);

    // The quality class of a variant's height, for the callers' logs.
    static VideoQuality classify(const HlsVariant &variant);
};
