// The port object's status exchange against a printer model: every ESC v that goes out (also
// one inside a ticket) is owed an answer, answered in order, late, or lost; only the answer to
// the request after a ticket confirms it; input is purged only while nothing is owed; a
// printer that takes no byte while bytes wait is stalled. With the serial library's optional
// calls and without them (a site's own library).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/TPrinterPort.h"

using namespace kestrane;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

using TClock = std::chrono::steady_clock;
using TAnswer = TPrinterPort::TAnswer;

// What the model printer does with the next request it reads.
struct TFate {
    std::optional<uint8_t> Byte;  // nullopt: lost (a power cycle)
    int DelayMs = 0;              // after it read the request
};

// The printer behind the fake serial library: reads ESC v in what it is sent and answers
// them in order; the queue of unsent bytes is set by the test.
class TPrinterModel {
  public:
    static TPrinterModel& Get() {
        static TPrinterModel GModel;
        return GModel;
    }
    void Reset(bool optionalCalls) {
        std::lock_guard<std::mutex> lock(FLock);
        FFates.clear();
        FAnswers.clear();
        FPurges = 0;
        FUnsent = 0;
        FLastEsc = false;
        FAccept = -1;
        FApi.ReceivePortWithin = optionalCalls ? &ReceiveWithin : nullptr;
        FApi.PortUnsent = optionalCalls ? &Unsent : nullptr;
    }
    void Fates(std::vector<TFate> fates) {
        std::lock_guard<std::mutex> lock(FLock);
        FFates.assign(fates.begin(), fates.end());
    }
    void SetUnsent(int32_t bytes) { FUnsent = bytes; }
    // The line takes this many more bytes, then none (a printer that stopped reading behind a
    // line whose queue shows nothing); -1: all.
    void SetAccept(int32_t bytes) {
        std::lock_guard<std::mutex> lock(FLock);
        FAccept = bytes;
    }
    int Purges() {
        std::lock_guard<std::mutex> lock(FLock);
        return FPurges;
    }
    const TSerialApi& Api() const { return FApi; }

  private:
    struct TDue {
        TClock::time_point At;
        uint8_t Byte;
    };

    static int32_t VASTREL_CALL SetWaitTimeout(int32_t) { return 1; }
    static int32_t VASTREL_CALL OpenPort(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
        return 7;
    }
    static int32_t VASTREL_CALL SetupPort(uint32_t, int32_t, int32_t) { return 1; }
    static bool Settings(int32_t) { return true; }
    static int32_t VASTREL_CALL Purge(uint32_t, int32_t) {
        TPrinterModel& m = Get();
        std::lock_guard<std::mutex> lock(m.FLock);
        ++m.FPurges;
        // Only what has come is dropped: answers still on their way arrive later.
        const auto now = TClock::now();
        while (!m.FAnswers.empty() && m.FAnswers.front().At <= now)
            m.FAnswers.pop_front();
        return 1;
    }
    static int32_t VASTREL_CALL Send(uint32_t, const void* data, int32_t count) {
        TPrinterModel& m = Get();
        std::lock_guard<std::mutex> lock(m.FLock);
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (m.FAccept >= 0) {
            count = std::min(count, m.FAccept);
            m.FAccept -= count;
        }
        for (int32_t i = 0; i < count; ++i) {
            if (m.FLastEsc && bytes[i] == 'v') {
                TFate fate{0x00, 0};
                if (!m.FFates.empty()) {
                    fate = m.FFates.front();
                    m.FFates.pop_front();
                }
                if (fate.Byte) {
                    // In order: never before the answer ahead of it.
                    auto at = TClock::now() + std::chrono::milliseconds(fate.DelayMs);
                    if (!m.FAnswers.empty() && m.FAnswers.back().At > at)
                        at = m.FAnswers.back().At;
                    m.FAnswers.push_back({at, *fate.Byte});
                }
            }
            m.FLastEsc = bytes[i] == 0x1B && !m.FLastEsc;
        }
        return count;
    }
    // One byte within ms (the optional call), or within the library's own wait.
    static int32_t Take(void* data, int ms) {
        TPrinterModel& m = Get();
        const auto until = TClock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m.FLock);
                if (!m.FAnswers.empty() && m.FAnswers.front().At <= TClock::now()) {
                    *static_cast<uint8_t*>(data) = m.FAnswers.front().Byte;
                    m.FAnswers.pop_front();
                    return 1;
                }
            }
            if (TClock::now() >= until)
                return 0;
            std::this_thread::sleep_for(1ms);
        }
    }
    static int32_t VASTREL_CALL ReceiveWithin(uint32_t, void* data, uint32_t, int32_t ms) {
        return Take(data, ms);
    }
    static int32_t VASTREL_CALL Receive(uint32_t, void* data, uint32_t) {
        return Take(data, LibraryWaitMs);
    }
    static int32_t VASTREL_CALL Unsent(uint32_t) { return Get().FUnsent.load(); }
    static int32_t VASTREL_CALL Close(uint32_t) { return 1; }

  public:
    static constexpr int LibraryWaitMs = 250;  // a site's library's own wait, scaled down

  private:
    std::mutex FLock;
    std::deque<TFate> FFates;
    std::deque<TDue> FAnswers;
    int FPurges = 0;
    std::atomic<int32_t> FUnsent{0};
    bool FLastEsc = false;
    int32_t FAccept = -1;
    TSerialApi FApi = {&SetWaitTimeout, &OpenPort, &SetupPort, &Purge,  &Send,
                       &Receive,        &Close,    &Settings,  nullptr, nullptr};
};

