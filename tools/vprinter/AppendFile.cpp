/*
 * Opens a file for appending, creating it if it is missing; a failed open throws, while a failed
 * write drops the rest of the data without a word to the caller.
 */
#include "AppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vprinter {

AppendFile::AppendFile(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (!fd_.Valid()) {
        throw std::system_error(errno, std::generic_category(), "open " + path);
    }
}

void AppendFile::Write(std::string_view data) {
    while (fd_.Valid() && !data.empty()) {
        const ssize_t n = ::write(fd_.Get(), data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // a full disk must not stop the printer
        }
        // A write may take only part of the data, so the loop goes on with what is left.
        data.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace vprinter
