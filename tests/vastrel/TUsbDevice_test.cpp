// Vastrel's USB printers: COM numbers named by usb:// or by a /dev/usb path, against virtual
// USB printers (FUSE files that behave as the printer-class device, with sysfs entries below
// a /dev and /sys of the test's own). Where FUSE cannot be had, every case says so and is
// skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Vastrel.h"
#include "VirtualPrinter.h"
#include "device/LineSettings.h"

using namespace std::chrono_literals;
using kestrane::test::TVirtualPrinter;

namespace {

constexpr int32_t ReadWrite = static_cast<int32_t>(0xC0000000u);

class VastrelUsb : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = TVirtualPrinter::UsbUnavailable(); !why.empty())
            GTEST_SKIP() << why;
    }
    void TearDown() override {
        for (uint32_t port : {71u, 72u, 73u}) {
            ClosePort(port);
            unsetenv(("VASTREL_COM" + std::to_string(port)).c_str());
        }
        unsetenv("VASTREL_DEV_ROOT");
        unsetenv("VASTREL_SYS_ROOT");
    }
    // The roots of the first printer, which later ones share.
    void UseRootsOf(const TVirtualPrinter& printer) {
        setenv("VASTREL_DEV_ROOT", printer.UsbDevRoot().c_str(), 1);
        setenv("VASTREL_SYS_ROOT", printer.UsbSysRoot().c_str(), 1);
    }
    static std::string RootOf(const TVirtualPrinter& printer) {
        return std::filesystem::path(printer.UsbDevRoot()).parent_path().string();
    }
    static void Name(uint32_t port, const std::string& name) {
        setenv(("VASTREL_COM" + std::to_string(port)).c_str(), name.c_str(), 1);
    }
    static std::string Describe(uint32_t port) {
        char text[512];
        EXPECT_EQ(DescribePort(port, text, sizeof text), 1);
        return text;
    }
    static int32_t Open(uint32_t port) { return OpenPort(port, ReadWrite, 0, 0x81, 0, 1); }
};

TEST_F(VastrelUsb, ANameResolvesAtOpenAndTheLineSettingsAcceptTheDevice) {
    TVirtualPrinter printer({.Args = {"--usb-serial", "S1"}, .Usb = 2});
    UseRootsOf(printer);
    for (const std::string& name :
         {std::string("usb://EPSON/TM-U300A?serial=S1"), printer.Path()}) {
        SCOPED_TRACE(name);
        Name(71, name);
        const int32_t handle = Open(71);
        ASSERT_GE(handle, 0) << std::strerror(errno);
        EXPECT_EQ(SetupPort(71, 512, 512), 1);
        EXPECT_TRUE(kestrane::ApplyLineSettings(handle));
        EXPECT_EQ(PurgePort(71, VastrelPurgeRxabort | VastrelPurgeRxclear), 1);
        EXPECT_EQ(SendPort(71, "\x1b@\x1bv", 4), 4);
        uint8_t answer = 0xFF;
        EXPECT_EQ(ReceivePort(71, &answer, 1), 1);
        EXPECT_EQ(answer, 0x00);
        EXPECT_EQ(Describe(71), name + (name.starts_with("usb://") ? " -> " + printer.Path() : "") +
                                    " (EPSON TM-U300A, serial S1)");
        EXPECT_EQ(ClosePort(71), 1);
    }
}

TEST_F(VastrelUsb, RefusedNamesSayWhyInTheirErrorAndDescription) {
    TVirtualPrinter a({.Args = {"--usb-serial", "A1"}, .Usb = 0});
    TVirtualPrinter b({.Args = {"--usb-serial", "B2"}, .Usb = 1, .UsbRoot = RootOf(a)});
    UseRootsOf(a);
    struct TCase {
        std::string Name;
        int Error;
        std::string Said;
    };
    const TCase cases[] = {
        {"usb://EPSON/TM-U300A", ENOTUNIQ,
         "usb://EPSON/TM-U300A: 2 printers match, refused (add ?serial=S): lp0 (EPSON TM-U300A, "
         "serial A1), lp1 (EPSON TM-U300A, serial B2)"},
        {"usb://EPSON?serial=C3", ENODEV,
         "usb://EPSON?serial=C3: no printer matches; seen: lp0 (EPSON TM-U300A, serial A1), lp1 "
         "(EPSON TM-U300A, serial B2)"},
        {"usb://EPSON?paper=red", EINVAL, "usb://EPSON?paper=red: the only parameter is serial=S"},
        {a.UsbDevRoot() + "/usb/lp9", ENOENT, a.UsbDevRoot() + "/usb/lp9 (no printer-class entry)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Name(72, c.Name);
        errno = 0;
        EXPECT_EQ(Open(72), -1);
        EXPECT_EQ(errno, c.Error);
        EXPECT_EQ(Describe(72), c.Said);
    }
    // The one opener the device allows is the other port's.
    Name(71, "usb://?serial=A1");
    Name(72, a.Path());
    ASSERT_GE(Open(71), 0);
    errno = 0;
    EXPECT_EQ(Open(72), -1);
    EXPECT_EQ(errno, EBUSY);
}

TEST_F(VastrelUsb, AnUnpluggedPrinterFailsEveryCallUntilItIsFoundAgain) {
    TVirtualPrinter printer({.Args = {"--usb-serial", "R1"}, .Usb = 0});
    UseRootsOf(printer);
    Name(73, "usb://EPSON/TM-U300A?serial=R1");
    SetWaitTimeout(3000);
    ASSERT_GE(Open(73), 0);
    ASSERT_TRUE(printer.Command("unplug"));
    errno = 0;
    EXPECT_EQ(SendPort(73, "\x1bv", 2), 0);
    EXPECT_EQ(errno, ENODEV);
    uint8_t byte = 0;
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(ReceivePort(73, &byte, 1), 0);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "an unplug is no silence";
    EXPECT_EQ(PurgePort(73, VastrelPurgeRxclear), 0);
    EXPECT_EQ(ClosePort(73), 1);
    // Away: nothing to resolve to. Back as lp6: the next open finds it there.
    errno = 0;
    EXPECT_EQ(Open(73), -1);
    EXPECT_EQ(errno, ENODEV);
    ASSERT_TRUE(printer.Command("replug 6"));
    ASSERT_GE(Open(73), 0);
    EXPECT_NE(Describe(73).find("/usb/lp6 (EPSON TM-U300A, serial R1)"), std::string::npos);
    EXPECT_EQ(SendPort(73, "\x1bv", 2), 2);
    EXPECT_EQ(ReceivePort(73, &byte, 1), 1);
    SetWaitTimeout(30000);
}

// The line settings take a device without a line as it is, and still refuse a pipe.
TEST(VastrelUsbLine, LineSettingsAcceptADeviceThatIsNoTerminalAndRefuseAPipe) {
    const int nullDevice = open("/dev/null", O_RDWR | O_CLOEXEC);  // a character device
    char file[] = "/tmp/vastrel-usb-line-XXXXXX";
    const int regular = mkstemp(file);  // what plays a device node under FUSE
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_TRUE(kestrane::ApplyLineSettings(nullDevice));
    EXPECT_TRUE(kestrane::ApplyLineSettings(regular));
    EXPECT_FALSE(kestrane::ApplyLineSettings(pipeFds[1]));
    for (int fd : {nullDevice, regular, pipeFds[0], pipeFds[1]})
        close(fd);
    unlink(file);
    EXPECT_FALSE(kestrane::ApplyLineSettings(regular));  // closed now
}

}  // namespace
