// A named pipe that takes commands from any process, one writer after another: each writer
// opens, writes its lines and closes, and the reading end is reopened after each such EOF
// (a FIFO whose writers have all gone reports hang-up until it is reopened).
#pragma once

#include <string>

#include "line/Fd.h"

namespace vprinter {

class TControlFifo {
  public:
    // Creates the FIFO (an existing FIFO at path is reused); throws std::system_error.
    explicit TControlFifo(std::string path);
    ~TControlFifo();
    TControlFifo(const TControlFifo&) = delete;
    TControlFifo& operator=(const TControlFifo&) = delete;

    int Get() const { return FFd.Get(); }
    void Reopen();

  private:
    std::string FPath;
    TFd FFd;
};

}  // namespace vprinter
