/*
 * Reads typed values out of JSON objects and turns a wrong kind into an exception that names the
 * member. The keyed readers fetch through member, directly or by way of another reader, then check
 * the kind and return a fallback, a converted value or a reference. A returned reference to a
 * present member points into the caller's document, which must therefore outlive it. Integers go
 * through truncated, which clamps instead of overflowing.
 */
#include "survey/surveyjson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/jsontext.h"

namespace surveyjson {

namespace {

const char *kindName(const Json &value)
{
    return value.type_name();
}

// 2^63: the first double past the signed 64-bit range.
constexpr double kInt64Bound = 9223372036854775808.0;

// The value must already be known to be a number. 2.9 gives 2 and -2.9 gives -2.
qint64 truncated(const Json &value)
{
    if (value.is_number_integer()) {
        // The library counts unsigned values as integers too, and they can exceed the signed
        // maximum, so the limit is tested before converting.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                         : qint64(u);
        }
        return value.get<qint64>();
    }
    const double d = std::trunc(value.get<double>());
    if (!std::isfinite(d))
        return d < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    // The comparison includes 2^63 because that value no longer fits, whereas -2^63 does fit and
    // passes the next test. Casting a double outside the range would be undefined behaviour.
    if (d >= kInt64Bound)
        return std::numeric_limits<qint64>::max();
    if (d < -kInt64Bound)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

void fail(const char *key, const char *wanted, const Json &found)
{
    throw SurveyParseError(std::string("\"") + key + "\" is not " + wanted + " (found " + kindName(found) + ")");
}

const Json &member(const Json &obj, const char *key)
{
    return jsonMember(obj, key);
}

bool isAbsent(const Json &obj, const char *key)
{
    return member(obj, key).is_null();
}

QString textOf(const Json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_object() || value.is_array())
        return jsonToQString(value);
    return textForm(value);
}

QString text(const Json &obj, const char *key, const QString &fallback)
{
    const Json &value = member(obj, key);
    return value.is_null() ? fallback : textOf(value);
}

std::optional<QString> textOrNull(const Json &obj, const char *key)
{
    const Json &value = member(obj, key);
    if (value.is_null())
        return std::nullopt;
    return textOf(value);
}

bool flag(const Json &obj, const char *key)
{
    const Json &value = member(obj, key);
    return value.is_boolean() && value.get<bool>();
}

bool strictFlag(const Json &obj, const char *key, bool fallback)
{
    const Json &value = member(obj, key);
    if (value.is_null())
        return fallback;
    if (!value.is_boolean())
        fail(key, "a boolean", value);
    return value.get<bool>();
}

std::optional<qint64> integer(const Json &obj, const char *key)
{
    const Json &value = member(obj, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_number())
        fail(key, "a number", value);
    return truncated(value);
}

int intOr(const Json &obj, const char *key, int fallback)
{
    const auto value = integer(obj, key);
    if (!value)
        return fallback;
    // Clamped while still 64 bits wide: 3000000000 becomes 2147483647 instead of wrapping in the
    // cast.
    return int(std::clamp<qint64>(*value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

Json number(const Json &obj, const char *key)
{
    const Json &value = member(obj, key);
    if (value.is_null())
        return nullptr;
    if (!value.is_number())
        fail(key, "a number", value);
    return value;
}

const Json &object(const Json &obj, const char *key)
{
    const Json &value = member(obj, key);
    if (!value.is_null() && !value.is_object())
        fail(key, "an object", value);
    return value;
}

const Json &list(const Json &obj, const char *key)
{
    // Static because a reference to it is returned; a local array would be gone by then.
    static const Json empty = Json::array();
    const Json &value = member(obj, key);
    if (value.is_null())
        return empty;
    if (!value.is_array())
        fail(key, "a list", value);
    return value;
}

const Json &objectList(const Json &obj, const char *key)
{
    const Json &items = list(obj, key);
    for (const Json &item : items) {
        // A null element fails too. The message pairs the list's name with the element's kind, as
        // in: "options" is not a list of objects (found string).
        if (!item.is_object())
            fail(key, "a list of objects", item);
    }
    return items;
}

std::optional<double> plainDecimal(const QString &text)
{
    const std::string s = text.trimmed().toStdString();
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-')
        ++i;
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "-" and "."
    // do not.
    std::size_t digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        ++digits;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            ++digits;
    }
    // Stopping before the end means a stray character: "1e5" halts at the "e" and is refused.
    if (digits == 0 || i != s.size())
        return std::nullopt;
    double out = 0;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::fixed);
    // A long run of digits passes the scan above but can still exceed the range of a double, which
    // is caught here.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(out))
        return std::nullopt;
    return out;
}

} // namespace surveyjson
