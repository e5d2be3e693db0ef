#pragma once

#include <QUrl>
#include <QVariantMap>

#include "catalogue/catalogtheme.h"

namespace catalog {

// The view of the fill under a board and the properties it is made with: the plain colour, or the
// gradient from the left edge to the right one (the same in right-to-left boards).
QUrl backgroundFillComponent();
QVariantMap backgroundFillProperties(const BackgroundFill &fill);

} // namespace catalog
