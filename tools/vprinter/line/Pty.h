// One pseudo-terminal, the printer's end of the serial line. The printer reads and writes the
// master; the driver opens the slave by its path. A slave descriptor is held open here too,
// so the terminal (and its raw settings) outlives the driver closing and reopening the port,
// and the master never sees the hang-up of a last close.
#pragma once

#include <string>

#include "line/Fd.h"

namespace vprinter {

class TPty {
  public:
    // Opens a new pseudo-terminal; throws std::system_error on failure.
    TPty();

    int Master() const { return FMaster.Get(); }
    const std::string& SlavePath() const { return FSlavePath; }

  private:
    TFd FMaster;
    TFd FSlave;
    std::string FSlavePath;
};

}  // namespace vprinter
