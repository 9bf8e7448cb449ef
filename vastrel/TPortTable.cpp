#include "TPortTable.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace vastrel {

namespace {

// How long ClosePort waits for the calls it aborted. An aborted call returns within
// microseconds; this only bounds the damage of one that does not.
constexpr std::chrono::milliseconds CloseWait{2000};
// 512 bytes take about half a second at 9600 baud.
constexpr uint32_t SendPiece = 512;

}  // namespace

TClock::time_point TPort::Deadline() const {
    const int32_t wait = FSilent.load() && FTimeoutMs > SilentWaitMs ? SilentWaitMs : FTimeoutMs;
    return TClock::now() + std::chrono::milliseconds(wait);
}

uint32_t TPort::Receive(uint8_t* data, uint32_t count) {
    const TClock::time_point deadline = Deadline();
    const uint32_t received = FDevice->Receive(data, count, deadline);
    if (received > 0)
        FSilent = false;
    else if (TClock::now() >= deadline)
        FSilent = true;
    return received;
}

uint32_t TPort::Send(const uint8_t* data, uint32_t count) {
    // In pieces that go out well within a wait even at 9600 baud: a piece that comes back
    // short met its deadline with the line standing still.
    uint32_t sent = 0;
    while (sent < count) {
        const uint32_t piece = std::min(count - sent, SendPiece);
        const TClock::time_point deadline = Deadline();
        const uint32_t moved = FDevice->Send(data + sent, piece, deadline);
        sent += moved;
        if (moved < piece) {
            if (TClock::now() >= deadline)
                FSilent = true;
            break;
        }
    }
    return sent;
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

int32_t TPortTable::Open(uint16_t portNo, uint32_t access, uint32_t share, int32_t timeoutMs) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FPorts.try_emplace(portNo).second)
            return -1;
    }
    // Opening may take a while on real hardware; the null entry keeps the number reserved
    // without holding the table.
    std::shared_ptr<TPort> port;
    try {
        if (std::unique_ptr<TDevice> device = TDevice::Open(portNo, access, share)) {
            port = std::make_shared<TPort>(std::move(device), timeoutMs);
        }
    } catch (...) {
        port.reset();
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
// Created on first use and freed by the library's unload, not by a static destructor: at
// process exit those run while threads may still be inside a call.
std::atomic<TPortTable*> g_table{nullptr};
}  // namespace

TPortTable& Ports() {
    static TPortTable* const Table = [] {
        auto* created = new TPortTable;
        g_table.store(created);
        return created;
    }();
    return *Table;
}

void FreePorts() {
    TPortTable* table = g_table.exchange(nullptr);
    // A port that cannot be closed is still in a call: keep the table under it.
    if (table != nullptr && table->CloseAll())
        delete table;
}

}  // namespace vastrel
