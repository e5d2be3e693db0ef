#include "render/serverwidgetviews.h"

ContentViewType stockViewType(WidgetContainer)
{
    return {};
}
