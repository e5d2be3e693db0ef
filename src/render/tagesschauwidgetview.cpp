#include "render/serverwidgetviews.h"

ContentViewType tagesschauViewType(WidgetContainer)
{
    return {};
}
