// A voice clip as the kiosk reads it from its assets: decoded, trimmed, and written back.

#include "fuzzinput.h"
#include "kiosk/wavaudio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzinput::bytes(data, size);
    QString error;
    if (const auto samples = kiosk::decodeWav(bytes, &error)) {
        const auto trimmed = kiosk::trimSilence(*samples);
        if (trimmed.size() > samples->size())
            __builtin_trap();
        const QByteArray again = kiosk::encodeWav(trimmed);
        if (again.size() != 44 + qsizetype(trimmed.size()) * 2)
            __builtin_trap();
    }
    return 0;
}
