// A virtual printer for the terminal test: runs kestrane-vprinter in a folder of its own,
// waits until its line is up, and stops it (and removes the folder) when it goes out of
// scope. POSIX: a pseudo-terminal behind a link in that folder. Windows: a network printer on
// a free loopback port (the only line the Windows virtual printer has).
#pragma once

#include <memory>
#include <string>

namespace kestrane::cli {

class TVirtualPrinterProcess {
  public:
    // Throws std::runtime_error when the program cannot be started or publishes no line.
    TVirtualPrinterProcess(const std::string& program, const std::string& transcript);
    ~TVirtualPrinterProcess();
    TVirtualPrinterProcess(const TVirtualPrinterProcess&) = delete;
    TVirtualPrinterProcess& operator=(const TVirtualPrinterProcess&) = delete;

    // What VASTREL_COM<n> names for it: the link to its pty, or tcp://127.0.0.1:PORT.
    const std::string& Link() const { return FLink; }

  private:
    struct TProcess;
    void Stop();

    std::string FFolder;
    std::string FLink;
    std::unique_ptr<TProcess> FProcess;
};

}  // namespace kestrane::cli
