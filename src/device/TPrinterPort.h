// TPrinterPort: one printer's COM port for the life of one worker: open with the fixed
// arguments and line settings, send, the status exchange, close, and its name in the trace.
//
// Every serial call is a counted use that starts only while the port is not shut: a close from
// another thread (RemovePrinter, unload) shuts the port, calls ClosePort (which ends a call in
// progress) and waits for the uses in flight to leave, so that no call of this object can reach
// the port once another object has opened the same number. An open in progress cannot be
// aborted; it closes the port again itself when it returns into a shut object, and Released
// stays false until then, so the owner keeps the number taken meanwhile.
//
// Every failed serial call leaves a trace line with the system's error, read right after the
// call. Threads: one worker makes the calls; CloseFromOutside and Released may come from any
// other thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "device/SerialApi.h"

namespace kestrane {

class TPrinterPort {
  public:
    TPrinterPort(const TSerialApi& serial, uint16_t portNo);
    TPrinterPort(const TPrinterPort&) = delete;
    TPrinterPort& operator=(const TPrinterPort&) = delete;
    ~TPrinterPort();  // closes the port when it is still open

    uint16_t PortNo() const { return FPortNo; }

    // OpenComPort when the port is not open; true when it is open afterwards. False, without a
    // serial call, once the port was shut.
    bool Open();
    bool IsOpen() const;

    // Writes all count bytes; false when the line took fewer (or the port is shut).
    bool Send(const uint8_t* data, uint32_t count);

    // One status exchange, the only one of the port: drops what the printer sent before,
    // sends ESC v, waits for its answer and decodes it into status. Answered, not sent (the
    // line took nothing), or no answer in time; status is set only when answered.
    enum class TAnswer { Answered, SendFailed, Silent };
    TAnswer Transact(uint16_t& status);

    // The worker's own close (offline pass, end of the worker). Whether the port is closed
    // afterwards; a ClosePort that fails leaves it open, to be tried again.
    bool Close();

    // From another thread: no serial call starts from here on, a call in progress is ended by
    // ClosePort, and the calls in flight are waited for up to waitMs (an open in progress is
    // not: it cannot be ended from outside). ClosePort is called when the port is open, and
    // for the unload also when it is not (an open may be under way). True when nothing is in
    // flight any more.
    bool CloseFromOutside(uint32_t waitMs, bool unload = false);

    // Whether the port was shut from outside.
    bool Shut() const;
    // Shut, nothing in flight and not open: nothing of this object can touch the port again.
    bool Released() const;

  private:
    class TUse;

    const TSerialApi& FSerial;
    const uint16_t FPortNo;
    mutable std::mutex FLock;
    std::condition_variable FLeft;
    int FUses = 0;       // serial calls in flight
    int FOpening = 0;    // of them, opens
    bool FShut = false;  // closed from outside
    bool FOpen = false;

    bool Enter(bool opening);
    void Leave(bool opening);
    // ClosePort with its trace; FOpen follows the result. Called by whoever is the port's one
    // user at that moment.
    void CloseNow();
    void TraceFailure(const char* call, int32_t result, int32_t error, uint32_t count);
};

}  // namespace kestrane
