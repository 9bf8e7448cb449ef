/*
 * Creates the command pipe or takes over an existing one, opens its reading end without waiting,
 * and removes the path at destruction, a reused pipe's included.
 */
#include "line/ControlFifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vprinter {

TControlFifo::TControlFifo(std::string path) : FPath(std::move(path)) {
    if (mkfifo(FPath.c_str(), 0666) != 0) {
        struct stat st {};
        // The errno test comes first because stat may overwrite it. An existing path that is no
        // FIFO stops the constructor.
        if (errno != EEXIST || stat(FPath.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
            throw std::system_error(errno ? errno : EEXIST, std::generic_category(),
                                    "mkfifo " + FPath);
        }
    }
    Reopen();
}

TControlFifo::~TControlFifo() {
    FFd.Reset();
    ::unlink(FPath.c_str());
}

void TControlFifo::Reopen() {
    // Non-blocking, so the open does not wait for a writer to come.
    FFd.Reset(::open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!FFd.Valid()) {
        throw std::system_error(errno, std::generic_category(), "open " + FPath);
    }
}

}  // namespace vprinter
