#include "TPortTable.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "DeviceFactory.h"
#include "SystemError.h"

namespace vastrel {

namespace {

// How long ClosePort waits for the calls it aborted. An aborted call returns within
// microseconds; this only bounds the damage of one that does not.
constexpr std::chrono::milliseconds CloseWait{2000};
// How long the library's end waits for the calls it aborted to leave.
constexpr std::chrono::milliseconds FinishWait{1000};
// 512 bytes take about half a second at 9600 baud.
constexpr uint32_t SendPiece = 512;

}  // namespace

TClock::time_point TPort::Deadline() const {
    const int32_t wait = FSilent.load() && FTimeoutMs > SilentWaitMs ? SilentWaitMs : FTimeoutMs;
    return TClock::now() + std::chrono::milliseconds(wait);
}

template <typename Step>
TResult TPort::Transfer(bool sending, uint32_t count, Step step) {
    TResult result;
    while (result.Moved < count) {
        // In pieces that go out well within a wait even at 9600 baud: a device that moves a
        // piece only whole (a COM port's overlapped write) still shows progress in time.
        const uint32_t piece = std::min(count - result.Moved, SendPiece);
        TClock::time_point deadline = Deadline();
        if (sending)
            deadline = std::min(deadline, TClock::now() + std::chrono::milliseconds(SendStallMs));
        const TStep s = step(result.Moved, piece, deadline);
        result.Moved += s.Moved;
        if (!sending && s.Moved > 0)
            FSilent = false;
        switch (s.End) {
            case TStepEnd::Moved:
                continue;
            case TStepEnd::TimedOut:
                // The printer said nothing (a receive), or took nothing more (a send).
                if (sending || result.Moved == 0)
                    FSilent = true;
                result.Error = ErrorFor(TFailure::TimedOut);
                return result;
            case TStepEnd::Aborted:
                result.Error = ErrorFor(TFailure::Aborted);
                return result;
            case TStepEnd::Failed:
                result.Error = s.Error != 0 ? s.Error : ErrorFor(TFailure::LineDropped);
                return result;
        }
    }
    return result;
}

TResult TPort::Receive(uint8_t* data, uint32_t count) {
    return Transfer(false, count, [&](uint32_t offset, uint32_t piece, TClock::time_point end) {
        return FDevice->Read(data + offset, piece, end);
    });
}

TResult TPort::ReceiveWithin(uint8_t* data, uint32_t count, uint32_t waitMs) {
    TResult result;
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(waitMs);
    while (result.Moved < count) {
        const TStep s = FDevice->Read(data + result.Moved, count - result.Moved, deadline);
        result.Moved += s.Moved;
        switch (s.End) {
            case TStepEnd::Moved:
                continue;
            case TStepEnd::TimedOut:
                result.Error = ErrorFor(TFailure::TimedOut);
                return result;
            case TStepEnd::Aborted:
                result.Error = ErrorFor(TFailure::Aborted);
                return result;
            case TStepEnd::Failed:
                result.Error = s.Error != 0 ? s.Error : ErrorFor(TFailure::LineDropped);
                return result;
        }
    }
    return result;
}

TResult TPort::Send(const uint8_t* data, uint32_t count) {
    return Transfer(true, count, [&](uint32_t offset, uint32_t piece, TClock::time_point end) {
        return FDevice->Write(data + offset, piece, end);
    });
}

bool TPort::Enter() {
    std::lock_guard<std::mutex> lock(FLock);
    if (FClosing)
        return false;
    ++FUses;
    return true;
}

void TPort::Leave() {
    std::lock_guard<std::mutex> lock(FLock);
    if (--FUses == 0)
        FLeft.notify_all();
}

bool TPort::Shutdown(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(FLock);
    FClosing = true;
    if (!FDevice)
        return true;
    FDevice->Abort();
    if (!FLeft.wait_for(lock, bound, [this] { return FUses == 0; }))
        return false;
    FDevice.reset();
    return true;
}

int32_t TPortTable::Open(uint16_t portNo, uint32_t access, uint32_t share, int32_t timeoutMs,
                         int& error) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FPorts.try_emplace(portNo).second) {
            error = ErrorFor(TFailure::InUse);
            return -1;
        }
    }
    // Opening may take a while on real hardware; the null entry keeps the number reserved
    // without holding the table.
    std::shared_ptr<TPort> port;
    try {
        if (std::unique_ptr<TDevice> device =
                OpenDevice(PortConfigFor(portNo), access, share, error)) {
            port = std::make_shared<TPort>(std::move(device), timeoutMs);
        }
    } catch (...) {
        port.reset();
        error = ErrorFor(TFailure::BadArgument);
    }
    std::lock_guard<std::mutex> lock(FLock);
    if (!port) {
        FPorts.erase(portNo);
        return -1;
    }
    FPorts[portNo] = port;
    return port->Device().Handle();
}

