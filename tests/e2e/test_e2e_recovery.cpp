// Printers that fail and come back, in real time: the 5 s and 10 s pauses run here as they
// do in a kitchen.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "Fixture.h"

using namespace kestrane::e2e;
using namespace std::chrono_literals;

namespace {

class Recovery : public TEndToEnd<> {
  protected:
    int32_t Ticket(uint16_t printer, int32_t id) { return Send(FHost, Order(printer, id)); }
    // More than a line's buffers hold, so that a printer that stops reading blocks the send.
    int32_t LongTicket(uint16_t printer, uint16_t backup, int32_t id) {
        return Send(FHost, LongTicketOf(printer, backup, id, LongLines, 40));
    }
    static constexpr int LongLines = 500;

    // The long ticket id came off printer n whole, once.
    void ExpectWhole(int n, int32_t id) {
        const std::string head = "ticket " + std::to_string(id) + " line ";
        EXPECT_EQ(Printed(n, head + "0."), 1u) << "printer " << n << ", ticket " << id;
        EXPECT_EQ(Printed(n, head + std::to_string(LongLines - 1) + "."), 1u)
            << "printer " << n << ", ticket " << id;
    }

    // Printer 3 has died with ticket 30 in hand; printer 4 is its backup. The backup prints it
    // and a later ticket for 3, each reported done once; 3 reads offline until its line is
    // back, then it is reconnected within a reconnect pause and prints again.
    void ExpectBackupThenRecovery(const std::vector<std::string>& comesBack,
                                  std::chrono::steady_clock::time_point since) {
        // About 10 s for a printer that stopped reading (the send stands still for 5 s, the
        // status request after it for 5 s more); the rest is room for a loaded machine.
        ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 30, 90000));
        std::cout << "ticket of a dead printer done on its backup after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - since)
                         .count()
                  << " ms\n";
        EXPECT_EQ(FHost.Status(3), 99);
        EXPECT_GE(FHost.Count("ue_canceljob", 3), 1u);
        ASSERT_EQ(LongTicket(3, 4, 31), -1);
        ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 31, 15000));
        EXPECT_EQ(FHost.Status(3), 99);
        for (const std::string& command : comesBack)
            ASSERT_TRUE(FRig.Command(3, command));
        const auto back = std::chrono::steady_clock::now();
        ASSERT_TRUE(FHost.PumpUntil([&] { return FHost.Status(3) == 0; }, 25000));
        // At most the rest of the pause after the give-back and one reconnect pause.
        EXPECT_LT(std::chrono::steady_clock::now() - back, 17s);
        ASSERT_EQ(Ticket(3, 32), -1);
        ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 32, 10000));
        FHost.Pump(300);
        for (int32_t id : {30, 31, 32})
            EXPECT_EQ(FHost.Count("ue_donedeljob", id), 1u) << id;
        ExpectWhole(4, 30);
        ExpectWhole(4, 31);
        EXPECT_EQ(Printed(3, "order 32"), 1u);
        EXPECT_EQ(Printed(4, "order 32"), 0u);
    }
};

}  // namespace

TEST_F(Recovery, PaperOutAfterAJobRetriesItOnceThePaperIsBack) {
    ASSERT_TRUE(FRig.Start(1));
    // The paper runs out in the job: after ESC @ and ESC v of the connect, at its first byte.
    ASSERT_TRUE(FRig.Command(1, "paperout-after 5"));
    ASSERT_EQ(Ticket(1, 7), -1);
    ASSERT_EQ(FHost.Add(1), -1);
    FHost.Events().clear();
    ASSERT_TRUE(FHost.WaitFor("ue_canceljob", 1, 10000));
    EXPECT_EQ(FHost.Events(),
              (THostEvents{{"ue_getjob", 1}, {"ue_statuschanged", 1}, {"ue_canceljob", 1}}));
    EXPECT_EQ(FHost.Status(1), 4);
    const auto cancelled = std::chrono::steady_clock::now();
    FHost.Pump(1000);
    ASSERT_TRUE(FRig.Command(1, "state ready"));
    // 5 s after the cancel, then the trouble poll 10 s later finds the paper back.
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 7, 25000));
    EXPECT_GE(std::chrono::steady_clock::now() - cancelled, 14s);
    FHost.Pump(500);
    EXPECT_EQ(FHost.Events(), (THostEvents{{"ue_getjob", 1},
                                           {"ue_statuschanged", 1},
                                           {"ue_canceljob", 1},
                                           {"ue_statuschanged", 1},
                                           {"ue_getjob", 1},
                                           {"ue_donedeljob", 7},
                                           {"ue_statuschanged", 1}}));
    EXPECT_EQ(FHost.Status(1), 0);
}

