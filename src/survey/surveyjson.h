#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

// The readers of a survey definition. They are lenient about absent members and scalar kinds and
// strict about structure: a member that must be an object, a list, a number or a boolean and holds
// something else throws SurveyParseError, which ends the whole parse.
namespace surveyjson {

using Json = nlohmann::ordered_json;

// What went wrong, with the member's name, for the level-1 log line of a refused definition.
class SurveyParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const char *key, const char *wanted, const Json &found);

// The value under key, or null when obj is no object or lacks the key.
const Json &member(const Json &obj, const char *key);
// Absent or null.
bool isAbsent(const Json &obj, const char *key);

// Any scalar's text form (numbers as their decimal text, booleans true/false); absent or null
// gives the fallback. Objects and lists give their compact JSON text (never fails).
QString text(const Json &obj, const char *key, const QString &fallback = QString());
std::optional<QString> textOrNull(const Json &obj, const char *key);
// The text form of a bare value (null gives the empty text).
QString textOf(const Json &value);
// True only for the JSON boolean true.
bool flag(const Json &obj, const char *key);
// A boolean, or null/absent for the fallback; anything else fails.
bool strictFlag(const Json &obj, const char *key, bool fallback);
// A number, or null/absent for none; reals are truncated toward zero and held inside the 64-bit
// range; anything else fails.
std::optional<qint64> integer(const Json &obj, const char *key);
// integer() held inside the range of int.
int intOr(const Json &obj, const char *key, int fallback);
// A number kept as it is (integer or real), or null when absent; anything else fails.
Json number(const Json &obj, const char *key);
// An object, or null/absent; anything else fails. Absent gives null.
const Json &object(const Json &obj, const char *key);
// A list, or null/absent for the empty list; anything else fails.
const Json &list(const Json &obj, const char *key);
// Every element of list(obj, key) must be an object.
const Json &objectList(const Json &obj, const char *key);

// A plain decimal number: optional "-", digits, optionally a point and more digits (".5" and "5."
// are accepted). No "+", exponent, "nan", "inf", hexadecimal or a value beyond the range of a
// double. Surrounding white space is ignored.
std::optional<double> plainDecimal(const QString &text);

} // namespace surveyjson
