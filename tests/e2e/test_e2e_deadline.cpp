// Printers that say nothing: how long the host waits for them, in real time. A wait that
// runs out once is not repeated in full, so the host thread and the other printers' tickets
// are held for a bounded time; a slow printer still working through a long ticket is not
// taken for a silent one.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "Fixture.h"

using namespace kestrane::e2e;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

class Deadline : public TEndToEnd<> {
  protected:
    int32_t Ticket(uint16_t printer, uint16_t backup, int32_t id, int lines = 1) {
        return Send(FHost, {.Printer = printer,
                            .Id = id,
                            .Lines = NumberedLines("order " + std::to_string(id) + " line ", lines),
                            .Type = 2,
                            .Backup = backup});
    }
    static long long Ms(TClock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }
};

}  // namespace

TEST_F(Deadline, AddPrinterOfASilentPrinterReturnsWithin40s) {
    ASSERT_TRUE(FRig.Start(1, {"silent on"}));
    const auto start = TClock::now();
    EXPECT_EQ(FHost.Add(1), 0);
    const auto took = TClock::now() - start;
    std::cout << "AddPrinter of a silent printer returned after " << Ms(took) << " ms\n";
    EXPECT_LT(took, 40s);
    EXPECT_GT(took, 25s);  // the first wait is the full one: a busy printer gets its time
    EXPECT_EQ(FHost.Status(1), 99);
}

TEST_F(Deadline, TicketsOfAPrinterThatFallsSilentReachTheBackupWithin50s) {
    ASSERT_TRUE(FRig.Start(2));
    ASSERT_TRUE(FRig.Start(3));
    ASSERT_EQ(FHost.Add(2), -1);
    ASSERT_EQ(FHost.Add(3), -1);
    ASSERT_TRUE(FRig.Command(2, "silent on"));
    const auto start = TClock::now();
    for (int32_t id : {20, 21, 22})
        ASSERT_EQ(Ticket(2, 3, id), -1);
    ASSERT_TRUE(FHost.WaitFor("ue_donetckjob", 20, 60000));
    const auto first = TClock::now() - start;
    ASSERT_TRUE(FHost.WaitFor("ue_donetckjob", 22, 10000));
    const auto last = TClock::now() - start;
    std::cout << "tickets of a printer fallen silent done on the backup after " << Ms(first)
              << " ms (first) and " << Ms(last) << " ms (last)\n";
    EXPECT_LT(first, 50s);
    EXPECT_LT(last, 50s);
    EXPECT_EQ(FHost.Status(2), 99);
    FHost.Pump(300);
    for (int32_t id : {20, 21, 22})
        EXPECT_EQ(FHost.Count("ue_donetckjob", id), 1u) << id;
}

TEST_F(Deadline, ALongTicketAtLineSpeedReadsReady) {
    ASSERT_TRUE(FRig.Start(4, {"pace on"}));
    ASSERT_EQ(FHost.Add(4), -1);
    FHost.Events().clear();
    const auto start = TClock::now();
    ASSERT_EQ(Ticket(4, 0, 40, 200), -1);  // about 4 KB: over 4 s at 9600 baud
    ASSERT_TRUE(FHost.WaitFor("ue_donetckjob", 40, 30000));
    const auto took = TClock::now() - start;
    std::cout << "paced 4 KB ticket done after " << Ms(took) << " ms\n";
    EXPECT_GT(took, 4s);  // it did take the line time, so the answer waited for the printing
    EXPECT_EQ(FHost.Count("ue_canceljob", 4), 0u);
    EXPECT_EQ(FHost.Status(4), 0);
}

TEST_F(Deadline, RemovePrinterDuringASilentReadFreesThePortWithin2s) {
    ASSERT_TRUE(FRig.Start(5));
    ASSERT_EQ(FHost.Add(5), -1);
    ASSERT_TRUE(FRig.Command(5, "silent on"));
    // The next idle poll goes unanswered: the worker now waits in its first, full wait.
    ASSERT_TRUE(FHost.PumpUntil([&] { return FRig.WaitFor(5, "STATUS none", 10ms); }, 10000));
    FHost.Pump(200);
    EXPECT_EQ(FHost.Remove(5), -1);
    ASSERT_TRUE(FRig.Command(5, "silent off"));
    const auto start = TClock::now();
    bool added = false;
    while (!added && TClock::now() - start < 10s) {
        added = FHost.Add(5) == -1;
        if (!added)
            FHost.Pump(20);
    }
    const auto took = TClock::now() - start;
    std::cout << "port free again for AddPrinter after " << Ms(took) << " ms\n";
    ASSERT_TRUE(added);
    EXPECT_LT(took, 2s);
}
