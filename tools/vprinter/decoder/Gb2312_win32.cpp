/*
 * Does the same conversions with the Windows API, going from the code page to UTF-16 and from
 * there to UTF-8. Both entry points share ToUtf8 and differ in the code page and in the checks
 * Convert makes around it.
 */
#include "WindowsApi_win32.h"

#include "decoder/Gb2312.h"

namespace vprinter {
namespace {

constexpr UINT Gb2312CodePage = 936;
constexpr UINT Gb18030CodePage = 54936;

std::optional<std::string> ToUtf8(UINT codePage, const char* data, int size) {
    // MultiByteToWideChar treats a zero length as an error, so empty text is answered here.
    if (size == 0) {
        return std::string();
    }
    wchar_t wide[512];
    std::wstring buffer;
    wchar_t* at = wide;
    int capacity = int(sizeof wide / sizeof wide[0]);
    // A character never yields more UTF-16 units than it has bytes, so size units suffice: 512
    // bytes still fit the array, 513 go to the heap.
    if (size > capacity) {
        buffer.resize(size_t(size));
        at = buffer.data();
        capacity = size;
    }
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, data, size, at, capacity);
    if (n <= 0) {
        return std::nullopt;
    }
    // The first call only measures; the second fills a string of that size.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, at, n, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, at, n, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace

// The code page number goes with each call, so there is no handle to open or close.
TGb2312Converter::TGb2312Converter() : FCd(nullptr) {}

TGb2312Converter::~TGb2312Converter() = default;

std::string TGb2312Converter::Convert(std::uint8_t lead, std::uint8_t trail) {
    // A pair must be exactly one character of the GB2312 rows, as on POSIX.
    if (lead < 0xA1 || trail < 0xA1 || lead == 0xFF || trail == 0xFF) {
        return Replacement;
    }
    const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const std::optional<std::string> out = ToUtf8(Gb2312CodePage, in, 2);
    // Code page 936 maps unassigned pairs to its default character instead of failing.
    if (!out || out->empty() || *out == "?" || *out == "\xE3\x83\xBB") {
        return Replacement;
    }
    return *out;
}

std::optional<std::string> Gb18030ToUtf8(const std::string& text) {
    return ToUtf8(Gb18030CodePage, text.data(), int(text.size()));
}

}  // namespace vprinter
