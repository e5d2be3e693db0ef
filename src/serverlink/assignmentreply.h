#pragma once

// The screen's assignment as the server answers it and as its offline copy keeps it, read without
// a screen: the envelope's map body and the fields the main screen takes from it.

#include <QDateTime>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

struct AssignmentFields {
    QString assignmentId;
    QString objectType;
    QString objectId;
    QString screenName;
    nlohmann::ordered_json assignedObject = nlohmann::ordered_json::object(); // a map, empty when absent
    std::optional<QDateTime> assignedAt;
};

// The "body" of an envelope that says "isSuccess" true and carries a map body; nothing otherwise
// (a refusal or an empty answer must not replace the last good copy).
std::optional<nlohmann::ordered_json> assignmentBodyOf(const nlohmann::ordered_json &envelope);

// What the screen reads from an assignment body; anything missing or of the wrong kind reads as
// empty.
AssignmentFields assignmentFieldsOf(const nlohmann::ordered_json &body);
