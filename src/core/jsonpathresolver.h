#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// The list inside a decoded JSON reply at a dotted path ("data.orders"). Each segment names a
// map key (there is no index syntax); the walk stops where the value is not a map or lacks the
// key, and the value reached is returned when it is a list. Anything else gives an empty list.
nlohmann::ordered_json resolveJsonListPath(const nlohmann::ordered_json &value, const QString &path);
