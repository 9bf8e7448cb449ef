// GB2312 (EUC-CN) character pairs to UTF-8, through glibc's iconv.
#pragma once

#include <cstdint>
#include <string>

#include <iconv.h>

namespace vprinter {

// What a pair that is no GB2312 character prints as in the transcript.
inline constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

class Gb2312Converter {
  public:
    Gb2312Converter();
    ~Gb2312Converter();
    Gb2312Converter(const Gb2312Converter&) = delete;
    Gb2312Converter& operator=(const Gb2312Converter&) = delete;

    // The UTF-8 form of the character lead/trail, or kReplacement when it is none.
    std::string Convert(std::uint8_t lead, std::uint8_t trail);

  private:
    iconv_t cd_;
};

}  // namespace vprinter
