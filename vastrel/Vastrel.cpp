// The seven exports. Each reads the low 16 bits of its port argument and lets no exception
// out.
#include "Vastrel.h"

#include <atomic>

#include "TPortTable.h"

namespace {

using vastrel::Ports;

std::atomic<int32_t> WaitTimeoutMs{30000};

uint16_t PortNo(uint32_t port) {
    return static_cast<uint16_t>(port & 0xFFFF);
}

}  // namespace

extern "C" {

int32_t VASTREL_CALL SetWaitTimeout(int32_t milliseconds) {
    WaitTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
    return 1;
}

int32_t VASTREL_CALL OpenPort(uint32_t port, int32_t access, int32_t share, int32_t /*mode*/,
                              int32_t /*reserved1*/, int32_t /*reserved2*/) {
    try {
        if (PortNo(port) == 0)
            return -1;
        return Ports().Open(PortNo(port), static_cast<uint32_t>(access),
                            static_cast<uint32_t>(share), WaitTimeoutMs.load());
    } catch (...) {
        return -1;
    }
}

int32_t VASTREL_CALL SetupPort(uint32_t port, int32_t inQueue, int32_t outQueue) {
    try {
        auto use = Ports().Use(PortNo(port));
        if (!use || inQueue < 0 || outQueue < 0)
            return 0;
        return use->Device().Setup(static_cast<uint32_t>(inQueue), static_cast<uint32_t>(outQueue))
                   ? 1
                   : 0;
    } catch (...) {
        return 0;
    }
}

int32_t VASTREL_CALL PurgePort(uint32_t port, int32_t flags) {
    try {
        auto use = Ports().Use(PortNo(port));
        if (!use)
            return 0;
        return use->Device().Purge(static_cast<uint32_t>(flags)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t VASTREL_CALL SendPort(uint32_t port, const void* data, int32_t count) {
    try {
        if (count <= 0 || data == nullptr)
            return 0;
        auto use = Ports().Use(PortNo(port));
        if (!use)
            return 0;
        return static_cast<int32_t>(
            use->Send(static_cast<const uint8_t*>(data), static_cast<uint32_t>(count)));
    } catch (...) {
        return 0;
    }
}

int32_t VASTREL_CALL ReceivePort(uint32_t port, void* data, uint32_t count) {
    try {
        auto use = Ports().Use(PortNo(port));
        if (!use)
            return 0;
        if (count == 0)
            return 1;
        if (data == nullptr)
            return 0;
        return use->Receive(static_cast<uint8_t*>(data), count) == count ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t VASTREL_CALL ClosePort(uint32_t port) {
    try {
        return Ports().Close(PortNo(port)) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
