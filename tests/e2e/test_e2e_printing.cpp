// The real library, loaded as a host loads it, printing to virtual printers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Fixture.h"

using namespace kestrane::e2e;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;
const std::string Chinese = "\xD6\xD0\xCE\xC4";  // two GB2312 characters

class Printing : public TEndToEnd<> {
  protected:
    // A small ticket: a black line with Latin and Chinese text, a red line, two feeds, a cut.
    int32_t Ticket(uint16_t printer, int32_t id, uint16_t type = 2, uint16_t backup = 0) {
        return Send(FHost, {.Printer = printer,
                            .Id = id,
                            .Lines = {{"T5 " + Chinese}, {"x2", 1}},
                            .Type = type,
                            .Backup = backup,
                            .Feeds = 2});
    }
    static Bytes TicketBytes() {
        return Hex(
            "1B 72 00 1B 21 10 1C 21 08 54 35 20 1C 26 D6 D0 CE C4 1C 2E 0A "
            "1B 72 01 1B 21 10 1C 21 08 78 32 0A 0A 0A "
            "0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 1B 69");
    }
};

}  // namespace

TEST_F(Printing, AJobPrintsWithItsEventsInOrderAndItsExactBytes) {
    ASSERT_TRUE(FRig.Start(3));
    ASSERT_EQ(Ticket(3, 100), -1);  // queued first, so it is the worker's first job
    ASSERT_EQ(FHost.Add(3), -1);
    // The first answer is reported before AddPrinter returns.
    EXPECT_EQ(FHost.Events(), (THostEvents{{"ue_statuschanged", 3}}));
    EXPECT_EQ(FHost.Status(3), 0);
    ASSERT_TRUE(FHost.WaitFor("ue_donetckjob", 100, 10000));
    ASSERT_TRUE(FHost.WaitFor("ue_statuschanged", 3, 2000, 2));
    EXPECT_EQ(FHost.Events(), (THostEvents{{"ue_statuschanged", 3},
                                           {"ue_getjob", 3},
                                           {"ue_donetckjob", 100},
                                           {"ue_statuschanged", 3}}));
    const Bytes raw = FRig.Raw(3);
    Bytes expected = Hex("1B 40 1B 76");
    const Bytes ticket = TicketBytes();
    expected.insert(expected.end(), ticket.begin(), ticket.end());
    expected.insert(expected.end(), {0x1B, 0x76});
    ASSERT_GE(raw.size(), expected.size());
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + std::ptrdiff_t(expected.size())), expected);
    EXPECT_TRUE(FRig.WaitFor(3, "CUT", 2000ms));
}

TEST_F(Printing, EmptyAndUntypedJobs) {
    ASSERT_TRUE(FRig.Start(4));
    ASSERT_EQ(FHost.Add(4), -1);
    ASSERT_EQ(FHost.Begin(4, 0, 1, 5, 0), -1);
    ASSERT_EQ(FHost.Commit(), -1);  // nothing composed
    ASSERT_EQ(Ticket(4, 2, 0), -1);
    ASSERT_EQ(Ticket(4, 3, 9), -1);
    ASSERT_TRUE(FHost.WaitFor("ue_donejone", 3, 10000));
    EXPECT_EQ(FHost.Count("ue_donedelcopyjob", 1), 1u);
    EXPECT_EQ(FHost.Count("ue_donejone", 2), 1u);
    Bytes expected = Hex("1B 40");
    for (int i = 0; i < 2; ++i) {
        const Bytes ticket = TicketBytes();
        expected.insert(expected.end(), ticket.begin(), ticket.end());
    }
    EXPECT_EQ(WithoutStatusRequests(FRig.Raw(4)), expected);  // the empty job sent nothing
}

TEST_F(Printing, RegistrationEdges) {
    ASSERT_TRUE(FRig.Start(1));
    ASSERT_TRUE(FRig.Start(2, {"state paperout"}));
    FRig.Missing(9);
    EXPECT_EQ(FHost.RawAddPrinter()(0), 0);
    EXPECT_EQ(FHost.RawAddPrinter()(256), 0);
    EXPECT_EQ(FHost.Add(9), 0);  // no such port: no event either
    EXPECT_EQ(FHost.Events(), THostEvents{});
    EXPECT_EQ(FHost.RawAddPrinter()(65537), -1);  // printer 1
    EXPECT_EQ(FHost.RawStatus()(1), 0);
    EXPECT_EQ(FHost.Add(1), 0);  // taken; the running printer stays
    EXPECT_EQ(FHost.Status(1), 0);
    EXPECT_EQ(FHost.Add(2), -1);  // paper out is connected, reported before the return
    EXPECT_EQ(FHost.Events(), (THostEvents{{"ue_statuschanged", 1}, {"ue_statuschanged", 2}}));
    EXPECT_EQ(FHost.Status(2), 4);
    EXPECT_EQ(FHost.Status(9), 99);
    EXPECT_EQ(FHost.Remove(9), -1);
    EXPECT_EQ(FHost.RawStatus()(0), 99);
    EXPECT_EQ(FHost.RawStatus()(256), 99);
}

TEST_F(Printing, RemovePrinterFreesThePortAtOnce) {
    ASSERT_TRUE(FRig.Start(5));
    ASSERT_EQ(FHost.Add(5), -1);
    FHost.Pump(300);  // the worker is in its idle pause now
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FHost.Remove(5), -1);
    EXPECT_EQ(FHost.Status(5), 99);
    // The port is the library's until the old worker has closed it; it does so within about
    // 50 ms of the request.
    bool added = false;
    while (!added && std::chrono::steady_clock::now() - start < 2s) {
        FHost.Pump(10);
        added = FHost.Add(5) == -1;
    }
    EXPECT_TRUE(added);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);  // the idle pause is 2.5 s
}

TEST_F(Printing, TheBackupPrintsForAPrinterWithoutPaper) {
    ASSERT_TRUE(FRig.Start(1, {"state paperout"}));
    ASSERT_TRUE(FRig.Start(2));
    ASSERT_EQ(FHost.Add(1), -1);
    ASSERT_EQ(FHost.Add(2), -1);
    FHost.Events().clear();
    ASSERT_EQ(Ticket(1, 55, 3, 2), -1);
    ASSERT_TRUE(FHost.WaitFor("ue_doneposjob", 55, 10000));
    ASSERT_TRUE(FHost.WaitFor("ue_statuschanged", 2, 2000));
    EXPECT_EQ(FHost.Events(),
              (THostEvents{{"ue_getjob", 1}, {"ue_doneposjob", 55}, {"ue_statuschanged", 2}}));
    EXPECT_EQ(WithoutStatusRequests(FRig.Raw(1)), Hex("1B 40"));
}
