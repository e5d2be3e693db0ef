#include "render/serverwidgetviews.h"

ContentViewType newsViewType(WidgetContainer)
{
    return {};
}
