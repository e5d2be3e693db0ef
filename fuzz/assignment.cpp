// The screen's assignment: the server's reply as the fetch reads it, and the same text as the
// offline copy that the next start reads back from the preferences.

#include "base/jsontext.h"
#include "base/redaction.h"
#include "fuzzinput.h"
#include "serverlink/assignmentreply.h"

namespace {

void readAssignment(const nlohmann::ordered_json &envelope)
{
    const auto body = assignmentBodyOf(envelope);
    if (!body)
        return;
    const AssignmentFields fields = assignmentFieldsOf(*body);
    const nlohmann::ordered_json &object = fields.assignedObject;
    // What the main screen then reads from the assigned object and writes to its logs.
    (void)textForm(object);
    (void)readString(object, "filePath");
    (void)readString(object, "publishedRefId");
    (void)readBool(object, "isPublished");
    (void)readInt64(object, "refreshIntervalSeconds", 0);
    (void)jsonToQString(readArray(object, "playlistItems"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text = fuzzinput::bytes(data, size);
    if (const auto reply = parseJson(text); reply && reply->is_object()) {
        (void)textForm(*reply);
        (void)textForm(redaction::redactJson(*reply));
        readAssignment(*reply);
        // Kept as the offline copy, it is read back as text.
        const auto stored = parseJsonObject(jsonToBytes(*reply));
        if (stored)
            readAssignment(*stored);
    }
    if (const auto stored = parseJsonObject(text))
        readAssignment(*stored);
    return 0;
}
