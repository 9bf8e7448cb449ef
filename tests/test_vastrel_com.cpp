// Vastrel and OpenComPort under Wine, on COM port pairs that serial_wine.sh joins back to back
// through pseudo-terminals: the test drives one end as the driver does and plays the printer
// on the other.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/OpenComPort.h"

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

int64_t MsBetween(TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// "41:42 43:44": the driver's end, then the printer's end, of each pair.
std::vector<std::pair<uint16_t, uint16_t>> Pairs() {
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    const char* text = std::getenv("KESTRANE_TEST_COM_PAIRS");
    unsigned a = 0, b = 0;
    int used = 0;
    // The %n stores how many characters were consumed and is not counted in the result, hence the
    // comparison with 2. For "41:42 43:44" the first pass consumes 5 characters and leaves "
    // 43:44"; at the end of the text sscanf no longer returns 2. An unset variable gives an empty
    // list.
    while (text && std::sscanf(text, " %u:%u%n", &a, &b, &used) == 2) {
        pairs.emplace_back(static_cast<uint16_t>(a), static_cast<uint16_t>(b));
        text += used;
    }
    return pairs;
}

constexpr int32_t Access = static_cast<int32_t>(0xC0000000u);

// The time-out is set before the open, so a test chooses its wait in one call. The 30 s default is
// long enough that a receive ending much sooner must have ended for another reason.
int32_t Open(uint32_t port, int32_t timeoutMs = 30000) {
    SetWaitTimeout(timeoutMs);
    return OpenPort(port, Access, 0, 0x81, 0, 1);
}

// Points the program's own import of a kernel32 function somewhere else while it lives. The
// line settings code is linked into this program, so its calls go through these slots.
template <typename TFunction>
class TImportHook {
  public:
    // Walks the import table of the running program, found through its DOS and NT headers. The
    // offsets stored there are relative to the load address, so base is added to each. If no
    // import has the given name, FSlot stays null, which Installed reports.
    TImportHook(const char* name, TFunction replacement) {
        auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        // The descriptor list carries no count; an entry with a zero Name ends it.
        for (auto* imp =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
             imp->Name != 0; ++imp) {
            if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), "kernel32.dll") != 0) {
                continue;
            }
            // Two parallel arrays describe the imports: the first still holds the names, the
            // second holds the addresses the loader filled in. They must advance together, since a
            // name's index is what locates its slot.
            auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                // An import by ordinal has no name record, so following its value as an offset
                // would read an unrelated address.
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0)
                    continue;
                FSlot = &slots->u1.Function;
                // Saved before Store overwrites the slot, which is the only place the address is
                // read from. The destructor puts it back.
                FOriginal = reinterpret_cast<TFunction>(*FSlot);
                Store(reinterpret_cast<uintptr_t>(replacement));
                return;
            }
        }
    }
    ~TImportHook() {
        if (FSlot)
            Store(reinterpret_cast<uintptr_t>(FOriginal));
    }
    TImportHook(const TImportHook&) = delete;
    TImportHook& operator=(const TImportHook&) = delete;
    bool Installed() const { return FSlot != nullptr; }
    TFunction Original() const { return FOriginal; }

  private:
    // Import slots may lie in read-only memory, so the page is made writable for the assignment
    // and then given its former protection. The second call needs somewhere to write the
    // protection it replaces, and reuses old.
    void Store(uintptr_t value) {
        DWORD old = 0;
        VirtualProtect(FSlot, sizeof *FSlot, PAGE_READWRITE, &old);
        *FSlot = value;
        VirtualProtect(FSlot, sizeof *FSlot, old, &old);
    }
    // The type is taken from the thunk structure, so the slot has pointer width in both 32-bit and
    // 64-bit builds.
    decltype(IMAGE_THUNK_DATA::u1.Function)* FSlot = nullptr;
    TFunction FOriginal = nullptr;
};

// The recording functions call through these pointers. Calling the API by name would go through
// the hooked slot and come straight back to the recorder without end.
decltype(&GetCommState) RealGetCommState = &GetCommState;
decltype(&SetCommState) RealSetCommState = &SetCommState;
DCB Delivered{}, Written{};
HANDLE LastPortHandle = INVALID_HANDLE_VALUE;

// Copied after the real call, because that call fills the structure in.
BOOL WINAPI RecordingGetCommState(HANDLE port, LPDCB dcb) {
    const BOOL ok = RealGetCommState(port, dcb);
    Delivered = *dcb;
    return ok;
}
// Copied before the real call, so it shows what the caller asked for and not what the system made
// of it. The handle is kept because OpenComPort reports only success or failure, and the test
// later reads the settings back.
BOOL WINAPI RecordingSetCommState(HANDLE port, LPDCB dcb) {
    Written = *dcb;
    LastPortHandle = port;
    return RealSetCommState(port, dcb);
}
HANDLE Handle() {
    return LastPortHandle;
}

