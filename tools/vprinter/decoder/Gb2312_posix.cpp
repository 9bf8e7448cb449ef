/*
 * Converts Chinese text to UTF-8 through iconv. The converter opens one descriptor when built and
 * uses it for each pair until it is destroyed, while Gb18030ToUtf8 opens and closes its own on
 * each call.
 */
#include "decoder/Gb2312.h"

#include <iconv.h>

#include <stdexcept>

namespace vprinter {

TGb2312Converter::TGb2312Converter() : FCd(iconv_open("UTF-8", "GB2312")) {
    if (static_cast<iconv_t>(FCd) == reinterpret_cast<iconv_t>(-1)) {
        // Throwing here means the destructor does not run, so iconv_close never gets the failed
        // handle.
        throw std::runtime_error("iconv has no GB2312 to UTF-8 conversion");
    }
}

TGb2312Converter::~TGb2312Converter() {
    iconv_close(static_cast<iconv_t>(FCd));
}

std::string TGb2312Converter::Convert(std::uint8_t lead, std::uint8_t trail) {
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = sizeof in;
    size_t outLeft = sizeof out;
    // iconv moves outPtr past what it wrote: the pair 0xB0 0xA1 becomes E5 95 8A, so three bytes
    // are returned.
    const size_t done = iconv(static_cast<iconv_t>(FCd), &inPtr, &inLeft, &outPtr, &outLeft);
    // Forget any half-read state so one bad pair cannot spoil the next.
    iconv(static_cast<iconv_t>(FCd), nullptr, nullptr, nullptr, nullptr);
    // A pair must be exactly one character: glibc would also accept two ASCII bytes here.
    if (done == static_cast<size_t>(-1) || inLeft != 0 || lead < 0xA1 || trail < 0xA1) {
        return Replacement;
    }
    return std::string(out, static_cast<size_t>(outPtr - out));
}

std::optional<std::string> Gb18030ToUtf8(const std::string& text) {
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // Four output bytes per input byte is more than any GB18030 character needs, so the conversion
    // cannot run out of room.
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t done = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // A bad or cut-off character refuses the whole line, not just its tail.
    if (done == static_cast<size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace vprinter
