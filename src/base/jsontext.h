#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

// Ordered JSON everywhere: key order and integer-versus-real kinds are visible in bodies and logs.
using OrderedJson = nlohmann::ordered_json;

// The one text form of a value, used by log lines, view keys and files:
//   maps "{k: v, k2: v2}", lists "[a, b]", null "null", strings as themselves (not quoted),
//   booleans "true"/"false", integers as digits, reals with ".0" when whole ("4.0") and the
//   shortest digits that read back to the same value otherwise ("0.1"); decimal notation for
//   1e-6 <= |x| < 1e21, exponent notation ("1e+21", "1.5e-7") outside it; "NaN", "Infinity",
//   "-Infinity". Never throws.
QString textForm(const OrderedJson &value);
// The same rules for a bare real.
QString realTextForm(double value);

// Compact JSON text (or indented with indent >= 0). Invalid UTF-8 in strings is replaced, never thrown.
QString jsonToQString(const OrderedJson &value, int indent = -1);
QByteArray jsonToBytes(const OrderedJson &value, int indent = -1);

// How deep text may nest. Copying, printing and comparing a value recurse once per level, so
// text from outside that nests deeper is not JSON to any reader of the player.
inline constexpr int kMaxJsonNesting = 512;
// Whether the text opens more than kMaxJsonNesting lists and maps at once (brackets inside
// strings do not count).
bool jsonNestsTooDeep(const QByteArray &text);

// The one parser of text from outside (server answers, hub and socket frames, files): never
// throws; the value, or nullopt with the parser's message in *error. Text nested deeper than
// kMaxJsonNesting levels is refused like any other text that is not JSON.
std::optional<OrderedJson> parseJson(const QByteArray &text, QString *error = nullptr);
// As parseJson, but the top level must be an object.
std::optional<OrderedJson> parseJsonObject(const QByteArray &text, QString *error = nullptr);
// Settings that come either as an object or as the JSON text of one: an object as it is; a text that is
// not blank and decodes to an object, that object; anything else, a decoding failure included, {}.
OrderedJson objectOrObjectText(const OrderedJson &value);

// Tolerant readers of one key of an object. A missing key, null, a value of an unusable kind or
// an object that is not an object gives the fallback.
//   readString: strings as they are; numbers and booleans in their text form.
//   readInt / readInt64: integers; whole reals in range; strings that hold an integer.
//   readDouble: any number; strings that hold a number.
//   readBool: booleans; the strings "true"/"false" (any case); integers (non-zero is true).
QString readString(const OrderedJson &obj, const char *key, const QString &fallback = QString());
int readInt(const OrderedJson &obj, const char *key, int fallback = 0);
qint64 readInt64(const OrderedJson &obj, const char *key, qint64 fallback = 0);
double readDouble(const OrderedJson &obj, const char *key, double fallback = 0.0);
bool readBool(const OrderedJson &obj, const char *key, bool fallback = false);
// The member when it is an object (or array); otherwise an empty object (or array).
OrderedJson readObject(const OrderedJson &obj, const char *key);
// The value under key, without a copy; null when obj is no map or has no such key.
const OrderedJson &jsonMember(const OrderedJson &obj, const char *key);
OrderedJson readArray(const OrderedJson &obj, const char *key);

// A JSON string value from a QString (UTF-8).
inline OrderedJson toJson(const QString &text)
{
    return OrderedJson(text.toStdString());
}
