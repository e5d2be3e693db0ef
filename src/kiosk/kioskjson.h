#pragma once

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

// The tolerant readers of the kiosk server's payloads: every key has a default, so nothing the
// server sends makes a reader fail.
namespace kiosk {

using Json = nlohmann::ordered_json;

// The value's text form; absent or null gives the empty text.
QString strOf(const Json &value);
// The text form, or none for null.
std::optional<QString> textOrNone(const Json &value);
// A finite number, or a text holding a plain decimal number with blanks around it allowed ("nan",
// "inf", hexadecimal and numbers beyond a double's range are not numbers); else none.
std::optional<double> numberOf(const Json &value);
// numberOf rounded, halves away from zero; none when it does not fit in 64 bits.
std::optional<qint64> roundedOf(const Json &value);
// roundedOf, 0 for anything that is no number or does not fit an int.
int intOf(const Json &value);
// The value when it is a JSON boolean, else the fallback ("true" as text is no boolean).
bool boolOr(const Json &value, bool fallback);
// The member of a map, or null when the value is no map or lacks the key.
const Json &at(const Json &map, const char *key);
// The map with every key kept (keys of JSON maps are texts already); non-maps give an empty map.
Json mapOrEmpty(const Json &value);

} // namespace kiosk
