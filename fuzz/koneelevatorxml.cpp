// A lift controller's XML status file, read into its tree and through the display's paths.

#include "fuzzinput.h"
#include "serverwidgets/koneelevatorconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzzinput::bytes(data, size));
    KoneElevatorConfig config;
    config.floorPath = QStringLiteral("KONE.Lift.Floor");
    config.directionPath = QStringLiteral("KONE.Lift.Dir");
    config.upValue = QStringLiteral("up");
    config.downValue = QStringLiteral("down");
    try {
        (void)readKoneElevator(text, config, QStringLiteral("the file"));
    } catch (const KoneElevatorError &) {
    }
    (void)parseKoneColor(text);
    (void)collapseKonePath(text);
    return 0;
}
