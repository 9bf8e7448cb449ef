/*
 * Appends to a file with bare system calls, retrying interrupted writes and dropping the rest of
 * the data on any other failure.
 */
#include "session/AppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vprinter {

TAppendFile::TAppendFile(const std::string& path)
    : FFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
    if (!FFd.Valid()) {
        throw std::system_error(errno, std::generic_category(), "open " + path);
    }
}

void TAppendFile::Write(std::string_view data) {
    while (FFd.Valid() && !data.empty()) {
        const ssize_t n = ::write(FFd.Get(), data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // a full disk must not stop the printer
        }
        // A write may take only part: after 3 of 10 bytes the loop goes on with the other 7.
        data.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace vprinter
