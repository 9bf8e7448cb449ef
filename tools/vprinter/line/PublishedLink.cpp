/*
 * Publishes a symlink by building it under a temporary name and renaming it over the old one, and
 * removes it at destruction if it still points at the last published target.
 */
#include "line/PublishedLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vprinter {

void TPublishedLink::PointAt(const std::string& target) {
    struct stat st {};
    if (lstat(FPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        throw std::system_error(EEXIST, std::generic_category(), FPath + " is not a symlink");
    }
    const std::string temp = FPath + ".vprinter-" + std::to_string(getpid());
    ::unlink(temp.c_str());
    if (symlink(target.c_str(), temp.c_str()) != 0 || rename(temp.c_str(), FPath.c_str()) != 0) {
        // Saved because the unlink below may change errno.
        const int error = errno;
        ::unlink(temp.c_str());
        throw std::system_error(error, std::generic_category(), "symlink " + FPath);
    }
    FTarget = target;
}

TPublishedLink::~TPublishedLink() {
    if (FTarget.empty()) {
        return;
    }
    // Leave the link alone if someone else has taken the name over meanwhile.
    char current[512];
    // readlink adds no terminating null, so the text is built from its length.
    const ssize_t n = readlink(FPath.c_str(), current, sizeof current);
    if (n >= 0 && std::string(current, static_cast<size_t>(n)) == FTarget) {
        ::unlink(FPath.c_str());
    }
}

}  // namespace vprinter
