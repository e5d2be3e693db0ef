#pragma once
// The host's decisions, in plain C++ so that the Windows-only code shares them and tests reach them
// on every platform.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The text when it is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF),
// else the empty text.
std::string strictUtf8(std::string_view bytes);

// The arguments after the program's own name, each through strictUtf8, in order.
std::vector<std::string> argumentsAfterProgram(int argc, const char *const *argv);

// UTF-16 to UTF-8; a lone surrogate makes the whole text empty, as an empty input does.
std::string utf16ToUtf8(std::u16string_view text);

// A logical length (96 DPI) in pixels of a monitor of the given DPI, truncated toward zero.
int scaledForDpi(int logical, unsigned dpi);

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowGeometry &) const = default;
};

// A window's place and outer size in logical units, in pixels of a monitor of the given DPI.
WindowGeometry scaledForDpi(const WindowGeometry &logical, unsigned dpi);

enum class TitleBarTheme { Unchanged, Dark, Light };

// The title bar for the user's "AppsUseLightTheme" value: dark for 0, light for any other value,
// unchanged when the value could not be read.
TitleBarTheme titleBarTheme(std::optional<std::uint32_t> appsUseLightTheme);

} // namespace host