class VastrelCom : public testing::Test {
  protected:
    // The fatal assertion leaves SetUp before the second pair is indexed, and googletest then
    // skips the test body.
    void SetUp() override {
        const auto pairs = Pairs();
        ASSERT_GE(pairs.size(), 2u) << "run through serial_wine.sh";
        Port = pairs[0].first;
        Far = pairs[0].second;
        Port2 = pairs[1].first;
        Far2 = pairs[1].second;
    }
    uint16_t Port = 0, Far = 0, Port2 = 0, Far2 = 0;
};

}  // namespace

// The hooks are locals, so the import slots are restored even when a fatal assertion leaves the
// test early.
TEST_F(VastrelCom, OpenComPortWritesTheTabledDcb) {
    // What OpenComPort hands to SetCommState, seen through the program's own import of it.
    TImportHook<decltype(&GetCommState)> get("GetCommState", &RecordingGetCommState);
    TImportHook<decltype(&SetCommState)> set("SetCommState", &RecordingSetCommState);
    ASSERT_TRUE(get.Installed() && set.Installed());
    // Must happen before OpenComPort runs, so that the recorders forward to the addresses found in
    // the slots.
    RealGetCommState = get.Original();
    RealSetCommState = set.Original();
    // Cleared so that a zero DCBlength afterwards can only mean that nothing was recorded.
    Delivered = {};
    Written = {};
    ASSERT_TRUE(kestrane::OpenComPort(kestrane::VastrelSerialApi(), Port));
    ASSERT_NE(Written.DCBlength, 0u) << "SetCommState was not called";
    uint32_t flags = 0;
    // The bit fields follow two 32-bit members, DCBlength and BaudRate, and so start at byte 8.
    // 0x2429 is 0x2000 + 0x400 + 0x20 + 0x8 + 0x1: RTS handshake, error character, DTR handshake,
    // DSR output flow and binary mode. The single comparison covers the reserved bits too, and the
    // field checks below show which setting differs when it fails.
    std::memcpy(&flags, reinterpret_cast<const unsigned char*>(&Written) + 8, sizeof flags);
    EXPECT_EQ(flags, 0x2429u);
    EXPECT_EQ(Written.BaudRate, 9600u);
    EXPECT_EQ(Written.fBinary, 1u);
    EXPECT_EQ(Written.fParity, 0u);
    EXPECT_EQ(Written.fOutxCtsFlow, 0u);
    EXPECT_EQ(Written.fOutxDsrFlow, 1u);
    EXPECT_EQ(Written.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
    EXPECT_EQ(Written.fDsrSensitivity, 0u);
    EXPECT_EQ(Written.fTXContinueOnXoff, 0u);
    EXPECT_EQ(Written.fOutX, 0u);
    EXPECT_EQ(Written.fInX, 0u);
    EXPECT_EQ(Written.fErrorChar, 1u);
    EXPECT_EQ(Written.fNull, 0u);
    EXPECT_EQ(Written.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
    EXPECT_EQ(Written.fAbortOnError, 0u);
    EXPECT_EQ(Written.ByteSize, 8);
    EXPECT_EQ(Written.Parity, NOPARITY);
    EXPECT_EQ(Written.StopBits, ONESTOPBIT);
    EXPECT_EQ(static_cast<uint8_t>(Written.ErrorChar), 0x3F);
    EXPECT_EQ(static_cast<uint8_t>(Written.EofChar), 0xFF);
    // The rest as the port had it.
    EXPECT_EQ(Written.XonLim, Delivered.XonLim);
    EXPECT_EQ(Written.XoffLim, Delivered.XoffLim);
    EXPECT_EQ(Written.XonChar, Delivered.XonChar);
    EXPECT_EQ(Written.XoffChar, Delivered.XoffChar);
    EXPECT_EQ(Written.EvtChar, Delivered.EvtChar);

    // Read back from the port. Wine rebuilds the DCB from the terminal's termios and keeps
    // no DSR flow, DTR handshake or error character (it reports RTS handshake as CTS flow),
    // so only what it does keep is checked here.
    DCB now{};
    now.DCBlength = sizeof now;
    // Calls the real function directly, which leaves Delivered as it was recorded.
    ASSERT_TRUE(RealGetCommState(Handle(), &now));
    EXPECT_EQ(now.BaudRate, 9600u);
    EXPECT_EQ(now.ByteSize, 8);
    EXPECT_EQ(now.Parity, NOPARITY);
    EXPECT_EQ(now.StopBits, ONESTOPBIT);
    EXPECT_EQ(now.fBinary, 1u);
    EXPECT_EQ(now.fParity, 0u);
    EXPECT_EQ(now.fOutX, 0u);
    EXPECT_EQ(now.fInX, 0u);
    EXPECT_EQ(static_cast<uint8_t>(now.EofChar), 0xFF);
    EXPECT_NE(ClosePort(Port), 0);
}

TEST_F(VastrelCom, LineSettingsRefuseWhatIsNoPort) {
    // An event is a valid handle but no communications device, so the refusal comes from the kind
    // of object and not from a bad handle value. Windows handles have 32 significant bits, so the
    // narrowing cast below keeps the handle usable.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(
        kestrane::ApplyLineSettings(static_cast<int32_t>(reinterpret_cast<intptr_t>(event))));
    CloseHandle(event);
}

TEST_F(VastrelCom, BytesCrossUnchangedBothWays) {
    ASSERT_TRUE(kestrane::OpenComPort(kestrane::VastrelSerialApi(), Port));
    ASSERT_NE(Open(Far, 3000), -1);
    // Every byte value is sent once, so flow-control characters, line ends and zero bytes would
    // all show up if the line altered or dropped them. The 0xAA prefill makes positions that were
    // never written stand out.
    std::vector<uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    std::vector<uint8_t> got(256, 0xAA);
    // The upper half of the port number carries a junk value, and the call must still reach the
    // same port: only the low 16 bits select it.
    EXPECT_EQ(SendPort(0xBEEF0000u | Port, all.data(), 256), 256);
    EXPECT_NE(ReceivePort(Far, got.data(), 256), 0);
    EXPECT_EQ(got, all);

    // The printer's answer comes back in two pieces and is waited for whole.
    std::thread printer([&] {
        const uint8_t first = 0x10, rest[2] = {0x20, 0x30};
        SendPort(Far, &first, 1);
        std::this_thread::sleep_for(50ms);
        SendPort(Far, rest, 2);
    });
    uint8_t answer[3] = {};
    EXPECT_NE(ReceivePort(0x12340000u | Port, answer, 3), 0);
    // Joined before the ports are closed, so the thread cannot still be sending on Far at that
    // point.
    printer.join();
    EXPECT_EQ(std::vector<uint8_t>(answer, answer + 3), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
    EXPECT_NE(ClosePort(Port), 0);
    EXPECT_NE(ClosePort(Far), 0);
}

// The far end sends "old", the purge drops it, and "N" must then be the first byte read. Without
// the purge the first receive would deliver 'o'. The last receive has to time out, which shows
// that nothing else was left in the queue.
TEST_F(VastrelCom, PurgeDiscardsPendingInput) {
    ASSERT_NE(Open(Port, 300), -1);
    ASSERT_NE(Open(Far, 300), -1);
    EXPECT_EQ(SendPort(Far, "old", 3), 3);
    std::this_thread::sleep_for(100ms);  // through the relay into the port's input queue
    EXPECT_NE(PurgePort(Port, 10), 0);
    EXPECT_EQ(SendPort(Far, "N", 1), 1);
    uint8_t b = 0;
    EXPECT_NE(ReceivePort(Port, &b, 1), 0);
    EXPECT_EQ(b, 'N');
    EXPECT_EQ(ReceivePort(Port, &b, 1), 0);
    EXPECT_NE(ClosePort(Port), 0);
    EXPECT_NE(ClosePort(Far), 0);
}

TEST_F(VastrelCom, SilentPrinterTimesOut) {
    ASSERT_NE(Open(Port, 200), -1);
    // A marker value: it must still be there afterwards, since a receive that times out may not
    // touch the buffer.
    uint8_t b = 0x55;
    const auto start = TClock::now();
    EXPECT_EQ(ReceivePort(Port, &b, 1), 0);
    const int64_t ms = MsBetween(start, TClock::now());
    // The lower bound sits 10 ms under the time-out to allow for coarse timers, and still catches
    // a receive that returns at once.
    EXPECT_GE(ms, 190);
    EXPECT_LT(ms, 1500);  // a busy machine may be late; a wrong time-out is 30 s
    EXPECT_EQ(b, 0x55);
    std::printf("[ timing ] silent receive with 200 ms time-out returned after %lld ms\n",
                static_cast<long long>(ms));
    EXPECT_NE(ClosePort(Port), 0);
}

TEST_F(VastrelCom, CloseFromAnotherThreadAbortsBlockedReceive) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_NE(Open(Port), -1);  // 30 s time-out
        // -7 marks a receive that has not returned yet; the aborted one must give 0.
        std::atomic<int32_t> result{-7};
        // A plain variable is enough here: the worker writes it before it ends and the test reads
        // it after join, which orders the two.
        TClock::time_point returned;
        std::thread worker([&] {
            uint8_t b = 0;
            result = ReceivePort(Port, &b, 1);
            returned = TClock::now();
        });
        // Gives the worker time to get into the receive, so that the close meets a call that is
        // already waiting.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(result, -7) << "the receive should still be blocked";
        // Taken before ClosePort, so the measured time includes the close itself as well as the
        // worker's wake-up.
        const auto closing = TClock::now();
        EXPECT_NE(ClosePort(Port), 0);
        worker.join();
        const int64_t ms = MsBetween(closing, returned);
        EXPECT_EQ(result, 0);
        EXPECT_LT(ms, 1000);  // blocked for good, it would wait out the 30 s time-out
        std::printf("[ timing ] blocked receive ended %lld ms after ClosePort began\n",
                    static_cast<long long>(ms));
    }
    // And the port opens again at once: the close really let go of the device.
    EXPECT_NE(Open(Port), -1);
    EXPECT_NE(ClosePort(Port), 0);
}

