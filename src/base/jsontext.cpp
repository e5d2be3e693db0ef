#include "base/jsontext.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

void appendTextForm(std::string &out, const OrderedJson &value);

std::string realText(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";

    std::string out;
    // signbit also catches negative zero, which "value < 0" would miss: -0.0 gives "-0.0".
    if (std::signbit(value))
        out += '-';
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0)
        return out + "0.0";

    // Shortest round-trip digits in scientific form "d.ddde±x", then laid out by magnitude.
    char buf[64];
    // The result code needs no check: the longest output has 17 digits, a point and an exponent,
    // far below 64 characters.
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const auto ePos = sci.find('e');
    std::string digits;
    for (std::size_t i = 0; i < ePos; ++i) {
        if (sci[i] != '.')
            digits += sci[i];
    }
    // stoi accepts the sign and leading zeros, so "+03" gives 3.
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1; // value = 0.digits * 10^n

    // Whole numbers: 1500 has digits "15" and n = 4, so two zeros and ".0" follow, giving
    // "1500.0". The limit of 21 keeps 1e20 written out, while 1e21 has n = 22 and becomes "1e+21".
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 12.5 has "125" and n = 2.
        out += digits.substr(0, static_cast<std::size_t>(n));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Small fractions: 0.00012 has "12" and n = -3, so three zeros follow the point. 1e-7 has
        // n = -6 and takes the exponent form below.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += (n - 1) < 0 ? '-' : '+';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

// Calls itself for nested values, so its stack use grows with their depth. Strings and keys are
// written without quotes or escapes, so the result cannot be parsed back: {"a":1,"b":["x",null]}
// becomes {a: 1, b: [x, null]}.
void appendTextForm(std::string &out, const OrderedJson &value)
{
    switch (value.type()) {
    case OrderedJson::value_t::null:
    case OrderedJson::value_t::discarded:
        out += "null";
        break;
    case OrderedJson::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case OrderedJson::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    case OrderedJson::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case OrderedJson::value_t::number_float:
        out += realText(value.get<double>());
        break;
    case OrderedJson::value_t::string:
        out += value.get_ref<const std::string &>();
        break;
    case OrderedJson::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto &item : value) {
            if (!first)
                out += ", ";
            first = false;
            appendTextForm(out, item);
        }
        out += ']';
        break;
    }
    case OrderedJson::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto &[key, item] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            out += key;
            out += ": ";
            appendTextForm(out, item);
        }
        out += '}';
        break;
    }
    case OrderedJson::value_t::binary:
        out += "[binary]";
        break;
    }
}

