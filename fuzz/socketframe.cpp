// A text frame of the command socket: logged with its secrets masked, then decoded.

#include "base/jsontext.h"
#include "base/redaction.h"
#include "fuzzinput.h"
#include "serverlink/socketframe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(fuzzinput::bytes(data, size));
    (void)redaction::redactJsonText(text);
    const SocketFrame frame = decodeSocketFrame(text);
    if (frame.status == SocketFrame::Status::Ok) {
        const nlohmann::ordered_json data = readObject(frame.message, "data");
        (void)textForm(data);
        (void)readString(data, "Location").split(QLatin1Char(','));
        (void)readString(frame.message, "ScreenId");
    }
    return 0;
}