TEST_F(VastrelCom, OnePortOneUser) {
    ASSERT_NE(Open(Port), -1);
    EXPECT_EQ(Open(Port), -1);
    // The same port with other upper bits counts as the port already open, so it is refused as
    // well.
    EXPECT_EQ(Open(0x00010000u | Port), -1);
    EXPECT_NE(ClosePort(Port), 0);
    EXPECT_NE(Open(Port), -1);
    // Closing under yet another upper half releases the port, and the send that follows moves no
    // bytes.
    EXPECT_NE(ClosePort(0xFFFF0000u | Port), 0);
    EXPECT_EQ(SendPort(Port, "x", 1), 0);
}

TEST_F(VastrelCom, MissingPortsDoNotOpen) {
    EXPECT_EQ(Open(199), -1);  // no such device in the prefix
    EXPECT_FALSE(kestrane::OpenComPort(kestrane::VastrelSerialApi(), 199));
    EXPECT_EQ(Open(0), -1);
    uint8_t b = 0;
    // On a port that was never opened, setup, purge and receive return 0, while the close still
    // reports success.
    EXPECT_EQ(SetupPort(199, 512, 512), 0);
    EXPECT_EQ(PurgePort(199, 10), 0);
    EXPECT_EQ(ReceivePort(199, &b, 1), 0);
    EXPECT_NE(ClosePort(199), 0);
}

