/*
 * Turns a parsed server envelope into typed assignment fields in two steps: a gate that passes on
 * a copy of the map body of a successful answer, then a reader that picks the fields out of it.
 */
#include "serverlink/assignmentreply.h"

#include "base/jsontext.h"
#include "serverlink/mainvitranatext.h"

std::optional<nlohmann::ordered_json> assignmentBodyOf(const nlohmann::ordered_json &envelope)
{
    if (!mainvitranatext::isSuccessTrue(envelope))
        return std::nullopt;
    const auto body = envelope.find("body");
    if (body == envelope.end() || !body->is_object())
        return std::nullopt;
    return *body;
}

AssignmentFields assignmentFieldsOf(const nlohmann::ordered_json &body)
{
    using mainvitranatext::idText;
    AssignmentFields fields;
    fields.assignmentId = idText(body, "assignmentId");
    fields.objectType = idText(body, "objectType");
    fields.objectId = idText(body, "objectId");
    fields.screenName = idText(body, "screenName");
    fields.assignedObject = readObject(body, "assignedObject");
    const QDateTime assignedAt = QDateTime::fromString(readString(body, "assignedAt"), Qt::ISODateWithMs);
    // Text that does not parse gives an invalid QDateTime, so the field stays unset instead of
    // holding an unusable date.
    if (assignedAt.isValid())
        fields.assignedAt = assignedAt;
    return fields;
}
