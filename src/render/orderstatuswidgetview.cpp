#include "render/serverwidgetviews.h"

ContentViewType orderStatusViewType(WidgetContainer)
{
    return {};
}