TEST_F(VastrelCom, PortsWorkInParallel) {
    constexpr int Rounds = 50;
    // Counts complete round trips only: a failed or wrong step skips to the next round, and the
    // total then falls short of Rounds.
    auto run = [](uint16_t port, uint16_t farEnd, std::atomic<int>& good) {
        for (int i = 0; i < Rounds; ++i) {
            // The value changes with the round and the port, so a stale byte or one from the other
            // pair is noticed. Port 41 in round 0 sends 41 and expects the complement, 214, back;
            // an echo of the sent byte can never pass as the reply.
            const uint8_t out = static_cast<uint8_t>(i + port);
            uint8_t seen = 0, in = 0;
            if (SendPort(port, &out, 1) != 1)
                continue;
            if (ReceivePort(farEnd, &seen, 1) == 0 || seen != out)
                continue;
            const uint8_t reply = static_cast<uint8_t>(~out);
            if (SendPort(farEnd, &reply, 1) != 1)
                continue;
            if (ReceivePort(port, &in, 1) != 0 && in == reply)
                ++good;
        }
    };
    // All four ends are open before either thread starts, so neither thread can meet a port that
    // is not ready.
    for (uint16_t p : {Port, Far, Port2, Far2})
        ASSERT_NE(Open(p, 3000), -1) << p;
    std::atomic<int> goodA{0}, goodB{0};
    const auto start = TClock::now();
    // std::thread copies its arguments and an atomic cannot be copied, so the counters are passed
    // through std::ref.
    std::thread ta(run, Port, Far, std::ref(goodA));
    std::thread tb(run, Port2, Far2, std::ref(goodB));
    // Both threads must finish before the totals are compared and the ports closed.
    ta.join();
    tb.join();
    EXPECT_EQ(goodA, Rounds);
    EXPECT_EQ(goodB, Rounds);
    std::printf("[ timing ] %d exchanges on each of two pairs in %lld ms\n", Rounds,
                static_cast<long long>(MsBetween(start, TClock::now())));
    for (uint16_t p : {Port, Far, Port2, Far2})
        EXPECT_NE(ClosePort(p), 0) << p;
}
