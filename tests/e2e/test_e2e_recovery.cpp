// Printers that fail and come back, in real time: the 5 s and 10 s pauses run here as they
// do in a kitchen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Host.h"
#include "Rig.h"

using namespace kestrane::e2e;
using namespace std::chrono_literals;

namespace {

class Recovery : public ::testing::Test {
  protected:
    Rig FRig;
    Host FHost;
    void SetUp() override { ASSERT_TRUE(FHost.Load()); }
    void TearDown() override { FHost.Unload(); }

    int32_t Ticket(uint16_t printer, int32_t id) {
        EXPECT_EQ(FHost.Begin(printer, 0, id, 1, 0), -1);
        EXPECT_EQ(FHost.Line("order " + std::to_string(id)), -1);
        EXPECT_EQ(FHost.Cut(), -1);
        return FHost.Commit();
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
              (HostEvents{{"ue_getjob", 1}, {"ue_statuschanged", 1}, {"ue_canceljob", 1}}));
    EXPECT_EQ(FHost.Status(1), 4);
    const auto cancelled = std::chrono::steady_clock::now();
    FHost.Pump(1000);
    ASSERT_TRUE(FRig.Command(1, "state ready"));
    // 5 s after the cancel, then the trouble poll 10 s later finds the paper back.
    ASSERT_TRUE(FHost.WaitFor("ue_donedeljob", 7, 25000));
    EXPECT_GE(std::chrono::steady_clock::now() - cancelled, 14s);
    FHost.Pump(500);
    EXPECT_EQ(FHost.Events(), (HostEvents{{"ue_getjob", 1},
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
    EXPECT_EQ(FHost.Events(), (HostEvents{{"ue_statuschanged", 2},
                                          {"ue_statuschanged", 2},
                                          {"ue_getjob", 2},
                                          {"ue_donedeljob", 8},
                                          {"ue_statuschanged", 2}}));
}
