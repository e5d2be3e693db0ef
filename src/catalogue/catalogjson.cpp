/*
 * Reads loosely typed configuration values into texts, numbers, truth values and maps, answering
 * nullopt where a value does not fit. Number texts are checked by isDecimalNumber before
 * from_chars sees them, so one grammar serves both asDouble and asInt. asInt keeps integers exact
 * where it can and otherwise rounds what asDouble reads. The map readers also accept a map written
 * as JSON text.
 */
#include "catalogue/catalogjson.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/jsontext.h"

namespace catalog {

namespace {

// 2^63: the first double past the signed 64-bit range.
constexpr double kInt64Bound = 9223372036854775808.0;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Sign, digits with an optional point (at least one digit), optional exponent. Anything else,
// "nan", "inf" and "0x1p3" included, is not a number to the board.
bool isDecimalNumber(const std::string &s, bool *integral)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // Digits on both sides of the point count together, so "5." and ".5" pass while "." does not.
    std::size_t digits = 0;
    bool point = false;
    bool exponent = false;
    for (; i < s.size() && isDigit(s[i]); ++i)
        ++digits;
    if (i < s.size() && s[i] == '.') {
        point = true;
        for (++i; i < s.size() && isDigit(s[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        exponent = true;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        for (; i < s.size() && isDigit(s[i]); ++i)
            ++expDigits;
        // An exponent mark needs digits after it: "1e" and "1e+" are refused.
        if (expDigits == 0)
            return false;
    }
    *integral = !point && !exponent;
    // Anything left over, as in "12px", makes the text no number. By then integral has been
    // written, and on the earlier returns it has not, so it means something only together with a
    // true result.
    return i == s.size();
}

std::string trimmedUtf8(const QString &text)
{
    return text.trimmed().toStdString();
}

// The grammar check comes first and guarantees at least one character, which makes reading s[0]
// below valid. A well-formed number too large for a double, such as "1e999", gives nullopt.
std::optional<double> parseDouble(const std::string &s)
{
    bool integral = false;
    if (!isDecimalNumber(s, &integral))
        return std::nullopt;
    // from_chars refuses a leading "+", which is part of a plain number here.
    const char *first = s.data() + (s[0] == '+' ? 1 : 0);
    double out = 0;
    const auto res = std::from_chars(first, s.data() + s.size(), out, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(out))
        return std::nullopt;
    return out;
}

// 2.5 becomes 3 and -2.5 becomes -3. The range is tested before the cast, because casting a double
// outside it is undefined; -2^63 itself fits, 2^63 does not.
std::optional<qint64> roundToInt64(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(value); // halves away from zero
    if (rounded < -kInt64Bound || rounded >= kInt64Bound)
        return std::nullopt;
    return static_cast<qint64>(rounded);
}

} // namespace

std::optional<QString> asString(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    if (value.is_number() || value.is_boolean())
        return textForm(value);
    return std::nullopt;
}

// Lists are searched in depth, so [null, "x", [3]] reads as 3. Truth values and maps are not
// numbers here.
std::optional<double> asDouble(const Json &value)
{
    if (value.is_number()) {
        const double out = value.get<double>();
        return std::isfinite(out) ? std::optional<double>(out) : std::nullopt;
    }
    if (value.is_string())
        return parseDouble(trimmedUtf8(QString::fromStdString(value.get_ref<const std::string &>())));
    if (value.is_array()) {
        for (const auto &element : value) {
            if (auto out = asDouble(element))
                return out;
        }
    }
    return std::nullopt;
}

std::optional<qint64> asInt(const Json &value)
{
    // nlohmann's is_number_integer is also true for unsigned values, so these are kept out here
    // and range-checked below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<qint64>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // A value above 2^63 - 1 is refused; the cast would otherwise turn it negative.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(u);
    }
    // "9007199254740993" stays exact here, while a double would round it to ...992. A text such as
    // "12.7" is not integral and falls through to the rounding at the end, giving 13.
    if (value.is_string()) {
        const std::string s = trimmedUtf8(QString::fromStdString(value.get_ref<const std::string &>()));
        bool integral = false;
        if (isDecimalNumber(s, &integral) && integral) {
            qint64 out = 0;
            const char *first = s.data() + (s[0] == '+' ? 1 : 0);
            const auto res = std::from_chars(first, s.data() + s.size(), out);
            // Returning here keeps an oversized digit text from being tried again as a double.
            if (res.ec != std::errc() || res.ptr != s.data() + s.size())
                return std::nullopt; // outside the 64-bit range
            return out;
        }
    }
    // The first element readable as a number decides. If it lies outside the 64-bit range the
    // answer is nullopt, and later elements are not tried.
    if (value.is_array()) {
        for (const auto &element : value) {
            if (auto d = asDouble(element))
                return roundToInt64(*d);
        }
        return std::nullopt;
    }
    if (auto d = asDouble(value))
        return roundToInt64(*d);
    return std::nullopt;
}

// Texts outside the two sets, such as "on" or "2", give nullopt and not false, so a caller can
// tell unreadable from off. The number 2 is true.
std::optional<bool> asBool(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (value.is_string()) {
        const QString t = QString::fromStdString(value.get_ref<const std::string &>()).trimmed().toLower();
        if (t == u"true" || t == u"yes" || t == u"1")
            return true;
        if (t == u"false" || t == u"no" || t == u"0")
            return false;
    }
    return std::nullopt;
}

// The test for "{" spares other texts the parser. Text that starts with it but does not parse to
// an object gives nullopt.
std::optional<Json> asMap(const Json &value)
{
    if (value.is_object())
        return value;
    if (value.is_string()) {
        const QString t = QString::fromStdString(value.get_ref<const std::string &>()).trimmed();
        if (!t.startsWith(u'{'))
            return std::nullopt;
        auto decoded = parseJson(t.toUtf8());
        if (decoded && decoded->is_object())
            return std::move(*decoded);
    }
    return std::nullopt;
}

// Unreadable elements are dropped, so positions in the result need not match those in the list.
std::vector<Json> asMapList(const Json &value)
{
    std::vector<Json> out;
    if (!value.is_array())
        return out;
    for (const auto &element : value) {
        if (auto map = asMap(element))
            out.push_back(std::move(*map));
    }
    return out;
}

const Json &member(const Json &map, const char *key)
{
    return jsonMember(map, key);
}

// A key that is present with null counts the same as a missing key.
bool hasValue(const Json &map, const char *key)
{
    return !member(map, key).is_null();
}

QString textOf(const Json &value)
{
    return value.is_null() ? QString() : textForm(value);
}

// A text of blanks gives nullopt, since trimming comes before the test.
std::optional<QString> nonEmpty(const Json &value)
{
    const QString text = textOf(value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace catalog
