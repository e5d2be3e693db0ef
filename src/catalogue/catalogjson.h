#pragma once

#include <QString>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

// The lenient readers of a catalogue configuration. Each takes any decoded value and answers
// none when it cannot read it; the callers put their defaults in its place, so no configuration
// ever fails to read.
namespace catalog {

using Json = nlohmann::ordered_json;

// A text unchanged; a number in its text form (12, 12.5, 12.0); a truth value "true" / "false".
std::optional<QString> asString(const Json &value);
// A finite number; a text holding a plain decimal number (sign, digits, point, exponent: no
// "nan", "inf", hexadecimal, decimal comma or currency sign) within the range of a double; the
// first readable element of a list.
std::optional<double> asDouble(const Json &value);
// asDouble rounded half away from zero; none outside the 64-bit range. Integers (as numbers or
// as texts of digits) are taken exactly, without the detour through a double.
std::optional<qint64> asInt(const Json &value);
// A truth value; a number (true unless 0); the texts true/yes/1 and false/no/0 in any case.
std::optional<bool> asBool(const Json &value);
// A map; a text whose trimmed form starts with "{" decoded as JSON and read again.
std::optional<Json> asMap(const Json &value);
// The readable maps of a list in order; anything else gives an empty list.
std::vector<Json> asMapList(const Json &value);

// The value under key of a map, or null when the value is no map or lacks the key.
const Json &member(const Json &map, const char *key);
// Whether the key is in the map with a value other than null.
bool hasValue(const Json &map, const char *key);
// The text form of any value (maps and lists as well), the empty text for null.
QString textOf(const Json &value);
// The text form trimmed; none for null and for an empty result.
std::optional<QString> nonEmpty(const Json &value);

} // namespace catalog