TPortTable::TUse TPortTable::Use(uint16_t portNo) {
    std::lock_guard<std::mutex> lock(FLock);
    auto it = FPorts.find(portNo);
    if (it == FPorts.end() || !it->second || !it->second->Enter())
        return TUse();
    return TUse(it->second);
}

bool TPortTable::Close(uint16_t portNo) {
    std::shared_ptr<TPort> port;
    {
        std::lock_guard<std::mutex> lock(FLock);
        auto it = FPorts.find(portNo);
        if (it == FPorts.end())
            return true;
        if (!it->second)
            return false;  // another thread is opening it right now
        port = std::move(it->second);
        FPorts.erase(it);
    }
    // Out of the table, so no new call can reach it; the calls already inside are aborted.
    if (port->Shutdown(CloseWait))
        return true;
    // Still in use: keep the number taken so that the next ClosePort tries again.
    std::lock_guard<std::mutex> lock(FLock);
    FPorts.try_emplace(portNo, std::move(port));
    return false;
}

bool TPortTable::CloseAll() {
    std::vector<uint16_t> open;
    {
        std::lock_guard<std::mutex> lock(FLock);
        for (const auto& entry : FPorts)
            open.push_back(entry.first);
    }
    bool closed = true;
    for (uint16_t port : open)
        closed = Close(port) && closed;
    return closed;
}

namespace {

// Constant-initialised and without destructors: they outlive every static destructor, and the
// table is freed by FinishPorts alone.
std::atomic<TPortTable*> GTable{nullptr};
std::atomic<int> GCalls{0};  // exports inside the library now
std::atomic<bool> GFinished{false};

}  // namespace

TCall::TCall() : FHeld(true) {
    // Counted first and checked after: FinishPorts either sees this call or the call sees
    // the end (both sequentially consistent).
    GCalls.fetch_add(1);
    if (GFinished.load()) {
        GCalls.fetch_sub(1);
        FHeld = false;
    }
}

TCall::~TCall() {
    if (FHeld)
        GCalls.fetch_sub(1);
}

TPortTable& TCall::Ports() const {
    TPortTable* table = GTable.load();
    if (table == nullptr) {
        auto created = std::make_unique<TPortTable>();
        if (GTable.compare_exchange_strong(table, created.get()))
            table = created.release();
    }
    return *table;
}

void FinishPorts() {
    GFinished.store(true);
    TPortTable* table = GTable.load();
    if (table == nullptr)
        return;
    // Aborts the calls in progress; they leave at once, and no new one comes in.
    table->CloseAll();
    const auto end = TClock::now() + FinishWait;
    while (GCalls.load() > 0 && TClock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A call still inside (say, connecting to a network printer) keeps the table under it.
    if (GCalls.load() == 0 && table->CloseAll())
        std::unique_ptr<TPortTable> freed(GTable.exchange(nullptr));
}

}  // namespace vastrel
