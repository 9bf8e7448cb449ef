// A file the printer appends to; every Write reaches the file at once (no buffering), so a
// reader in another process sees each line or byte as soon as it is reported.
#pragma once

#include <string>
#include <string_view>

#include "line/Fd.h"

namespace vprinter {

class TAppendFile {
  public:
    TAppendFile() = default;
    // Opens (creating) path for appending; throws std::system_error.
    explicit TAppendFile(const std::string& path);

    bool Open() const { return FFd.Valid(); }
    void Write(std::string_view data);  // nothing when not open

  private:
    TFd FFd;
};

}  // namespace vprinter
