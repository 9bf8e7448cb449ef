/*
 * Makes the named pipe at the path, or takes over one already there, and keeps its reading end
 * open. The constructor ends in Reopen, and the destructor closes the descriptor and removes the
 * name.
 */
#include "ControlFifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vprinter {

ControlFifo::ControlFifo(std::string path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0666) != 0) {
        struct stat st {};
        if (errno != EEXIST || stat(path_.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
            throw std::system_error(errno ? errno : EEXIST, std::generic_category(),
                                    "mkfifo " + path_);
        }
    }
    Reopen();
}

ControlFifo::~ControlFifo() {
    fd_.Reset();
    ::unlink(path_.c_str());
}

// The new open runs before Reset closes the old descriptor, so writers find a reader throughout.
void ControlFifo::Reopen() {
    // Non-blocking, so the open does not wait for a writer to come.
    fd_.Reset(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd_.Valid()) {
        throw std::system_error(errno, std::generic_category(), "open " + path_);
    }
}

}  // namespace vprinter
