// What a barcode scanner types: a plain reference, a JSON object or a web address.

#include "fuzzinput.h"
#include "kiosk/kioskscanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString scanned = QString::fromUtf8(fuzzinput::bytes(data, size));
    const QString reference = kiosk::bookingReferenceFromScan(scanned);
    (void)kiosk::scanLogLine(scanned, reference);
    return 0;
}