// One exchange of the case: what goes out before the request, and what the request asks.
struct TStep {
    std::string Before;  // bytes sent first (a ticket), may be empty
    bool First = true;
    TAnswer Got;
    std::optional<uint16_t> Own;  // expected wanted answer (decoded), when answered
    uint16_t Status = 0;          // expected state, when answered
};

struct TExchangeCase {
    const char* Name;
    std::vector<TFate> Fates;
    std::vector<TStep> Steps;
    int Purges;
};

const std::string Ticket = "\x1br\x00kitchen\n\n\x1bi"s;

class TStatusExchange : public testing::TestWithParam<std::tuple<TExchangeCase, bool>> {};

TEST_P(TStatusExchange, MatchesEachAnswerToItsRequest) {
    const auto& [c, optionalCalls] = GetParam();
    TPrinterModel& model = TPrinterModel::Get();
    model.Reset(optionalCalls);
    model.Fates(c.Fates);
    TPrinterPort port(model.Api(), 3);
    ASSERT_TRUE(port.Open());
    int step = 0;
    for (const TStep& s : c.Steps) {
        SCOPED_TRACE("step " + std::to_string(++step));
        if (!s.Before.empty()) {
            ASSERT_TRUE(port.Send(reinterpret_cast<const uint8_t*>(s.Before.data()),
                                  static_cast<uint32_t>(s.Before.size())));
        }
        TPrinterPort::TRequest request;
        request.First = s.First;
        request.QuietMs = 200;
        const TPrinterPort::TExchange got = port.Transact(request);
        EXPECT_EQ(got.Got, s.Got);
        if (s.Got == TAnswer::Answered) {
            EXPECT_EQ(got.Own, s.Own);
            EXPECT_EQ(got.Status, s.Status);
        }
    }
    EXPECT_EQ(model.Purges(), c.Purges);
}

constexpr uint8_t Ready = 0x00, Out = 0x0C;
constexpr uint16_t StatusOut = 4;

INSTANTIATE_TEST_SUITE_P(
    Printers, TStatusExchange,
    testing::Combine(
        testing::Values(
            TExchangeCase{"TicketAnswered",
                          {{Out, 0}},
                          {{Ticket, true, TAnswer::Answered, StatusOut, StatusOut}},
                          1},
            // An order note with ESC v: its answer (ready) comes mid-ticket and is consumed;
            // the ticket's own answer (paper out) decides.
            TExchangeCase{
                "EscVInTheTicketText",
                {{Ready, 0}, {Out, 20}},
                {{"note \x1bv\n" + Ticket, true, TAnswer::Answered, StatusOut, StatusOut}},
                0},
            // An idle poll answered too late for its wait: its answer is consumed when it
            // comes, and the ticket after it gets its own.
            TExchangeCase{"LateAnswerToAnEarlierPoll",
                          {{Ready, 350}, {Out, 0}},
                          {{"", true, TAnswer::Silent, std::nullopt, 0},
                           {Ticket, true, TAnswer::Answered, StatusOut, StatusOut}},
                          1},
            // A power cycle lost the ticket's request; the retry is answered, the lost one
            // forgotten: the state is known, the ticket unconfirmed.
            TExchangeCase{"LostRequestThenRetry",
                          {{std::nullopt, 0}, {Ready, 0}},
                          {{Ticket, true, TAnswer::Silent, std::nullopt, 0},
                           {"", false, TAnswer::Answered, std::nullopt, 0}},
                          1},
            // The ticket's own answer came late, during the retry, followed by the retry's.
            TExchangeCase{"LateOwnAnswerDuringTheRetry",
                          {{Out, 350}, {Ready, 0}},
                          {{Ticket, true, TAnswer::Silent, std::nullopt, 0},
                           {"", false, TAnswer::Answered, StatusOut, 0}},
                          1},
            TExchangeCase{"PurgedOnlyWhileNothingIsOwed",
                          {{Ready, 0}, {std::nullopt, 0}, {Ready, 0}, {Ready, 0}},
                          {{"", true, TAnswer::Answered, 0, 0},
                           {"", true, TAnswer::Silent, std::nullopt, 0},
                           {"", false, TAnswer::Answered, std::nullopt, 0},
                           {"", true, TAnswer::Answered, 0, 0}},
                          3}),
        testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<TExchangeCase, bool>>& info) {
        return std::string(std::get<0>(info.param).Name) +
               (std::get<1>(info.param) ? "_WithOptionalCalls" : "_SevenFunctionsOnly");
    });

