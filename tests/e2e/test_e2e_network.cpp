// Network printers behind COM numbers, end to end: the real library and the real serial
// library against virtual printers on loopback TCP (tcp://127.0.0.1:<ephemeral>).
#include <gtest/gtest.h>

#ifdef _WIN32
#include "WindowsApi_win32.h"

#include "VastrelIni_win32.h"
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Fixture.h"

using namespace kestrane::e2e;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;

// What a refused connection leaves for the driver to trace.
#ifdef _WIN32
const std::string RefusedError = "10061";  // WSAECONNREFUSED
#else
const std::string RefusedError = std::to_string(ECONNREFUSED);
#endif

class Network : public TEndToEnd<> {
  protected:
    int32_t Ticket(uint16_t printer, int32_t id, uint16_t backup = 0) {
        return Send(FHost, Order(printer, id, 1, backup));
    }
    static Bytes TicketBytes(int32_t id) {
        Bytes bytes = Hex("1B 72 01 1B 21 10 1C 21 08");
        const std::string text = "order " + std::to_string(id);
        bytes.insert(bytes.end(), text.begin(), text.end());
        // The line's end, then the cut: ten feeds past the cutter and ESC i.
        const Bytes tail = Hex("0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 0A 1B 69");
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    }
};

}  // namespace

TEST_F(Network, AJobPrintsWithItsExactBytes) {
    ASSERT_TRUE(FRig.StartNetwork(3));
    ASSERT_EQ(FHost.Add(3), -1);
    EXPECT_EQ(FHost.Status(3), 0);
    ASSERT_EQ(Ticket(3, 100), -1);
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 100, 10000));
    ASSERT_TRUE(FRig.WaitFor(3, "CUT", 2000ms));
    Bytes expected = Hex("1B 40");
    const Bytes ticket = TicketBytes(100);
    expected.insert(expected.end(), ticket.begin(), ticket.end());
    EXPECT_EQ(WithoutStatusRequests(FRig.Raw(3)), expected);
    EXPECT_EQ(FHost.Events(), (THostEvents{{"ue_statuschanged", 3},
                                           {"ue_getjob", 3},
                                           {"ue_donedeljob", 100},
                                           {"ue_statuschanged", 3}}));
}

TEST_F(Network, PaperOutAndRecovery) {
    ASSERT_TRUE(FRig.StartNetwork(1, {"paperout-after 5"}));
    ASSERT_EQ(Ticket(1, 7), -1);
    ASSERT_EQ(FHost.Add(1), -1);
    ASSERT_TRUE(FHost.WaitFor("ue_canceljob", 1, 10000));
    EXPECT_EQ(FHost.Status(1), 4);
    ASSERT_TRUE(FRig.Command(1, "state ready"));
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 7, 25000));
    EXPECT_EQ(FHost.Status(1), 0);
    EXPECT_EQ(FHost.Count("ue_getjob", 1), 2u);
}

TEST_F(Network, ReconnectsAfterTheConnectionDrops) {
    ASSERT_TRUE(FRig.StartNetwork(2));
    ASSERT_EQ(FHost.Add(2), -1);
    FHost.Events().clear();
    ASSERT_TRUE(FRig.Command(2, "drop"));
    // The next idle poll finds the connection gone at once, not after the wait time-out.
    ASSERT_TRUE(FHost.WaitFor("ue_statuschanged", 2, 6000));
    EXPECT_EQ(FHost.Status(2), 99);
    ASSERT_EQ(Ticket(2, 8), -1);
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 8, 20000));
    ASSERT_TRUE(FHost.WaitFor("ue_statuschanged", 2, 2000, 3));
    EXPECT_EQ(FHost.Events(), (THostEvents{{"ue_statuschanged", 2},
                                           {"ue_statuschanged", 2},
                                           {"ue_getjob", 2},
                                           {"ue_donedeljob", 8},
                                           {"ue_statuschanged", 2}}));
    ASSERT_TRUE(FRig.WaitFor(2, "CUT", 2000ms));
}

TEST_F(Network, TheBackupTakesTheJobsOfADroppedPrinter) {
    ASSERT_TRUE(FRig.StartNetwork(4));
    ASSERT_TRUE(FRig.Start(5));  // the backup is on a serial line: the two mix
    ASSERT_EQ(FHost.Add(4), -1);
    ASSERT_EQ(FHost.Add(5), -1);
    ASSERT_TRUE(FRig.Command(4, "refuse on"));
    ASSERT_TRUE(FRig.Command(4, "drop"));
    ASSERT_TRUE(FHost.PumpUntil([&] { return FHost.Status(4) == 99; }, 6000));
    FHost.Events().clear();
    ASSERT_EQ(Ticket(4, 9, 5), -1);
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 9, 5000));
    EXPECT_EQ(FHost.Events(),
              (THostEvents{{"ue_getjob", 4}, {"ue_donedeljob", 9}, {"ue_statuschanged", 5}}));
    ASSERT_TRUE(FRig.WaitFor(5, "CUT", 2000ms));
}

