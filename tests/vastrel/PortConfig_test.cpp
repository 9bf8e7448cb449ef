// How the serial library reads a port's configuration: tcp:// addresses parsed into host and
// port, and which paths name a network printer at all.
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include "PortConfig.h"

TEST(VastrelTcpPath, ParsesHostAndPort) {
    struct Case {
        const char* path;
        std::optional<std::pair<std::string, std::string>> address;
    };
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
        const auto got = vastrel::ParseTcpPath(c.path);
        ASSERT_EQ(got.has_value(), c.address.has_value()) << c.path;
        if (got) {
            EXPECT_EQ(got->Host, c.address->first) << c.path;
            EXPECT_EQ(got->Service, c.address->second) << c.path;
        }
    }
    EXPECT_TRUE(vastrel::IsTcpPath("tcp://x"));
    EXPECT_FALSE(vastrel::IsTcpPath("/tmp/tcp://x"));
}
