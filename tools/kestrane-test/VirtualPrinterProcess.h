// A virtual printer for the terminal test: runs kestrane-vprinter in a folder of its own,
// waits until its pseudo-terminal is published, and stops it (and removes the folder) when it
// goes out of scope.
#pragma once

#include <string>

#include <sys/types.h>

namespace kestrane::cli {

class TVirtualPrinterProcess {
  public:
    // Throws std::runtime_error when the program cannot be started or publishes no line.
    TVirtualPrinterProcess(const std::string& program, const std::string& transcript);
    ~TVirtualPrinterProcess();
    TVirtualPrinterProcess(const TVirtualPrinterProcess&) = delete;
    TVirtualPrinterProcess& operator=(const TVirtualPrinterProcess&) = delete;

    // The link to the printer's end of the line, for VASTREL_COM<n>.
    const std::string& Link() const { return FLink; }

  private:
    void Stop();

    std::string FFolder;
    std::string FLink;
    pid_t FPid = -1;
};

}  // namespace kestrane::cli
