#pragma once

#include <QColor>

#include "catalogue/catalogmarks.h"

class QObject;

// Hands a badge's, chip's or thumbnail's decided numbers to its view (CatalogBadge, CatalogChip,
// CatalogPhoto).
namespace catalog {

QColor toColor(Argb color);
void applyBadge(QObject *view, const BadgeSpec &badge);
void applyChip(QObject *view, const ChipSpec &chip, bool rtl);
void applyThumbnail(QObject *view, const ThumbnailSpec &thumbnail);

} // namespace catalog
