// USB printers behind COM numbers, end to end: the real library and the real serial library
// against virtual USB printers (FUSE files that behave as /dev/usb/lpN, with their sysfs
// entries, below the rig's own /dev and /sys). Where FUSE cannot be had, every case says so
// and is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Fixture.h"

using namespace kestrane::e2e;
using namespace std::chrono_literals;

namespace {

class Usb : public TEndToEnd<> {
  protected:
    TTraceFile FTrace{"usb"};  // set before SetUp loads the library, which opens it at load
    void SetUp() override {
        if (const std::string why = TRig::UsbUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        TEndToEnd::SetUp();
    }

    int32_t Ticket(uint16_t printer, int32_t id, uint16_t backup = 0) {
        return Send(FHost, Order(printer, id, 1, backup));
    }
    static constexpr int LongLines = 60;
    int32_t LongTicket(uint16_t printer, uint16_t backup, int32_t id) {
        return Send(FHost, LongTicketOf(printer, backup, id, LongLines, 30));
    }
};

}  // namespace

TEST_F(Usb, ATicketPrintsWithItsExactBytesByNameAndByPath) {
    ASSERT_TRUE(FRig.StartUsb(1, {.Lp = 0, .Serial = "K1"}));
    ASSERT_TRUE(FRig.StartUsb(2, {.Lp = 1, .Serial = "K2", .ByPath = true}));
    for (uint16_t n : {1, 2}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(FHost.Add(n), -1);
        EXPECT_EQ(FHost.Status(n), 0);
        ASSERT_EQ(Ticket(n, 100 + n), -1);
        ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 100 + n, 10000));
        ASSERT_TRUE(FRig.WaitFor(n, "CUT", 2000ms));
        std::vector<uint8_t> expected = Hex("1B 40 1B 72 01 1B 21 10 1C 21 08");
        const std::string text = "order " + std::to_string(100 + n);
        expected.insert(expected.end(), text.begin(), text.end());
        const std::vector<uint8_t> tail = Hex("0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 1B 69");
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(WithoutStatusRequests(FRig.Raw(n)), expected);
    }
}

TEST_F(Usb, AnUnpluggedPrinterReadsOffline) {
    ASSERT_TRUE(FRig.StartUsb(1, {.Lp = 0, .Serial = "U1"}));
    ASSERT_EQ(FHost.Add(1), -1);
    ASSERT_TRUE(FRig.Command(1, "unplug"));
    // The next idle poll meets the unplugged device at once.
    ASSERT_TRUE(FHost.PumpUntil([&] { return FHost.Status(1) == 99; }, 8000));
}

TEST_F(Usb, UnplugMidTicketTheBackupPrintsItWhole) {
    // Paced, so the ticket is still on its way when the cable comes out.
    ASSERT_TRUE(FRig.StartUsb(1, {.Lp = 0, .Serial = "M1"}, {"pace on"}));
    ASSERT_TRUE(FRig.Start(2));
    ASSERT_EQ(FHost.Add(1), -1);
    ASSERT_EQ(FHost.Add(2), -1);
    ASSERT_TRUE(FRig.Command(1, "unplug-after 600"));
    const auto start = TClock::now();
    ASSERT_EQ(LongTicket(1, 2, 30), -1);
    ASSERT_TRUE(PrinterSays(1, "UNPLUGGED", 10000));
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 30, 60000));
    std::cout << "[ figure ] unplug mid-ticket: done on the backup " << MsSince(start)
              << " ms after the ticket was committed\n";
    // Reported done once, and by then the backup has it whole, once.
    EXPECT_EQ(FHost.Count("ue_donedeljob", 30), 1u);
    const std::string head = "ticket 30 line ";
    EXPECT_EQ(Printed(2, head + "0."), 1u);
    EXPECT_EQ(Printed(2, head + std::to_string(LongLines - 1) + "."), 1u);
    // The unplugged printer had only part of it.
    EXPECT_EQ(Printed(1, head + std::to_string(LongLines - 1) + "."), 0u);
    EXPECT_EQ(FHost.Status(1), 99);
}

