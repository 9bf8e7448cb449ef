#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "session/AppendFile.h"

namespace vprinter {

TAppendFile::TAppendFile(const std::string& path)
    // Shared for reading and writing: a reader (type, a test) may look while it is written.
    : FFd(::_sopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                   _SH_DENYNO, _S_IREAD | _S_IWRITE)) {
    if (!FFd.Valid()) {
        throw std::system_error(errno, std::generic_category(), "open " + path);
    }
}

void TAppendFile::Write(std::string_view data) {
    while (FFd.Valid() && !data.empty()) {
        const int n = ::_write(FFd.Get(), data.data(), static_cast<unsigned>(data.size()));
        if (n <= 0) {
            return;  // a full disk must not stop the printer
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace vprinter
