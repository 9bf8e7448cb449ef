// Windows: Vastrel.ini in the folder of Vastrel.dll itself (not of the host's program), so
// the file travels with the library a site installs.
#include "WindowsApi_win32.h"

#include "PortConfig.h"

namespace vastrel {

namespace {

std::wstring IniPath() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&SiteFilePath), &self))
        return {};
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    std::wstring ini(path, n);
    const size_t slash = ini.find_last_of(L"\\/");
    ini.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return ini + L"Vastrel.ini";
}

}  // namespace

std::string SiteFilePath(uint16_t port) {
    const std::wstring ini = IniPath();
    if (ini.empty())
        return {};
    const std::wstring key = L"COM" + std::to_wstring(port);
    wchar_t value[512];
    const DWORD n = GetPrivateProfileStringW(L"ports", key.c_str(), L"", value, 512, ini.c_str());
    std::string text;
    for (DWORD i = 0; i < n; ++i) {
        if (value[i] > 0x7E)
            return {};  // a host name or address is plain ASCII
        text.push_back(static_cast<char>(value[i]));
    }
    return text;
}

TPortConfig PlatformPortConfig(uint16_t port, const std::string& /*Configured*/) {
    // Only a network printer is taken from the configuration here: a COM number's serial line
    // is the system's own COM port of that number.
    return {TPortKind::Serial, "\\\\.\\COM" + std::to_string(port), false};
}

}  // namespace vastrel
