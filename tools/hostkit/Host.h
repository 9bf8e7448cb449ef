// A test host: loads the real library exactly as a host application does (dlopen /
// LoadLibrary), reaches every export through a function pointer, puts garbage into the upper
// half of every 16-bit argument's slot, and serves the library's owner-thread steps from its
// own event loop (a poll loop on Linux, a message loop on Windows) while it waits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kestrane.h"

namespace kestrane::e2e {

struct THostEvent {
    std::string Name;
    int32_t Value;
    bool operator==(const THostEvent&) const = default;
};
using THostEvents = std::vector<THostEvent>;

class THost {
  public:
    // Garbage for the upper half of a 16-bit argument's slot.
    static constexpr uint32_t Junk = 0xDEAD0000u;

    THost() = default;
    ~THost() { Unload(); }
    THost(const THost&) = delete;
    THost& operator=(const THost&) = delete;

    // Loads the library (from where the build put it) and registers the event recorder.
    bool Load();
    // Unloads it; the library must stop everything it runs.
    void Unload();
    bool Loaded() const { return FModule != nullptr; }

    int32_t Add(uint16_t n) { return FAddPrinter(Junk | n); }
    int32_t Remove(uint16_t n) { return FRemovePrinter(Junk | n); }
    uint16_t Status(uint16_t n) { return FTransmitPrinterStatus(Junk | n); }
    int32_t Begin(uint16_t printer, uint16_t backup, int32_t id, uint16_t type, uint16_t hours) {
        return FBeginJob(Junk | printer, Junk | backup, id, Junk | type, Junk | hours);
    }
    int32_t Line(const std::string& text, uint16_t red = 0, bool ln = true) {
        const auto f = ln ? FPrintLineLn : FPrintLine;
        return f(text.data(), Junk | uint32_t(text.size()), Junk | 16, Junk | red);
    }
    int32_t Feed(uint16_t lines) { return FFeedPaper(Junk | lines); }
    int32_t Cut() { return FNewPage(); }
    int32_t Commit() { return FCommitJob(); }
    int32_t RemoveJob(int32_t id, uint16_t type) { return FRemoveJob(id, Junk | type); }
    int32_t Callback(int32_t context, TDriverCallback cb) { return FInitCallbackEx(context, cb); }
    int32_t Properties(int32_t window) { return FShowProperties(window); }
    // The raw export, for calls with arguments the helpers above would tidy.
    int32_t(KESTRANE_CALL* RawAddPrinter())(uint32_t) { return FAddPrinter; }
    uint16_t(KESTRANE_CALL* RawStatus())(uint32_t) { return FTransmitPrinterStatus; }

    // Any export of the loaded library by name (nullptr before Load or when it is missing),
    // for calls the helpers above would tidy: F is the function type, with KESTRANE_CALL.
    template <class F>
    F* Export(const char* name) {
        return FModule == nullptr ? nullptr : reinterpret_cast<F*>(Resolve(name));
    }

    // Serves the library's steps for ms milliseconds.
    void Pump(int ms);
    // Serves them until cond holds; false when ms passed first.
    bool PumpUntil(const std::function<bool()>& cond, int ms);
    // Waits for an event (name, value) counting from the start of the log.
    bool WaitFor(const std::string& name, int32_t value, int ms, size_t occurrences = 1);

    THostEvents& Events() { return FEvents; }
    size_t Count(const std::string& name, int32_t value) const;

    // Whether the library is still mapped in this process (after Unload: it must not be,
    // unless a worker could not be stopped).
    static bool LibraryMapped();

  private:
    bool LoadModule();
    static int32_t KESTRANE_CALL Record(int32_t context, int32_t value, const char* name);
    void* Resolve(const char* name);
    void ServeOnce(int ms);  // one round of the platform's event loop

    void* FModule = nullptr;
    THostEvents FEvents;
    int32_t(KESTRANE_CALL* FAddPrinter)(uint32_t) = nullptr;
    int32_t(KESTRANE_CALL* FRemovePrinter)(uint32_t) = nullptr;
    uint16_t(KESTRANE_CALL* FTransmitPrinterStatus)(uint32_t) = nullptr;
    int32_t(KESTRANE_CALL* FBeginJob)(uint32_t, uint32_t, int32_t, uint32_t, uint32_t) = nullptr;
    int32_t(KESTRANE_CALL* FCommitJob)() = nullptr;
    int32_t(KESTRANE_CALL* FRemoveJob)(int32_t, uint32_t) = nullptr;
    int32_t(KESTRANE_CALL* FFeedPaper)(uint32_t) = nullptr;
    int32_t(KESTRANE_CALL* FNewPage)() = nullptr;
    int32_t(KESTRANE_CALL* FPrintLine)(const char*, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t(KESTRANE_CALL* FPrintLineLn)(const char*, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t(KESTRANE_CALL* FInitCallbackEx)(int32_t, TDriverCallback) = nullptr;
    int32_t(KESTRANE_CALL* FShowProperties)(int32_t) = nullptr;
    int32_t (*FDispatchFd)() = nullptr;
    int32_t (*FDispatch)() = nullptr;
};

}  // namespace kestrane::e2e
