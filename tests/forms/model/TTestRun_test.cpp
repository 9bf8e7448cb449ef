// The run's own Delay: it serves the host's events, then sleeps, until the time has passed.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "forms/model/TTestRun.h"

namespace kestrane::forms::test {
namespace {

// Delay with a clock that the sleeps advance.
struct FakeClock {
    explicit FakeClock(uint32_t now) : Now(now) {}
    uint32_t Now;
    int Pumps = 0;
    std::vector<uint32_t> Sleeps;
    TDelayLoop Loop() {
        return {[this] { return Now; }, [this] { ++Pumps; },
                [this](uint32_t ms) {
                    Sleeps.push_back(ms);
                    Now += ms;
                }};
    }
};

TEST(FormsDelay, ProcessesThenSleepsFiveMsUntilTheTimeHasPassed) {
    FakeClock clock(1000);
    Delay(1000, clock.Loop());
    EXPECT_EQ(clock.Pumps, 200);
    EXPECT_EQ(clock.Sleeps.size(), 200u);
    EXPECT_EQ(clock.Sleeps.front(), 5u);
    EXPECT_EQ(clock.Now, 2000u);
}

TEST(FormsDelay, ZeroReturnsAtOnce) {
    FakeClock clock(5);
    Delay(0, clock.Loop());
    EXPECT_EQ(clock.Pumps, 0);
}

TEST(FormsDelay, TheTickCounterWrapDoesNoHarm) {
    FakeClock clock(0xFFFFFF00u);
    Delay(1000, clock.Loop());
    EXPECT_EQ(clock.Pumps, 200);
    EXPECT_EQ(clock.Now, 0xFFFFFF00u + 1000u);  // wrapped to 0x2E8
}

}  // namespace
}  // namespace kestrane::forms::test
