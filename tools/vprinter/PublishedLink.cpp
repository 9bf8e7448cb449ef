/*
 * Keeps a symlink at a fixed path pointing at a target that may change. The new link is made under
 * a temporary name and renamed over the old one, so an opener finds one or the other, never a gap.
 */
#include "PublishedLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vprinter {

void PublishedLink::PointAt(const std::string& target) {
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        throw std::system_error(EEXIST, std::generic_category(), path_ + " is not a symlink");
    }
    const std::string temp = path_ + ".vprinter-" + std::to_string(getpid());
    ::unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), path_.c_str()) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int error = errno;
        ::unlink(temp.c_str());
        throw std::system_error(error, std::generic_category(), "symlink " + path_);
    }
    target_ = target;
}

PublishedLink::~PublishedLink() {
    // Empty means PointAt has not succeeded, so there is no link of ours to remove.
    if (target_.empty()) {
        return;
    }
    // Leave the link alone if someone else has taken the name over meanwhile.
    char current[512];
    const ssize_t n = readlink(path_.c_str(), current, sizeof current);
    if (n >= 0 && std::string(current, static_cast<size_t>(n)) == target_) {
        ::unlink(path_.c_str());
    }
}

}  // namespace vprinter
