#pragma once

#include <QColor>

#include "catalogue/catalogmarks.h"

class QObject;

// Hands a badge's or chip's decided numbers to its view (CatalogBadge, CatalogChip).
namespace catalog {

QColor toColor(Argb color);
void applyBadge(QObject *view, const BadgeSpec &badge);
void applyChip(QObject *view, const ChipSpec &chip, bool rtl);

} // namespace catalog
