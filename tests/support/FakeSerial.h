// A scripted serial library for worker and port tests: records every call, answers status
// requests from a script, and can fail opens, settings, sends and closes on request.
// Thread-safe: the worker calls it on its thread while the test inspects it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/SerialApi.h"

namespace kestrane::test {

class TFakeSerial {
  public:
    static TFakeSerial& Get() {
        static TFakeSerial GFake;
        return GFake;
    }

    const TSerialApi& Api() const { return FApi; }

    void Reset() {
        std::lock_guard<std::mutex> lock(FLock);
        FCalls.clear();
        FSent.clear();
        FAnswers.clear();
        FPortAnswers.clear();
        FLastWasStatusRequest.clear();
        FStatus = 0x00;
        FSilent = false;
        OpenOk = true;
        SettingsOk = true;
        CloseResult = 1;
        ShortSends = 0;
        SendsFail = false;
        HoldOpens = false;
        HoldReceives = false;
    }

    std::atomic<bool> OpenOk{true};
    std::atomic<bool> SettingsOk{true};
    std::atomic<int32_t> CloseResult{1};
    std::atomic<int> ShortSends{0};      // the next job sends (not status requests) lose a byte
    std::atomic<bool> SendsFail{false};  // every send moves nothing (a dead line)
    // While set, OpenPort waits inside the call (a slow device open); Opening() tells that one
    // is waiting.
    std::atomic<bool> HoldOpens{false};
    bool Opening() const { return FOpening.load() > 0; }
    // The same for ReceivePort: a printer that takes its time to answer.
    std::atomic<bool> HoldReceives{false};
    bool Receiving() const { return FReceiving.load() > 0; }
    bool Receiving(uint32_t port) const { return FReceivingOn[port % 256].load() > 0; }

    // One-off answers for the next status requests (nullopt: no answer): of any port, or of
    // one port only (where two printers poll at once, each gets its own).
    void Answer(std::optional<uint8_t> answer) {
        std::lock_guard<std::mutex> lock(FLock);
        FAnswers.push_back(answer);
    }
    void Answer(uint32_t port, std::optional<uint8_t> answer) {
        std::lock_guard<std::mutex> lock(FLock);
        FPortAnswers[port].push_back(answer);
    }
    // What ESC v is answered with once no scripted answer is left; silent: nothing.
    void Set(uint8_t status, bool silent = false) {
        std::lock_guard<std::mutex> lock(FLock);
        FStatus = status;
        FSilent = silent;
    }

    // Call names in order, e.g. "open", "setup", "settings", "purge", "send", "receive",
    // "close", "timeout".
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(FLock);
        return FCalls;
    }
    size_t Count(const std::string& call) {
        std::lock_guard<std::mutex> lock(FLock);
        size_t n = 0;
        for (const std::string& c : FCalls)
            n += c == call;
        return n;
    }
    // Every byte sent, in order.
    std::vector<uint8_t> Sent() {
        std::lock_guard<std::mutex> lock(FLock);
        return FSent;
    }

  private:
    TFakeSerial() = default;

    static void Record(const char* call) { Get().FCalls.emplace_back(call); }

    static int32_t VASTREL_CALL SetWaitTimeout(int32_t) {
        std::lock_guard<std::mutex> lock(Get().FLock);
        Record("timeout");
        return 0;
    }
    static int32_t VASTREL_CALL OpenPort(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
        ++Get().FOpening;
        while (Get().HoldOpens.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --Get().FOpening;
        std::lock_guard<std::mutex> lock(Get().FLock);
        Record("open");
        return Get().OpenOk ? 7 : -1;
    }
    static int32_t VASTREL_CALL SetupPort(uint32_t, int32_t, int32_t) {
        std::lock_guard<std::mutex> lock(Get().FLock);
        Record("setup");
        return 1;
    }
    static bool Settings(int32_t) {
        std::lock_guard<std::mutex> lock(Get().FLock);
        Record("settings");
        return Get().SettingsOk;
    }
    static int32_t VASTREL_CALL PurgePort(uint32_t, int32_t) {
        std::lock_guard<std::mutex> lock(Get().FLock);
        Record("purge");
        return 1;
    }
    static int32_t VASTREL_CALL SendPort(uint32_t port, const void* data, int32_t count) {
        TFakeSerial& f = Get();
        std::lock_guard<std::mutex> lock(f.FLock);
        Record("send");
        const auto* bytes = static_cast<const uint8_t*>(data);
        const bool statusRequest = count == 2 && bytes[0] == 0x1B && bytes[1] == 0x76;
        int32_t written = count;
        if (f.SendsFail) {
            written = 0;
        } else if (!statusRequest && f.ShortSends.load() > 0) {
            --f.ShortSends;
            written = count - 1;
        }
        f.FSent.insert(f.FSent.end(), bytes, bytes + written);
        f.FLastWasStatusRequest[port] = statusRequest;
        return written;
    }
    static int32_t VASTREL_CALL ReceivePort(uint32_t port, void* data, uint32_t count) {
        TFakeSerial& f = Get();
        ++f.FReceiving;
        ++f.FReceivingOn[port % 256];
        while (f.HoldReceives.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --f.FReceivingOn[port % 256];
        --f.FReceiving;
        std::lock_guard<std::mutex> lock(f.FLock);
        Record("receive");
        if (count != 1 || !f.FLastWasStatusRequest[port])
            return 0;
        // The port's own scripted answers first, then those of any port, then the default.
        std::deque<std::optional<uint8_t>>* scripted = &f.FAnswers;
        if (auto own = f.FPortAnswers.find(port);
            own != f.FPortAnswers.end() && !own->second.empty())
            scripted = &own->second;
        bool answers = !f.FSilent;
        uint8_t byte = f.FStatus;
        if (!scripted->empty()) {
            answers = scripted->front().has_value();
            byte = scripted->front().value_or(0);
            scripted->pop_front();
        }
        if (!answers)
            return 0;
        *static_cast<uint8_t*>(data) = byte;
        return 1;
    }
    static int32_t VASTREL_CALL ClosePort(uint32_t) {
        std::lock_guard<std::mutex> lock(Get().FLock);
        Record("close");
        return Get().CloseResult;
    }

    std::mutex FLock;
    std::atomic<int> FOpening{0};
    std::atomic<int> FReceiving{0};
    std::atomic<int> FReceivingOn[256] = {};  // by port
    uint8_t FStatus = 0x00;
    bool FSilent = false;
    std::vector<std::string> FCalls;
    std::vector<uint8_t> FSent;
    std::deque<std::optional<uint8_t>> FAnswers;
    std::map<uint32_t, std::deque<std::optional<uint8_t>>> FPortAnswers;
    std::map<uint32_t, bool> FLastWasStatusRequest;  // by port
    const TSerialApi FApi = {&SetWaitTimeout, &OpenPort,    &SetupPort, &PurgePort,
                             &SendPort,       &ReceivePort, &ClosePort, &Settings};
};

}  // namespace kestrane::test
