#include "render/serverwidgetviews.h"

ContentViewType weatherViewType(WidgetContainer)
{
    return {};
}
