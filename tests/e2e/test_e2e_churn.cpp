// A printer removed and added again at once, on serial and network printers, as a host does
// it: while idle, while its fetch of a job just committed is queued for the host's thread, and
// while it holds a job. What the paper shows: no mixed tickets, no "done" before the ticket is
// on paper, no second copy of a confirmed ticket.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "Fixture.h"

using namespace kestrane::e2e;
using namespace std::chrono_literals;

namespace {

enum class TWhen { Idle, FetchQueued, JobInHand };

struct TCase {
    const char* Name;
    int Port;
    bool Network;
    TWhen When;
};

const TCase Cases[] = {
    {"serial_idle", 1, false, TWhen::Idle},
    {"serial_fetch_queued", 2, false, TWhen::FetchQueued},
    {"serial_job_in_hand", 3, false, TWhen::JobInHand},
    {"network_idle", 4, true, TWhen::Idle},
    {"network_fetch_queued", 5, true, TWhen::FetchQueued},
    {"network_job_in_hand", 6, true, TWhen::JobInHand},
};

// Named by its case in test lists.
void PrintTo(const TCase& c, std::ostream* os) {
    *os << c.Name;
}

class Churn : public TEndToEnd<::testing::TestWithParam<TCase>> {
  protected:
    static std::string LineOf(int32_t id, int k) {
        return "ticket " + std::to_string(id) + " line " + std::to_string(k);
    }
    int32_t Ticket(uint16_t printer, int32_t id, int lines) {
        return Send(FHost,
                    {.Printer = printer,
                     .Id = id,
                     .Lines = NumberedLines("ticket " + std::to_string(id) + " line ", lines),
                     .Type = 2});
    }
    // A printed line as the transcript has it, after the marks of its modes ("[2h]").
    static bool Is(const std::string& printed, int32_t id, int k) {
        return printed.ends_with("]" + LineOf(id, k)) || printed == LineOf(id, k);
    }
    // Each ticket's lines once, in order, one after the other: nothing mixed, nothing twice.
    static void ExpectWhole(const std::vector<std::string>& transcript, int32_t id, int lines) {
        size_t first = transcript.size();
        size_t seen = 0;
        for (size_t i = 0; i < transcript.size(); ++i)
            if (Is(transcript[i], id, 0)) {
                first = first == transcript.size() ? i : first;
                ++seen;
            }
        ASSERT_EQ(seen, 1u) << "ticket " << id << " on paper " << seen << " times";
        for (int k = 0; k < lines; ++k) {
            ASSERT_LT(first + size_t(k), transcript.size());
            EXPECT_TRUE(Is(transcript[first + size_t(k)], id, k)) << transcript[first + size_t(k)];
        }
    }
    bool OnPaper(int port, int32_t id, int lines) {
        for (const std::string& line : FRig.Transcript(port))
            if (Is(line, id, lines - 1))
                return true;
        return false;
    }
};

}  // namespace

TEST_P(Churn, RemoveAndAddAgainAtOnce) {
    const TCase& c = GetParam();
    const uint16_t n = uint16_t(c.Port);
    // Paced at the line's speed, so that a ticket of 60 lines takes about two seconds to go
    // out: long enough to be removed with it in hand.
    const std::vector<std::string> commands = {"pace on"};
    ASSERT_TRUE(c.Network ? FRig.StartNetwork(c.Port, commands) : FRig.Start(c.Port, commands));
    ASSERT_EQ(FHost.Add(n), -1);
    FHost.Pump(300);
    const int lines = c.When == TWhen::JobInHand ? 60 : 5;
    const int32_t first = 100;
    if (c.When != TWhen::Idle) {
        ASSERT_EQ(Ticket(n, first, lines), -1);
    }
    if (c.When == TWhen::JobInHand) {
        ASSERT_TRUE(FHost.WaitFor("ue_getjob", n, 5000));
        FHost.Pump(200);  // its bytes are going out now
    }
    // Removed without serving a step in between: with a fetch queued, it is still queued.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(FHost.Remove(n), -1);
    bool added = FHost.Add(n) == -1;
    if (c.When != TWhen::JobInHand) {
        EXPECT_TRUE(added) << "without a job in hand the port is free at once";
    }
    while (!added && std::chrono::steady_clock::now() - start < 20s) {
        // Done before printed would show here: a done event whose ticket is not on paper yet.
        if (FHost.Count("ue_donetckjob", first) == 1) {
            EXPECT_TRUE(OnPaper(c.Port, first, lines));
        }
        FHost.Pump(10);
        added = FHost.Add(n) == -1;
    }
    ASSERT_TRUE(added);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    std::printf("%s: AddPrinter of the same port succeeded %lld ms after RemovePrinter\n", c.Name,
                static_cast<long long>(ms));
    // A second ticket for the new worker, and every ticket printed once and reported once.
    ASSERT_EQ(Ticket(n, first + 1, 5), -1);
    ASSERT_TRUE(FHost.WaitFor("ue_donetckjob", first + 1, 20000));
    if (c.When != TWhen::Idle) {
        ASSERT_TRUE(FHost.WaitFor("ue_donetckjob", first, 20000));
        EXPECT_EQ(FHost.Count("ue_donetckjob", first), 1u);
        EXPECT_EQ(FHost.Count("ue_getjob", n), 2u);  // one taker for each ticket
        EXPECT_EQ(FHost.Count("ue_canceljob", n), 0u);
    }
    FHost.Pump(300);
    const std::vector<std::string> transcript = FRig.Transcript(c.Port);
    if (c.When != TWhen::Idle) {
        ExpectWhole(transcript, first, lines);
    }
    ExpectWhole(transcript, first + 1, 5);
}

INSTANTIATE_TEST_SUITE_P(Printers, Churn, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             return std::string(info.param.Name);
                         });