TEST(StatusExchange, APrinterThatTakesNoByteWhileBytesWaitIsStalled) {
    TPrinterModel& model = TPrinterModel::Get();
    model.Reset(true);
    model.Fates({{std::nullopt, 0}});
    model.SetUnsent(4000);
    TPrinterPort port(model.Api(), 3);
    ASSERT_TRUE(port.Open());
    TPrinterPort::TRequest request;
    request.QuietMs = 30000;
    request.StallMs = 300;
    const auto start = TClock::now();
    EXPECT_EQ(port.Transact(request).Got, TAnswer::Stalled);
    EXPECT_LT(TClock::now() - start, 2s);
}

// A ticket the line took only in part: the bytes that wait show in no output queue (a pty, a
// site's own library), yet the printer had its stall time during the send. Silent for one more
// stall time: stalled, not worth the full wait. An answer within it still counts.
TEST(StatusExchange, AfterASendThePrinterRefusedSilenceOfAStallTimeIsAStall) {
    for (const bool optionalCalls : {true, false}) {
        for (const bool answers : {false, true}) {
            SCOPED_TRACE(std::string(optionalCalls ? "optional calls" : "seven functions") +
                         (answers ? ", answers" : ", silent"));
            TPrinterModel& model = TPrinterModel::Get();
            model.Reset(optionalCalls);
            TPrinterPort port(model.Api(), 3);
            ASSERT_TRUE(port.Open());
            model.SetAccept(10);
            EXPECT_FALSE(port.Send(reinterpret_cast<const uint8_t*>(Ticket.data()),
                                   static_cast<uint32_t>(Ticket.size())));
            model.SetAccept(-1);
            if (!answers)
                model.Fates({{std::nullopt, 0}});
            TPrinterPort::TRequest request;
            request.QuietMs = 30000;
            request.StallMs = 300;
            const auto start = TClock::now();
            const TPrinterPort::TExchange got = port.Transact(request);
            EXPECT_EQ(got.Got, answers ? TAnswer::Answered : TAnswer::Stalled);
            EXPECT_LT(TClock::now() - start, 2s);
            if (answers && optionalCalls) {
                // The next exchange waits as ever: a late answer still counts there.
                model.Fates({{Ready, 500}});
                request.QuietMs = 800;
                EXPECT_EQ(port.Transact(request).Got, TAnswer::Answered);
            }
        }
    }
}

TEST(StatusExchange, SilenceCountsOnlyOnceThePrinterHasTakenEveryByte) {
    TPrinterModel& model = TPrinterModel::Get();
    model.Reset(true);
    model.Fates({{Ready, 900}});
    model.SetUnsent(5000);
    TPrinterPort port(model.Api(), 3);
    ASSERT_TRUE(port.Open());
    // The queue shrinks for 600 ms, then is empty: a 400 ms quiet wait from then catches the
    // answer at 900 ms, where one counted from the request would not.
    std::thread printer([&] {
        for (int32_t left = 5000; left > 0; left -= 500) {
            std::this_thread::sleep_for(60ms);
            model.SetUnsent(left - 500);
        }
    });
    TPrinterPort::TRequest request;
    request.QuietMs = 400;
    request.StallMs = 5000;
    const TPrinterPort::TExchange got = port.Transact(request);
    printer.join();
    EXPECT_EQ(got.Got, TAnswer::Answered);
    EXPECT_EQ(got.Own, std::optional<uint16_t>(0));
}

TEST(StatusExchange, AnIdlePortHasNothingUnconfirmed) {
    TPrinterModel& model = TPrinterModel::Get();
    model.Reset(true);
    TPrinterPort port(model.Api(), 3);
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(port.Idle());
    ASSERT_TRUE(port.Send(reinterpret_cast<const uint8_t*>(Ticket.data()),
                          static_cast<uint32_t>(Ticket.size())));
    EXPECT_FALSE(port.Idle());  // the ticket may still be printing
    TPrinterPort::TRequest request;
    request.QuietMs = 200;
    EXPECT_EQ(port.Transact(request).Got, TAnswer::Answered);
    EXPECT_TRUE(port.Idle());
}

}  // namespace
