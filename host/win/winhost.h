#pragma once
// The Windows side of the host, in plain Win32: the process set-up before anything loads, the
// command line, the start geometry by the monitor's DPI and the title bar by the user's theme.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace winhost {

// Attaches to the parent's console (or opens one when a debugger is attached), initialises COM
// on this thread as a single-threaded apartment and limits the search for libraries to the
// executable's folder and System32. The destructor uninitialises COM.
class ProcessScope {
public:
    ProcessScope();
    ~ProcessScope();
    ProcessScope(const ProcessScope &) = delete;
    ProcessScope &operator=(const ProcessScope &) = delete;

private:
    bool m_com = false;
};

// The folder of this executable, in UTF-8.
std::string executableDir();

// The process's arguments after the program's own name, split by the system's rules, each in
// UTF-8 ("" for one that does not convert); empty when the command line cannot be split.
std::vector<std::string> commandLineArguments();

// The user's "AppsUseLightTheme" value, or none when it cannot be read.
std::optional<std::uint32_t> appsUseLightTheme();

// Dark or light title bar from the user's theme; left alone when the value is missing. The
// window is a HWND; called again when the colour setting changes (isColourChange).
void applyTitleBarTheme(void *window);
bool isColourChange(unsigned message);

// Moves and sizes the window (outer size, frame included) to the start geometry scaled by the
// DPI of the monitor nearest to the unscaled start point.
void placeAtStart(void *window);

} // namespace winhost
