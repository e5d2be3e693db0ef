#include "render/serverwidgetviews.h"

ContentViewType koneElevatorViewType(WidgetContainer)
{
    return {};
}