// Null for a missing key, a JSON null or an obj that is not an object, so callers treat all three
// alike. The pointer leads into obj and is valid only while obj lives unchanged.
const OrderedJson *member(const OrderedJson &obj, const char *key)
{
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Converts only when no part of the value is lost: 3.0 and " 42 " give 3 and 42, while 3.5, "4.5"
// and booleans give nothing.
std::optional<qint64> integerOf(const OrderedJson &v)
{
    // is_number_integer() is also true for unsigned values, so those are excluded here and get
    // their own range check below.
    if (v.is_number_integer() && !v.is_number_unsigned())
        return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            return static_cast<qint64>(u);
        return std::nullopt;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2^63 is exactly representable; anything at or above it does not fit.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    if (v.is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(v.get_ref<const std::string &>()).trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

} // namespace

// One pass over the raw bytes that counts open brackets and skips those inside strings. It does
// not judge whether the text is valid JSON. Depth equal to the limit passes; one level more fails.
bool jsonNestsTooDeep(const QByteArray &text)
{
    qsizetype depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonNesting)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

QString realTextForm(double value)
{
    return QString::fromStdString(realText(value));
}

QString textForm(const OrderedJson &value)
{
    std::string out;
    appendTextForm(out, value);
    return QString::fromStdString(out);
}

QByteArray jsonToBytes(const OrderedJson &value, int indent)
{
    // With the replace handler, invalid UTF-8 becomes the replacement character; the default
    // handler would throw.
    const std::string text = value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString jsonToQString(const OrderedJson &value, int indent)
{
    return QString::fromUtf8(jsonToBytes(value, indent));
}

// The text "null" parses well and gives a filled optional holding JSON null, which differs from
// nullopt. error is written only on failure.
std::optional<OrderedJson> parseJson(const QByteArray &text, QString *error)
{
    // Checked before parsing, so a parsed value is never deeper than the limit and recursive walks
    // such as appendTextForm stay bounded.
    if (jsonNestsTooDeep(text)) {
        if (error)
            *error = QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxJsonNesting);
        return std::nullopt;
    }
    try {
        return OrderedJson::parse(text.constBegin(), text.constEnd());
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

std::optional<OrderedJson> parseJsonObject(const QByteArray &text, QString *error)
{
    auto parsed = parseJson(text, error);
    // When parseJson failed, parsed is empty and its error text is left as it is.
    if (parsed && !parsed->is_object()) {
        if (error)
            *error = QStringLiteral("expected a JSON object, got %1").arg(QString::fromUtf8(parsed->type_name()));
        return std::nullopt;
    }
    return parsed;
}

OrderedJson objectOrObjectText(const OrderedJson &value)
{
    if (value.is_object())
        return value;
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        if (!text.isEmpty()) {
            if (std::optional<OrderedJson> decoded = parseJsonObject(text.toUtf8()))
                return *decoded;
        }
    }
    return OrderedJson::object();
}

QString readString(const OrderedJson &obj, const char *key, const QString &fallback)
{
    const OrderedJson *v = member(obj, key);
    if (!v)
        return fallback;
    if (v->is_string())
        return QString::fromStdString(v->get_ref<const std::string &>());
    // Numbers and booleans are accepted as text: 4.0 reads as "4.0" and true as "true". Arrays and
    // objects give the fallback.
    if (v->is_number() || v->is_boolean())
        return textForm(*v);
    return fallback;
}

qint64 readInt64(const OrderedJson &obj, const char *key, qint64 fallback)
{
    const OrderedJson *v = member(obj, key);
    if (!v)
        return fallback;
    return integerOf(*v).value_or(fallback);
}

int readInt(const OrderedJson &obj, const char *key, int fallback)
{
    const OrderedJson *v = member(obj, key);
    if (!v)
        return fallback;
    const auto value = integerOf(*v);
    // 3000000000 fits qint64 but not int, so it gives the fallback instead of a wrapped number.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(*value);
}

double readDouble(const OrderedJson &obj, const char *key, double fallback)
{
    const OrderedJson *v = member(obj, key);
    if (!v)
        return fallback;
    if (v->is_number())
        return v->get<double>();
    // Numbers sent as text are accepted, with spaces around them ignored: " 2.5 " gives 2.5.
    if (v->is_string()) {
        bool ok = false;
        const double parsed = QString::fromStdString(v->get_ref<const std::string &>()).trimmed().toDouble(&ok);
        if (ok)
            return parsed;
    }
    return fallback;
}

bool readBool(const OrderedJson &obj, const char *key, bool fallback)
{
    const OrderedJson *v = member(obj, key);
    if (!v)
        return fallback;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_string()) {
        const QString s = QString::fromStdString(v->get_ref<const std::string &>()).trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        // Only the two words count, in any letter case; the string "1" gives the fallback.
        return fallback;
    }
    // Covers signed and unsigned integers, where any value but 0 is true. A real such as 1.0 gives
    // the fallback.
    if (v->is_number_integer())
        return v->get<std::int64_t>() != 0;
    return fallback;
}

const OrderedJson &jsonMember(const OrderedJson &obj, const char *key)
{
    static const OrderedJson none;
    if (!obj.is_object())
        return none;
    const auto it = obj.find(key);
    return it == obj.end() ? none : *it;
}

// Returns a copy, so changes to it do not reach obj. The result is always an object, so reads can
// be chained without a null check.
OrderedJson readObject(const OrderedJson &obj, const char *key)
{
    const OrderedJson *v = member(obj, key);
    return v && v->is_object() ? *v : OrderedJson::object();
}

OrderedJson readArray(const OrderedJson &obj, const char *key)
{
    const OrderedJson *v = member(obj, key);
    // A single value is not wrapped: anything but an array gives an empty array.
    return v && v->is_array() ? *v : OrderedJson::array();
}
