// kestrane-test, the terminal printer test, run as a technician runs it: against the virtual
// printer it starts by default, and against a port with no printer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestLog.h"
#include "forms/model/TestTexts.h"

namespace kestrane::forms::test {
namespace {

struct TResult {
    int Status;
    std::string Out;
};

TResult RunCli(const std::string& args) {
    const std::string command = std::string(KESTRANE_TEST_PROGRAM) + " " + args;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    TResult r{-1, {}};
    if (pipe == nullptr)
        return r;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        r.Out.append(chunk, n);
    const int status = pclose(pipe);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(FormsCli, TheVirtualPrinterRunSucceedsWithEveryStepAndEvent) {
    // Of this process alone: test runs of other build folders share the temporary folder.
    const std::string transcript =
        ::testing::TempDir() + "kestrane-test-transcript-" + std::to_string(getpid()) + ".txt";
    std::remove(transcript.c_str());
    const TResult r = RunCli("--transcript " + transcript);
    EXPECT_EQ(r.Status, 0) << r.Out;
    const TLog log = LogLines(r.Out);
    for (const std::string& problem : CheckSuccessLog(log, 1))
        ADD_FAILURE() << problem << "\n" << r.Out;

    // Five copies of the text were printed, the last one cut.
    FILE* f = std::fopen(transcript.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string printed;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        printed.append(chunk, n);
    std::fclose(f);
    size_t copies = 0;
    for (size_t at = 0; (at = printed.find("厨房打印机驱动程序测试！", at)) != std::string::npos;
         ++at)
        ++copies;
    EXPECT_EQ(copies, 5u) << printed;
    EXPECT_NE(printed.find("--- cut ---"), std::string::npos);
    std::remove(transcript.c_str());
}

TEST(FormsCli, APortWithoutAPrinterFailsTheRun) {
    unsetenv("VASTREL_COM250");  // so COM250 is /dev/ttyS249, which no machine here has
    const TResult r = RunCli("--port 250 2>&1");
    EXPECT_EQ(r.Status, 1);
    const TLog expected = {StartLine, InitLine("COM250", false), EndLine};
    EXPECT_EQ(LogLines(r.Out), expected);
}

TEST(FormsCli, ABadPortIsAUsageError) {
    EXPECT_EQ(RunCli("--port 256 2>/dev/null").Status, 2);
    EXPECT_EQ(RunCli("--port x 2>/dev/null").Status, 2);
}

}  // namespace
}  // namespace kestrane::forms::test
