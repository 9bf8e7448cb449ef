// A symlink under which the current pty slave is found (VASTREL_COMn, or a Wine prefix's
// dosdevices/comN). It is replaced atomically, so an opener never finds it missing, and
// removed when the printer ends.
#pragma once

#include <string>

namespace vprinter {

class TPublishedLink {
  public:
    explicit TPublishedLink(std::string path) : FPath(std::move(path)) {}
    ~TPublishedLink();
    TPublishedLink(const TPublishedLink&) = delete;
    TPublishedLink& operator=(const TPublishedLink&) = delete;

    // Makes the link point at target; throws std::system_error if the path holds something
    // other than a symlink or cannot be written.
    void PointAt(const std::string& target);

  private:
    std::string FPath;
    std::string FTarget;
};

}  // namespace vprinter
