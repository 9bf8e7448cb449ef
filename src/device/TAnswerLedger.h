// The count of status answers a printer owes, and which of them confirms a ticket.
//
// The printer answers each status request with one byte, in the order of the requests, once it
// has worked through everything it received before the request. So the n-th byte that comes
// back since the port was opened answers the n-th request that went out, whoever wrote it: the
// worker's own ESC v, or an ESC v inside a ticket's text (hosts put their own commands there).
// The ledger reads every byte that goes out as the printer does (command arguments are not
// commands; in double-byte mode a lead byte 0xA1..0xFE takes the next byte with it), counts the
// requests, and takes each byte that comes back as the answer to the oldest request still open.
//
// A ticket is confirmed only by the answer to the first request sent after it (ExpectNext
// before that request goes out), and only once every request sent so far is answered: while
// answers are owed, a byte that came may be a late answer or the answer to a later request whose
// predecessor the printer lost (a power cycle drops the rest of a ticket and its request), and
// the two cannot be told apart. Nothing is trusted any more once a byte came that no request
// asked for, or once the bytes sent held a command whose answers cannot be counted (automatic
// status back, an ID request with a text answer, a definition whose length we cannot follow);
// only Reset, at the next opening of the port, trusts the count again.
//
// Input may be purged only while nothing is owed: a purge with answers owed would drop them and
// leave every later answer matched to the wrong request.
//
// Not thread-safe; one per port, used by the thread that owns the port's exchanges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrane {

class TAnswerLedger {
  public:
    // A fresh count: after the port was opened. The printer is taken to be between commands.
    void Reset();

    // Bytes the printer has been sent (all of what the serial library took, in order, also a
    // part of a send). Returns how many status requests they held.
    uint32_t Sent(const uint8_t* data, size_t count);

    // The answer wanted from now on is the one to the next request Sent counts (normally the
    // ESC v sent right after a ticket or for a poll; if a ticket's last command swallowed that
    // one as its argument, the next request's answer stands in, as it comes after the ticket
    // too). Forgets the byte of the previous one.
    void ExpectNext();

    enum class TArrival {
        Earlier,     // answers a request sent before the wanted one: consumed, not trusted
        Wanted,      // answers the wanted request
        Later,       // answers a request sent after the wanted one
        Unexpected,  // nothing was owed: the count is not to be trusted any more
    };
    // One byte the printer sent.
    TArrival Received(uint8_t byte);

    // The printer answered later requests and then fell quiet with answers still owed: the
    // requests they answer were lost (a power cycle drops what it had not worked through).
    // Nothing is owed from here on, and no byte that came can stand for the wanted answer,
    // since which requests were lost cannot be known; the latest byte stays the printer's state.
    void Resync();

    uint32_t Owed() const { return FRequests - FAnswers; }
    bool Trusted() const { return FTrusted; }
    // Whether a purge of the input now loses no answer that is owed.
    bool MayPurge() const { return Owed() == 0; }

    // The wanted request's answer, once it came, every request is answered and the count is
    // trusted; nullopt otherwise.
    std::optional<uint8_t> Answer() const;
    // The answer to the latest request, under the same conditions: the printer's state now.
    std::optional<uint8_t> Latest() const;

    uint32_t Requests() const { return FRequests; }  // since Reset
    uint32_t Answers() const { return FAnswers; }

  private:
    // Where the printer stands in the byte stream.
    enum class TStep : uint8_t {
        Text,     // between commands
        Prefix,   // after ESC, FS or GS (FPrefix): the command byte comes next
        Dle,      // after DLE: EOT, ENQ and DC4 make a command, anything else is data
        Trail,    // the second byte of a double-byte character
        Skip,     // FSkip more argument bytes
        Header,   // collecting the FNeed bytes of a header that says how long the data is
        UntilNul  // data ended by a NUL (tab stops, some bar codes)
    };

    void Step(uint8_t byte);
    void Command(uint8_t prefix, uint8_t byte);
    void HeaderDone();
    void Skip(uint32_t count);
    void Collect(uint8_t command, uint8_t need);
    void Request() { ++FRequests; }

    TStep FStep = TStep::Text;
    uint8_t FPrefix = 0;
    uint8_t FCommand = 0;  // the command whose header is being collected
    uint8_t FHeader[6] = {};
    uint8_t FHave = 0;
    uint8_t FNeed = 0;
    uint32_t FSkip = 0;
    uint32_t FNulLeft = 0;  // bytes a NUL-ended list may still take before it must end
    bool FDoubleByte = false;

    uint32_t FRequests = 0;
    uint32_t FAnswers = 0;
    uint32_t FWanted = 0;  // 0: none
    std::optional<uint8_t> FWantedByte;
    std::optional<uint8_t> FLatestByte;
    bool FTrusted = true;
};

}  // namespace kestrane
