#pragma once

#include <QSizeF>

#include "render/contentview.h"
#include "render/widgetdispatch.h"

namespace catalog {

// The board a container shows for a "productcatalog" widget: made from the widget object and the
// generation it came with, the server's base address and the screen's size, with the container's own
// background lookup and one background builder of its own.
ContentViewType catalogueViewType(WidgetContainer container);

// The screen's logical size: the shown window's, else the primary screen's; empty when neither is.
QSizeF catalogueBoardSize();

// Offers the board to the main screen, the playlists and the schedules.
void registerCatalogueViews();

} // namespace catalog
