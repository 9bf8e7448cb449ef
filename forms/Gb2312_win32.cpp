/*
 * Converts UTF-8 to GB2312 bytes by way of UTF-16, the form WideCharToMultiByte takes.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <stdexcept>

#include "forms/Gb2312.h"
#include "forms/WideText.h"

namespace kestrane::forms {

std::string Utf8ToGb2312(std::string_view utf8) {
    const std::wstring wide = Utf8ToWide(utf8);
    // WideCharToMultiByte fails on a zero length, so empty text must leave here or it would throw
    // below.
    if (wide.empty())
        return {};
    constexpr UINT CodePage = 936;
    // Measuring pass: with no output buffer it returns the bytes needed, 4 for two Chinese
    // characters.
    const int n = WideCharToMultiByte(CodePage, 0, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0)
        throw std::runtime_error("WideCharToMultiByte");
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CodePage, 0, wide.data(), int(wide.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

}  // namespace kestrane::forms