TEST_F(Network, ARefusedConnectionFailsAddPrinterPromptly) {
    ASSERT_TRUE(FRig.StartNetwork(6, {"refuse on"}));
    const auto start = TClock::now();
    EXPECT_EQ(FHost.Add(6), 0);
    EXPECT_LT(MsSince(start), 3500);
    EXPECT_EQ(FHost.Status(6), 99);
    ASSERT_TRUE(FRig.Command(6, "refuse off"));
    EXPECT_EQ(FHost.Add(6), -1);
    EXPECT_EQ(FHost.Status(6), 0);
}

TEST_F(Network, UnloadWithAJobInFlight) {
    ASSERT_TRUE(FRig.StartNetwork(7, {"pace on"}));
    ASSERT_EQ(FHost.Add(7), -1);
    for (int32_t id = 1; id <= 3; ++id) {
        ASSERT_EQ(FHost.Begin(7, 0, id, 1, 0), -1);
        for (int line = 0; line < 40; ++line)
            ASSERT_EQ(FHost.Line("a long kitchen line to keep the printer busy"), -1);
        ASSERT_EQ(FHost.Commit(), -1);
    }
    ASSERT_TRUE(FHost.WaitFor("ue_getjob", 7, 5000));
    const auto start = TClock::now();
    FHost.Unload();
    EXPECT_LT(MsSince(start), 5000);
    EXPECT_FALSE(THost::LibraryMapped());
}

TEST(NetworkTrace, NamesThePeerOfANetworkPrinterAndWhyAnOpenFailed) {
    TRig rig;
    ASSERT_TRUE(rig.StartNetwork(8));
    ASSERT_TRUE(rig.StartNetwork(9, {"refuse on"}));
    TTraceFile trace("network");
    {
        THost host;
        ASSERT_TRUE(host.Load());
        EXPECT_EQ(host.Add(8), -1);
        EXPECT_EQ(host.Add(9), 0);
        host.Unload();
    }
    const std::string text = trace.Text();
    // Named by the address as configured, on Windows as on Linux.
    const std::string com8 = std::getenv("VASTREL_COM8");
    const std::string com9 = std::getenv("VASTREL_COM9");
    EXPECT_NE(text.find("] COM8 = " + com8 + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] COM9 = " + com9 + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("COM8 opened, network printer 127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("COM9 open failed: OpenPort -> -1, system error " + RefusedError + " ("),
              std::string::npos)
        << text;
}

// A transfer that fails says why in the trace: the call, what it returned and the system's
// error, so that a dropped peer and a dead line read differently from a silent printer. The
// serial library must leave the system error set when it fails; a library that does not
// leaves "no system error" there, and these cases say so.
TEST(LineErrorTrace, EachFailedTransferCarriesTheSystemError) {
    struct Case {
        const char* Name;
        int Port;
        bool Network;
        const char* Fault;
    };
    for (const Case& c :
         {Case{"dropped peer", 3, true, "drop"}, Case{"dead line", 5, false, "unplug"}}) {
        SCOPED_TRACE(c.Name);
        TRig rig;
        ASSERT_TRUE(c.Network ? rig.StartNetwork(c.Port) : rig.Start(c.Port));
        TTraceFile trace("network");
        {
            THost host;
            ASSERT_TRUE(host.Load());
            ASSERT_EQ(host.Add(uint16_t(c.Port)), -1);
            ASSERT_TRUE(rig.Command(c.Port, c.Fault));
            // The next idle poll finds the line gone.
            EXPECT_TRUE(host.PumpUntil([&] { return host.Status(uint16_t(c.Port)) == 99; }, 8000));
            host.Unload();
        }
        const std::string text = trace.Text();
        const std::string com = "COM" + std::to_string(c.Port) + " (";
        size_t failed = std::string::npos;
        for (const char* call : {") SendPort -> ", ") ReceivePort -> ", ") PurgePort -> "}) {
            for (size_t at = text.find(com); at != std::string::npos; at = text.find(com, at + 1)) {
                const size_t eol = text.find('\n', at);
                const std::string line = text.substr(at, eol - at);
                if (line.find(call) != std::string::npos) {
                    failed = at;
                    EXPECT_NE(line.find(", system error "), std::string::npos) << line;
                }
            }
        }
        EXPECT_NE(failed, std::string::npos) << text;
    }
}

#ifdef _WIN32
// A network printer that only Vastrel.ini names: the trace says its address, also on the
// line of an open that failed.
TEST(NetworkTrace, NamesTheAddressThatVastrelIniGives) {
    TRig rig;
    ASSERT_TRUE(rig.StartNetwork(8));
    ASSERT_TRUE(rig.StartNetwork(9, {"refuse on"}));
    TTraceFile trace("network");
    const std::string ready = std::getenv("VASTREL_COM8");
    const std::string refused = std::getenv("VASTREL_COM9");
    {
        THost host;
        ASSERT_TRUE(host.Load());
        TIniFile ini("[ports]\r\nCOM11=" + ready + "\r\nCOM12=" + refused + "\r\n");
        EXPECT_EQ(host.Add(11), -1);
        EXPECT_EQ(host.Add(12), 0);
        host.Unload();
    }
    const std::string text = trace.Text();
    EXPECT_NE(text.find("] COM11 = " + ready + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("COM11 opened, network printer 127.0.0.1:"), std::string::npos) << text;
    EXPECT_NE(text.find("] COM12 = " + refused + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("COM12 open failed: OpenPort -> -1, system error 10061 ("),
              std::string::npos)
        << text;
}
#endif