// When the printer comes back, counted from when it read offline: just after the failed
// open (the longest wait, a whole reconnect pause) and late in the pause.
class UsbReplug : public Usb, public ::testing::WithParamInterface<int> {};
INSTANTIATE_TEST_SUITE_P(AwayFor, UsbReplug, ::testing::Values(500, 8000),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

TEST_P(UsbReplug, OnAnotherNumberPrintsAgainWithinOneReconnect) {
    ASSERT_TRUE(FRig.StartUsb(1, {.Lp = 0, .Serial = "R1"}));
    ASSERT_EQ(FHost.Add(1), -1);
    ASSERT_EQ(Ticket(1, 1), -1);
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 1, 10000));
    ASSERT_TRUE(FRig.Command(1, "unplug"));
    ASSERT_TRUE(FHost.PumpUntil([&] { return FHost.Status(1) == 99; }, 8000));
    // Tickets committed while the printer is away wait for it.
    for (int32_t id = 2; id <= 4; ++id)
        ASSERT_EQ(Ticket(1, id), -1);
    FHost.Pump(GetParam());
    EXPECT_EQ(FHost.Count("ue_donedeljob", 2), 0u);
    ASSERT_TRUE(FRig.Command(1, "replug 4"));
    const auto replugged = TClock::now();
    ASSERT_EQ(FRig.UsbNode(1).substr(FRig.UsbNode(1).size() - 8), "/usb/lp4");
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 2, 20000));
    const int64_t again = MsSince(replugged);
    std::cout << "[ figure ] replugged as lp4 " << GetParam()
              << " ms after it read offline: printing again " << again << " ms later\n";
    EXPECT_LE(again, 10000 + 2000) << "more than one reconnect pause";
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 4, 10000));
    // Nothing lost, nothing confirmed printed twice.
    for (int32_t id = 1; id <= 4; ++id) {
        EXPECT_EQ(FHost.Count("ue_donedeljob", id), 1u) << id;
        EXPECT_EQ(Printed(1, "order " + std::to_string(id)), 1u) << id;
    }
    EXPECT_EQ(FHost.Status(1), 0);
    // The trace names the node the name leads to now.
    EXPECT_FALSE(
        FTrace.LinesWithin("usb://EPSON/TM-U300A?serial=R1 -> " + FRig.UsbNode(1), 5s).empty())
        << FTrace.Text();
}

TEST_F(Usb, UnplugMidTicketWithoutABackupPrintsItWholeAfterTheReplug) {
    ASSERT_TRUE(FRig.StartUsb(1, {.Lp = 0, .Serial = "W1"}, {"pace on"}));
    ASSERT_EQ(FHost.Add(1), -1);
    ASSERT_TRUE(FRig.Command(1, "unplug-after 600"));
    ASSERT_EQ(LongTicket(1, 0, 40), -1);
    ASSERT_TRUE(PrinterSays(1, "UNPLUGGED", 10000));
    ASSERT_TRUE(FHost.PumpUntil([&] { return FHost.Status(1) == 99; }, 8000));
    // Half a ticket on paper is no ticket printed.
    FHost.Pump(500);
    EXPECT_EQ(FHost.Count("ue_donedeljob", 40), 0u);
    ASSERT_TRUE(FRig.Command(1, "pace off"));
    ASSERT_TRUE(FRig.Command(1, "replug 3"));
    const auto replugged = TClock::now();
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 40, 20000));
    const int64_t again = MsSince(replugged);
    std::cout << "[ figure ] unplugged mid-ticket, no backup, replugged as lp3: done " << again
              << " ms after the replug\n";
    // A ticket that did not go out costs the pause after its give-back before the reconnect.
    EXPECT_LE(again, 5000 + 10000 + 2000) << "more than the give-back pause and one reconnect";
    EXPECT_EQ(FHost.Count("ue_donedeljob", 40), 1u);
    // The first copy stopped short; the whole one came after the replug, once.
    const std::string head = "ticket 40 line ";
    EXPECT_EQ(Printed(1, head + "0."), 2u);
    EXPECT_EQ(Printed(1, head + std::to_string(LongLines - 1) + "."), 1u);
}