TEST_F(Recovery, APrinterThatHangsUpGoesOfflineAndIsReconnected) {
    ASSERT_TRUE(FRig.Start(2));
    ASSERT_EQ(FHost.Add(2), -1);
    FHost.Events().clear();
    ASSERT_TRUE(FRig.Command(2, "hangup"));
    ASSERT_TRUE(FHost.WaitFor("ue_statuschanged", 2, 6000));
    EXPECT_EQ(FHost.Status(2), 99);
    ASSERT_EQ(Ticket(2, 8), -1);  // queued while the printer is away
    const auto offline = std::chrono::steady_clock::now();
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 8, 20000));
    EXPECT_GE(std::chrono::steady_clock::now() - offline, 9s);
    FHost.Pump(300);
    EXPECT_EQ(FHost.Events(), (THostEvents{{"ue_statuschanged", 2},
                                           {"ue_statuschanged", 2},
                                           {"ue_getjob", 2},
                                           {"ue_donedeljob", 8},
                                           {"ue_statuschanged", 2}}));
}

// A line that dies mid-job and stays down, cut at the two places that fail differently: while
// the send is still under way (it comes back short), or after the send went out, when the
// status request finds nobody.
TEST_F(Recovery, ALineThatDiesMidJobHandsItsTicketsToTheBackup) {
    struct Case {
        const char* Name;
        std::vector<std::string> Before;  // printer 3's script before the ticket
        const char* WaitFor;              // its event after which the line is pulled
    };
    const Case cases[] = {
        // It stops taking bytes early in the ticket, so the send is stuck when the line goes.
        {"during the send", {"stall-after 100"}, "STALLED"},
        // The answer to the request after the ticket is held back, so the line goes first.
        {"after the send", {"delay 4000"}, "CUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(FRig.Start(3));
        ASSERT_TRUE(FRig.Start(4));
        ASSERT_EQ(FHost.Add(3), -1);
        ASSERT_EQ(FHost.Add(4), -1);
        FHost.Events().clear();
        for (const std::string& command : c.Before)
            ASSERT_TRUE(FRig.Command(3, command));
        ASSERT_EQ(LongTicket(3, 4, 30), -1);
        ASSERT_TRUE(PrinterSays(3, c.WaitFor, 10000));
        ASSERT_TRUE(FRig.Command(3, "unplug"));
        // A printer back on its line reads and answers as it did before.
        ExpectBackupThenRecovery({"stall off", "delay 0", "plug"},
                                 std::chrono::steady_clock::now());
        FHost.Remove(3);
        FHost.Remove(4);
        FHost.Pump(200);
    }
}

TEST_F(Recovery, APrinterThatStopsReadingMidJobHandsItsTicketsToTheBackup) {
    ASSERT_TRUE(FRig.Start(3));
    ASSERT_TRUE(FRig.Start(4));
    ASSERT_EQ(FHost.Add(3), -1);
    ASSERT_EQ(FHost.Add(4), -1);
    ASSERT_TRUE(FRig.Command(3, "stall-after 100"));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(LongTicket(3, 4, 30), -1);
    ASSERT_TRUE(PrinterSays(3, "STALLED", 10000));
    // The send stands still for the stall time, and the status request after it finds a
    // printer that answers nothing either: offline, without the full wait.
    ExpectBackupThenRecovery({"stall off"}, start);
}
