// How the driver finds its serial library on Linux: its own libVastrel.so.0, beside it, and
// nothing else. This program exports OpenPort, SendPort and ReceivePort of its own into the
// global scope (as a host may, by accident); the driver must neither call them nor need them.
// A driver without a usable serial library refuses printers and says why.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Host.h"
#include "Rig.h"

using namespace kestrane::e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::atomic<int> GHostCalls{0};

}  // namespace

// The host's own functions of the same names, with shapes of their own; each call counts.
extern "C" {
int OpenPort(int, int, int, int, int, int) {
    ++GHostCalls;
    return -1;
}
int SendPort(int, const void*, int) {
    ++GHostCalls;
    return 0;
}
int ReceivePort(int, void*, int) {
    ++GHostCalls;
    return 0;
}
}

namespace {

const fs::path DriverPath = KESTRANE_LIBRARY_PATH;

// Whether the object is loaded in this process; the probe gives its reference back.
bool Mapped(const std::string& path) {
    void* probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (probe == nullptr)
        return false;
    dlclose(probe);
    return true;
}

TEST(SerialBinding, AHostWithItsOwnPortFunctionsPrintsThroughTheDriversLibrary) {
    // The names really are in the global scope, where a symbol lookup would find them first.
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "OpenPort"), reinterpret_cast<void*>(&OpenPort));
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "SendPort"), reinterpret_cast<void*>(&SendPort));
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "ReceivePort"), reinterpret_cast<void*>(&ReceivePort));
    TRig rig;
    ASSERT_TRUE(rig.Start(2));
    THost host;
    ASSERT_TRUE(host.Load());
    ASSERT_EQ(host.Add(2), -1);
    EXPECT_EQ(host.Status(2), 0);
    ASSERT_EQ(host.Begin(2, 0, 7, 2, 0), -1);
    ASSERT_EQ(host.Line("T12 fried rice"), -1);
    ASSERT_EQ(host.Cut(), -1);
    ASSERT_EQ(host.Commit(), -1);
    EXPECT_TRUE(host.WaitFor("ue_donetckjob", 7, 10000));
    EXPECT_TRUE(rig.WaitFor(2, "CUT", 2000ms));
    host.Unload();
    EXPECT_EQ(GHostCalls.load(), 0);
}

TEST(SerialBinding, TheSerialLibraryLeavesWithTheDriver) {
    const std::string serial = (DriverPath.parent_path() / "libVastrel.so.0").string();
    TRig rig;
    ASSERT_TRUE(rig.Start(1));
    for (int load = 0; load < 3; ++load) {
        THost host;
        ASSERT_TRUE(host.Load());
        ASSERT_EQ(host.Add(1), -1);
        EXPECT_TRUE(Mapped(serial)) << "load " << load;
        host.Unload();
        EXPECT_FALSE(THost::LibraryMapped()) << "load " << load;
        EXPECT_FALSE(Mapped(serial)) << "load " << load;
    }
}

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A copy of the driver alone in a folder, beside what `serial` names (nothing, or a library
// that lacks functions), loaded with the trace on: AddPrinter fails and the trace says why.
struct TCase {
    const char* Name;
    const char* SerialLibrary;  // copied beside the driver as libVastrel.so.0; nullptr: none
    const char* Reason;         // in the trace
};

TEST(SerialBinding, WithoutAUsableSerialLibraryAddPrinterFailsAndTheTraceSaysWhy) {
    const TCase cases[] = {
        {"missing", nullptr, "serial library not loaded: "},
        {"incomplete", KESTRANE_INCOMPLETE_SERIAL, "serial library lacks SetupPort"},
    };
    TRig rig;
    ASSERT_TRUE(rig.Start(3));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path dir =
            fs::temp_directory_path() /
            ("kestrane-serial-binding-" + std::string(c.Name) + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy_file(DriverPath, dir / "libKestrane.so");
        if (c.SerialLibrary != nullptr)
            fs::copy_file(c.SerialLibrary, dir / "libVastrel.so.0");
        const fs::path trace = dir / "driver.trace";
        setenv("KESTRANE_TRACE", trace.c_str(), 1);
        void* driver = dlopen((dir / "libKestrane.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        unsetenv("KESTRANE_TRACE");
        ASSERT_NE(driver, nullptr) << dlerror();
        const auto add = reinterpret_cast<int32_t (*)(uint32_t)>(dlsym(driver, "AddPrinter"));
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add(3), 0);
        EXPECT_EQ(add(3), 0);  // and again: nothing was left registered
        dlclose(driver);
        const std::string text = Read(trace);
        EXPECT_NE(text.find(c.Reason), std::string::npos) << text;
        EXPECT_NE(text.find("AddPrinter(3) -> 0"), std::string::npos) << text;
        EXPECT_EQ(GHostCalls.load(), 0);
        fs::remove_all(dir);
    }
}

}  // namespace
