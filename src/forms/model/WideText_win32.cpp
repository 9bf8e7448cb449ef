/*
 * Each conversion asks the system twice, first for the length and then to fill a string of exactly
 * that size.
 */
#include "WindowsApi_win32.h"

#include "forms/model/WideText.h"

namespace kestrane::forms {

std::wstring Utf8ToWide(std::string_view utf8) {
    if (utf8.empty())
        return {};
    // The explicit length means the view needs no terminator and none is counted: "abc" gives 3.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string WideToUtf8(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    // A failed measurement returns 0, so the result is an empty string, not an exception.
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

}  // namespace kestrane::forms
