/*
 * Wraps the Win32 calls the player's main function needs around its message loop. Text comes from
 * the system as UTF-16 and leaves as UTF-8. A ProcessScope has to be built before any library is
 * loaded and to outlive all use of COM on its thread. The window functions take a HWND as a plain
 * pointer and keep no state, so they can be called again whenever the DPI or theme matters.
 */
#include "winhost.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <ios>
#include <string_view>

#include "../hostrules.h"

namespace winhost {

namespace {

constexpr host::WindowGeometry kStartGeometry{10, 10, 1280, 720};
constexpr DWORD kImmersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE on older SDK headers

std::string toUtf8(const wchar_t *text)
{
    // A null text gives an empty string, since building a view from null is undefined.
    if (!text)
        return {};
    // wchar_t is 16 bits wide on Windows, so the same units can be read as char16_t.
    const std::wstring_view view(text);
    return host::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t *>(view.data()), view.size()));
}

void openDebugConsole()
{
    // Fails when the process already has a console, and the streams then stay as they are.
    if (!AllocConsole())
        return;
    FILE *stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios_base::sync_with_stdio();
}

unsigned dpiOfMonitorAt(POINT point)
{
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    // GetDpiForMonitor lives in shcore.dll, which older systems lack: look it up rather than link it.
    using GetDpiForMonitorFn = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // 96 is the unscaled DPI and remains the answer when the library or the function is not there.
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (shcore) {
        auto getDpi =
            reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
        if (!getDpi || getDpi(monitor, 0 /* effective DPI */, &dpiX, &dpiY) != S_OK)
            dpiX = 96;
        FreeLibrary(shcore);
    }
    return dpiX;
}

} // namespace

ProcessScope::ProcessScope()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A debugger gets a console of its own only when the parent has none to attach to.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        openDebugConsole();
    // S_FALSE, for a thread already initialised, counts as success and also needs its
    // CoUninitialize; a failure must not get one.
    m_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ProcessScope::~ProcessScope()
{
    if (m_com)
        CoUninitialize();
}

std::string executableDir()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A path that does not fit fills the buffer and returns its full size: 300 characters in a
        // buffer of 260 return 260, so the loop retries with 520.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        path.resize(slash);
    return toUtf8(path.c_str());
}

std::vector<std::string> commandLineArguments()
{
    int count = 0;
    LPWSTR *words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(toUtf8(words[i]));
    // The words lie in one block, freed only after each has been converted.
    LocalFree(words);
    return arguments;
}

std::optional<std::uint32_t> appsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The type flag makes a value that is not a DWORD fail, which reads as none.
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                     L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void applyTitleBarTheme(void *window)
{
    const host::TitleBarTheme theme = host::titleBarTheme(appsUseLightTheme());
    if (theme == host::TitleBarTheme::Unchanged)
        return;
    const BOOL dark = theme == host::TitleBarTheme::Dark ? TRUE : FALSE;
    DwmSetWindowAttribute(static_cast<HWND>(window), kImmersiveDarkMode, &dark, sizeof(dark));
}

bool isColourChange(unsigned message)
{
    return message == WM_DWMCOLORIZATIONCOLORCHANGED;
}

void placeAtStart(void *window)
{
    const unsigned dpi = dpiOfMonitorAt(POINT{kStartGeometry.x, kStartGeometry.y});
    const host::WindowGeometry g = host::scaledForDpi(kStartGeometry, dpi);
    SetWindowPos(static_cast<HWND>(window), nullptr, g.x, g.y, g.width, g.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace winhost
