/*
 * Checks UTF-8, converts UTF-16 to it, scales window measures by DPI and picks a title bar theme.
 * The functions share no state, so they can be called in any order. Malformed text comes back
 * empty, which a caller cannot tell from empty input.
 */
#include "hostrules.h"

namespace host {

namespace {

// The length of the well-formed sequence at the start of bytes, or 0 when it is not one.
std::size_t sequenceLength(std::string_view bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Reads the first byte unchecked, so the view must not be empty; the loop in strictUtf8
    // ensures that.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a cut-off sequence.
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // The least value exposes overlong forms: C0 80 decodes to 0, below 0x80.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

void appendUtf8(std::string &out, char32_t value)
{
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

} // namespace

std::string strictUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = sequenceLength(bytes.substr(at));
        if (length == 0)
            return {};
        at += length;
    }
    return std::string(bytes);
}

std::vector<std::string> argumentsAfterProgram(int argc, const char *const *argv)
{
    std::vector<std::string> arguments;
    // A refused argument stays in the list as an empty entry, so later ones keep their positions.
    for (int i = 1; i < argc && argv && argv[i]; ++i)
        arguments.push_back(strictUtf8(argv[i]));
    return arguments;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return {};
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const char32_t value = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            appendUtf8(out, value);
            // Skips the low half, which would otherwise be taken for a lone surrogate.
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return {};
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

int scaledForDpi(int logical, unsigned dpi)
{
    // Dividing by 96.0 keeps the fraction: 101 at 120 DPI is 126.25, so 126.
    return static_cast<int>(logical * (dpi / 96.0));
}

WindowGeometry scaledForDpi(const WindowGeometry &logical, unsigned dpi)
{
    // Each value is truncated separately, so at 144 DPI x 1 and width 1 end at 2, though 2 alone
    // scales to 3.
    return {scaledForDpi(logical.x, dpi), scaledForDpi(logical.y, dpi), scaledForDpi(logical.width, dpi),
            scaledForDpi(logical.height, dpi)};
}

TitleBarTheme titleBarTheme(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return TitleBarTheme::Unchanged;
    return *appsUseLightTheme == 0 ? TitleBarTheme::Dark : TitleBarTheme::Light;
}

} // namespace host