TEST_F(Usb, TwoPrintersOfOneModelAreToldApartBySerialNumber) {
    ASSERT_TRUE(FRig.StartUsb(1, {.Lp = 0, .Serial = "A1"}));
    ASSERT_TRUE(FRig.StartUsb(2, {.Lp = 1, .Serial = "B2"}));
    ASSERT_EQ(FHost.Add(1), -1);
    ASSERT_EQ(FHost.Add(2), -1);
    ASSERT_EQ(Ticket(1, 11), -1);
    ASSERT_EQ(Ticket(2, 12), -1);
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 11, 10000));
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 12, 10000));
    // Both replugged, and each under the number the other had: still told apart.
    ASSERT_TRUE(FRig.Command(1, "replug 5"));
    ASSERT_TRUE(FRig.Command(2, "replug 0"));
    ASSERT_TRUE(FRig.Command(1, "replug 1"));
    ASSERT_EQ(Ticket(1, 13), -1);
    ASSERT_EQ(Ticket(2, 14), -1);
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 13, 25000));
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 14, 25000));
    EXPECT_EQ(Printed(1, "order 11"), 1u);
    EXPECT_EQ(Printed(1, "order 13"), 1u);
    EXPECT_EQ(Printed(2, "order 12"), 1u);
    EXPECT_EQ(Printed(2, "order 14"), 1u);
    EXPECT_EQ(Printed(1, "order 12") + Printed(1, "order 14"), 0u);
    EXPECT_EQ(Printed(2, "order 11") + Printed(2, "order 13"), 0u);
    // The model alone matches both: refused, and one trace line names both.
    setenv("VASTREL_COM3", "usb://EPSON/TM-U300A", 1);
    EXPECT_EQ(FHost.Add(3), 0);
    const std::vector<std::string> refused =
        FTrace.LinesWithin("usb://EPSON/TM-U300A: 2 printers match", 5s);
    ASSERT_FALSE(refused.empty()) << FTrace.Text();
    EXPECT_NE(refused.front().find("lp0 (EPSON TM-U300A, serial B2)"), std::string::npos)
        << refused.front();
    EXPECT_NE(refused.front().find("lp1 (EPSON TM-U300A, serial A1)"), std::string::npos)
        << refused.front();
}

TEST(UsbTrace, NamesTheMatchBothOfTwoMatchesAndThePrintersSeen) {
    if (const std::string why = TRig::UsbUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    TRig rig;
    ASSERT_TRUE(rig.StartUsb(1, {.Lp = 0, .Serial = "A1"}));
    ASSERT_TRUE(rig.StartUsb(2, {.Lp = 1, .Serial = "B2"}));
    ASSERT_TRUE(rig.StartUsb(3, {.Lp = 2, .Serial = "C3", .Name = "usb://EPSON/TM-U300A"}));
    ASSERT_TRUE(rig.StartUsb(4, {.Lp = 3, .Serial = "D4", .Name = "usb://EPSON/TM-U220"}));
    TTraceFile trace("usb");
    {
        THost host;
        ASSERT_TRUE(host.Load());
        EXPECT_EQ(host.Add(1), -1);
        EXPECT_EQ(host.Add(3), 0);  // four of that model: refused
        EXPECT_EQ(host.Add(4), 0);  // none of that model
        host.Unload();
    }
    const std::string text = trace.Text();
    EXPECT_NE(text.find("usb://EPSON/TM-U300A?serial=A1 -> " + rig.UsbNode(1) +
                        " (EPSON TM-U300A, serial A1)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("usb://EPSON/TM-U300A: 4 printers match"), std::string::npos) << text;
    EXPECT_NE(text.find("lp1 (EPSON TM-U300A, serial B2)"), std::string::npos) << text;
    EXPECT_NE(text.find("usb://EPSON/TM-U220: no printer matches; seen: lp0 ("), std::string::npos)
        << text;
}
