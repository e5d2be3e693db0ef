/*
 * Turns loosely typed JSON values into Qt and C++ types, testing the type before each get so that
 * a wrong type yields none, an empty value or a default. The number readers form one chain:
 * intOf() narrows roundedOf(), which takes JSON integers directly and leaves the rest to
 * numberOf(), where text must pass isPlainDecimal() before it is parsed. Nothing is kept between
 * calls.
 */
#include "kiosk/kioskjson.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/jsontext.h"

namespace kiosk {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Sign, digits, an optional point with digits, an optional exponent: nothing else is a number here.
bool isPlainDecimal(std::string_view s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Counts the digits on both sides of the point together, so "5." and ".5" pass while "." and a
    // lone sign fail.
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exponent = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == s.size();
}

} // namespace

QString strOf(const Json &value)
{
    if (value.is_null())
        return QString();
    return textForm(value);
}

std::optional<QString> textOrNone(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    return textForm(value);
}

std::optional<double> numberOf(const Json &value)
{
    if (value.is_number()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!value.is_string())
        return std::nullopt;
    std::string_view s = value.get_ref<const std::string &>();
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    if (!isPlainDecimal(s))
        return std::nullopt;
    // from_chars takes a leading minus but no plus, so a plus is stepped over. front() is valid
    // because isPlainDecimal() has already refused empty text.
    const char *first = s.data() + (s.front() == '+' ? 1 : 0);
    double out = 0;
    const auto res = std::from_chars(first, s.data() + s.size(), out, std::chars_format::general);
    // A well-formed text can still be out of range: "1e999" ends here with an error code.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(out))
        return std::nullopt;
    return out;
}

std::optional<qint64> roundedOf(const Json &value)
{
    // Integers as they came, without a detour through a double that would lose digits.
    if (value.is_number_integer()) {
        // An unsigned value above 2^63 - 1 would turn negative in the get below.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return value.get<qint64>();
    }
    const auto d = numberOf(value);
    if (!d)
        return std::nullopt;
    const double rounded = std::round(*d);
    constexpr double kBound = 9223372036854775808.0; // 2^63
    // The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does. The test
    // must come before the cast, which is undefined for a value out of range.
    if (rounded < -kBound || rounded >= kBound)
        return std::nullopt;
    return static_cast<qint64>(rounded);
}

int intOf(const Json &value)
{
    const auto n = roundedOf(value);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return 0;
    return int(*n);
}

bool boolOr(const Json &value, bool fallback)
{
    return value.is_boolean() ? value.get<bool>() : fallback;
}

const Json &at(const Json &map, const char *key)
{
    return jsonMember(map, key);
}

Json mapOrEmpty(const Json &value)
{
    return value.is_object() ? value : Json::object();
}

} // namespace kiosk
