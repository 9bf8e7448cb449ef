// The printer's code page: UTF-8 text (the form's and the terminal's) to GB2312 bytes. Windows
// converts with the system's code page 936, Linux with iconv. A character that GB2312 lacks
// becomes '?', as Windows' own conversion does.
#pragma once

#include <string>
#include <string_view>

namespace kestrane::forms {

std::string Utf8ToGb2312(std::string_view utf8);

}  // namespace kestrane::forms
