#include "WindowsApi_win32.h"

#include <stdexcept>

#include "forms/model/Gb2312.h"
#include "forms/model/WideText.h"

namespace kestrane::forms {

std::string Utf8ToGb2312(std::string_view utf8) {
    std::wstring wide = Utf8ToWide(utf8);
    if (wide.empty())
        return {};
    // Code page 936 has nothing beyond the basic plane; one '?' for such a character, as the
    // posix conversion gives, rather than one per half of its surrogate pair.
    std::wstring bmp;
    bmp.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            bmp.push_back(L'?');
            ++i;
        } else {
            bmp.push_back(c);
        }
    }
    wide.swap(bmp);
    constexpr UINT CodePage = 936;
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
