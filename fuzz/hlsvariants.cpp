// An HLS master playlist as the video-quality selection reads it.

#include <QUrl>

#include "capability/hlsvariantparser.h"
#include "fuzzinput.h"

// Parses the input as UTF-8 text and formats each variant found in both ways. The master address
// is built once and stays the same, so results depend on the input alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QUrl master(QStringLiteral("https://media.example.test/streams/42/master.m3u8"));
    const QString text = QString::fromUtf8(fuzzinput::bytes(data, size));
    for (const HlsVariant &variant : HlsVariantParser::parse(text, master)) {
        (void)variant.toJson();
        (void)variant.toString();
    }
    return 0;
}
