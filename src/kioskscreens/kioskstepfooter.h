#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "base/jsontext.h"
#include "kiosk/kioskmetrics.h"
#include "kioskscreens/kioskctx.h"

// The footers of the kiosk's step screens: their buttons and notes.
namespace kioskscreens {

// The footer notes of steps are off only when the design says so.
bool notesOnSteps(const KioskCtx &ctx);
// The step's own footer note, else the welcome note when the welcome footer is on.
QString stepNote(const KioskCtx &ctx, const QString &step);

struct StepFooter {
    std::vector<kiosk::FooterKind> start;
    std::vector<kiosk::FooterKind> end;
};
// The buttons at the start and end of a step's footer row.
StepFooter stepFooter(const OrderedJson &step, bool bookingHidden, bool first);

// The frame's names of footer buttons ("back", "startAgain", "booking") and back.
QStringList footerNames(const std::vector<kiosk::FooterKind> &kinds);
std::optional<kiosk::FooterKind> footerKindNamed(const QString &name);

} // namespace kioskscreens
