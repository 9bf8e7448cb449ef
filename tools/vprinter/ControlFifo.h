// A named pipe that takes commands from any process, one writer after another: each writer
// opens, writes its lines and closes, and the reading end is reopened after each such EOF
// (a FIFO whose writers have all gone reports hang-up until it is reopened).
#pragma once

#include <string>

#include "Fd.h"

namespace vprinter {

class ControlFifo {
  public:
    // Creates the FIFO (an existing FIFO at path is reused); throws std::system_error.
    explicit ControlFifo(std::string path);
    ~ControlFifo();
    ControlFifo(const ControlFifo&) = delete;
    ControlFifo& operator=(const ControlFifo&) = delete;

    int Get() const { return fd_.Get(); }
    void Reopen();

  private:
    std::string path_;
    Fd fd_;
};

}  // namespace vprinter
