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
//
// The status exchange keeps count of the answers the printer owes (TAnswerLedger): every byte
// that goes out is read as the printer reads it, so an ESC v inside a ticket counts too, and
// each answer that comes is matched to its request. The count starts again with each opening.
// Input is purged before a request only while nothing is owed. The wait for the answers counts
// silence from when the printer has taken every byte (AnswerWait.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "device/SerialApi.h"
#include "device/TAnswerLedger.h"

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

    // One status request and the wait for every answer owed, the port's only exchange.
    struct TRequest {
        // The first request of a poll: its answer is the one wanted (after a ticket, the
        // ticket's own). Later ones are retries of the same poll.
        bool First = true;
        uint32_t QuietMs = 30000;  // once the printer has taken every byte
        uint32_t StallMs = 5000;   // bytes wait and nothing moves: the printer stopped reading
        std::optional<uint32_t> DeadlineMs;  // for this whole exchange
    };
    // Answered: every owed answer came (or, on a retry, the printer answered and fell quiet:
    // the rest were lost and are forgotten). Uncounted: the answers cannot be matched any
    // more (a command sent makes the printer send bytes of its own); only a new opening
    // counts again.
    enum class TAnswer { Answered, SendFailed, Silent, Stalled, Uncounted };
    struct TExchange {
        TAnswer Got = TAnswer::Silent;
        uint16_t Status = 0;          // the printer's state now, when answered
        std::optional<uint16_t> Own;  // the wanted request's answer, when it can be matched
        uint32_t Bytes = 0;           // answers that came during this exchange
        bool DeadlinePassed = false;
    };
    TExchange Transact(const TRequest& request);
    // The same with the first request's defaults; status is set only when answered.
    TAnswer Transact(uint16_t& status);

    // Whether the printer has answered every request and been sent nothing since: it holds
    // nothing unconfirmed, so it answers at once.
    bool Idle() const { return !FUnconfirmed && FLedger.Owed() == 0; }
    const TAnswerLedger& Ledger() const { return FLedger; }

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
    // The worker's own: only the thread that makes the calls touches them.
    TAnswerLedger FLedger;
    bool FUnconfirmed = false;  // bytes went out since the printer last answered everything

    bool Enter(bool opening);
    void Leave(bool opening);
    // ClosePort with its trace; FOpen follows the result. Called by whoever is the port's one
    // user at that moment.
    void CloseNow();
    void TraceFailure(const char* call, int32_t result, int32_t error, uint32_t count);
};

}  // namespace kestrane
