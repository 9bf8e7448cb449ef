// How the serial library reads a port's configuration: tcp:// addresses parsed into host and
// port, and which paths name a network printer at all.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include "PortConfig.h"

// Each row pairs a path with the parse it must give, and the last two checks cover the prefix
// test, which has to tell a network path from a file path.
TEST(VastrelTcpPath, ParsesHostAndPort) {
    struct Case {
        const char* Path;
        // Host without its brackets, then the port as text; nullopt where the path must be
        // refused.
        std::optional<std::pair<std::string, std::string>> Address;
    };
    // A missing port becomes 9100, but a colon with nothing after it is refused. Brackets keep the
    // colons of an IPv6 host apart from the port's: [::1]:9101 gives ::1 and 9101.
    const Case cases[] = {
        {"tcp://kitchen-2:9100", {{"kitchen-2", "9100"}}},
        {"tcp://kitchen-2", {{"kitchen-2", "9100"}}},
        {"tcp://10.0.0.7:4000", {{"10.0.0.7", "4000"}}},
        {"tcp://[::1]:9101", {{"::1", "9101"}}},
        {"tcp://[fe80::1]", {{"fe80::1", "9100"}}},
        {"tcp://:9100", std::nullopt},
        {"tcp://", std::nullopt},
        {"tcp://host:0", std::nullopt},
        {"tcp://host:65536", std::nullopt},
        {"tcp://host:12x", std::nullopt},
        {"tcp://host:", std::nullopt},
        {"tcp://[::1", std::nullopt},
        {"tcp://[::1]x", std::nullopt},
        {"tcp://host/path", std::nullopt},
        {"/dev/ttyS0", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = vastrel::ParseTcpPath(c.Path);
        // Stops the test on a mismatch, so c.Address holds a value wherever got does below.
        ASSERT_EQ(got.has_value(), c.Address.has_value()) << c.Path;
        if (got) {
            EXPECT_EQ(got->Host, c.Address->first) << c.Path;
            EXPECT_EQ(got->Service, c.Address->second) << c.Path;
        }
    }
    EXPECT_TRUE(vastrel::IsTcpPath("tcp://x"));
    // The scheme counts only at the start of the path.
    EXPECT_FALSE(vastrel::IsTcpPath("/tmp/tcp://x"));
}
