#pragma once

#include <QString>

#include <optional>

#include "kiosk/kioskapi.h"

namespace kiosk {

// The one sentence a visitor sees when a ticket or a booking check-in fails, in English or Arabic
// (English for every other language); the server's code decides before its code text.
QString ticketErrorMessage(const KioskError &error, const QString &language, bool checkIn);

// The branch named in a message such as "... for the Riverside branch", or none.
std::optional<QString> branchNameIn(const QString &message);

} // namespace kiosk
