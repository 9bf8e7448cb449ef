// The printer's end of a serial line that the driver opens as COM<Port()>: the master of a
// pseudo-terminal on Linux; under Wine the far port of a pair of COM ports that
// serial_wine.sh joins back to back. A test drives the driver's end through the serial
// library and plays the printer here, so one suite holds for both transports.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrane::test {

class TPrinterEnd {
  public:
    // Line 0 or 1 of the run: two lines exist, for the tests that drive ports side by side.
    explicit TPrinterEnd(int line);
    ~TPrinterEnd();
    TPrinterEnd(const TPrinterEnd&) = delete;
    TPrinterEnd& operator=(const TPrinterEnd&) = delete;

    // The COM number the driver's end answers to.
    uint16_t Port() const;
    void Write(const std::vector<uint8_t>& bytes) const;
    // Whatever arrives within the time, up to count bytes.
    std::vector<uint8_t> Read(size_t count,
                              std::chrono::milliseconds within = std::chrono::seconds(2)) const;

  private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// What differs between the transports, as data for the shared tests.
struct TTransport {
    // A COM number that names no device.
    uint16_t MissingPort;
    // Whether a send the far end never reads fills the line and blocks (a pty's buffer does;
    // the relay under Wine keeps reading).
    bool SendCanBlock;
    // How early a time-out may end by the transport's clock granularity, in ms.
    int TimeoutSlackMs;
    // Exchanges per line in the parallel test: a round trip under Wine costs far more.
    int ParallelRounds;
    // How long a written byte takes to reach the driver's input queue, in ms.
    int SettleMs;
    // Whether VASTREL_COM<n> may name a serial device (Linux), or only a network printer.
    bool DevicePathsConfigurable;
    // The name of COM<port> when nothing is configured.
    std::string (*DefaultName)(uint16_t port);
};
extern const TTransport Transport;

// The system's error codes the serial library leaves for each failure, on this platform.
struct TErrorCodes {
    int TimedOut;
    int Aborted;  // by ClosePort from another thread
    int NotOpen;
    int InUse;
    int BadArgument;
    int Missing;     // a device that does not exist
    int Reset;       // a network printer reset the connection
    int PeerClosed;  // a network printer closed the connection
};
extern const TErrorCodes Codes;

// Sets a variable of the process environment; an empty value removes it.
void SetEnvironment(const std::string& name, const std::string& value);

}  // namespace kestrane::test
