// GB2312 (EUC-CN) character pairs to UTF-8, through glibc's iconv.
#pragma once

#include <cstdint>
#include <string>

#include <iconv.h>

namespace vprinter {

// What a pair that is no GB2312 character prints as in the transcript.
inline constexpr const char* Replacement = "\xEF\xBF\xBD";  // U+FFFD

class TGb2312Converter {
  public:
    TGb2312Converter();
    ~TGb2312Converter();
    TGb2312Converter(const TGb2312Converter&) = delete;
    TGb2312Converter& operator=(const TGb2312Converter&) = delete;

    // The UTF-8 form of the character lead/trail, or Replacement when it is none.
    std::string Convert(std::uint8_t lead, std::uint8_t trail);

  private:
    iconv_t FCd;
};

}  // namespace vprinter
