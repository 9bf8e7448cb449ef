#include "forms/model/Gb2312.h"

#include <errno.h>
#include <iconv.h>

#include <memory>
#include <stdexcept>

namespace kestrane::forms {

namespace {

struct TIconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Length of the UTF-8 sequence that starts with this byte (1 for a stray byte).
size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8)
        return 4;
    if (lead >= 0xE0)
        return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

}  // namespace

std::string Utf8ToGb2312(std::string_view utf8) {
    const iconv_t raw = iconv_open("GB2312", "UTF-8");
    if (raw == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv: no GB2312");
    const std::unique_ptr<void, TIconvCloser> cd(raw);

    std::string out;
    out.reserve(utf8.size());
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char chunk[256];
    while (inLeft > 0) {
        char* o = chunk;
        size_t oLeft = sizeof chunk;
        const size_t r = iconv(raw, &in, &inLeft, &o, &oLeft);
        out.append(chunk, size_t(o - chunk));
        if (r != size_t(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ (no such character in GB2312, or not UTF-8) or EINVAL (cut-off sequence):
        // one '?' for the character, then on with the next one.
        const size_t skip = std::min(inLeft, Utf8SequenceLength(static_cast<unsigned char>(*in)));
        out.push_back('?');
        in += skip;
        inLeft -= skip;
    }
    return out;
}

}  // namespace kestrane::forms
