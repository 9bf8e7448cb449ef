// GB2312 (EUC-CN) character pairs to UTF-8: glibc's iconv on POSIX, the system's code page
// 936 on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
    void* FCd;  // the conversion's handle where the platform has one
};

// A host log line read as GB18030 (a superset of GB2312), in UTF-8; nullopt when it is none.
std::optional<std::string> Gb18030ToUtf8(const std::string& text);

}  // namespace vprinter
