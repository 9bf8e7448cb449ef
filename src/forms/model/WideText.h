// UTF-8 <-> UTF-16 for the Windows view, whose window texts are UTF-16 while the shared model
// speaks UTF-8. Invalid input converts with the system's replacement character.
#pragma once

#include <string>
#include <string_view>

namespace kestrane::forms {

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

}  // namespace kestrane::forms
