// What a hub sends: the negotiate answer, and socket text split into records and read as messages.

#include "base/jsontext.h"
#include "fuzzinput.h"
#include "net/signalrprotocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text = fuzzinput::bytes(data, size);
    (void)signalr::parseNegotiateAnswer(text);

    // A small record limit lets the fuzzer reach the overflow path too.
    signalr::RecordReader reader(4096);
    // Arriving in two frames, split in the middle.
    reader.append(text.left(text.size() / 2));
    reader.append(text.mid(text.size() / 2));
    while (const auto record = reader.next()) {
        const auto message = signalr::parseRecord(*record);
        if (!message || !message->is_object())
            continue;
        // The client copies a call's arguments and a completion's result for its handlers.
        const nlohmann::ordered_json arguments = readArray(*message, "arguments");
        const auto result = message->find("result");
        if (result != message->end())
            (void)nlohmann::ordered_json(*result);
        (void)readString(*message, "target");
        (void)readString(*message, "invocationId");
        (void)textForm(arguments);
        (void)signalr::frame(*message);
    }
    return 0;
}
