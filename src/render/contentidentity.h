#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Which assigned content this is, for proof of play: its id and name as the object type names them.
struct ContentIdentity {
    std::optional<QString> id;
    std::optional<QString> name;
};

ContentIdentity contentIdentity(const QString &objectType, const nlohmann::ordered_json &object);

// The "contentType" of a media object; empty for every other object type.
QString mediaContentType(const QString &objectType, const nlohmann::ordered_json &object);
