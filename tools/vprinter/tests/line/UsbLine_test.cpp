// The virtual printer's USB mode: a file that behaves as the printer-class device /dev/usb/lpN,
// and its sysfs entry. Each case plays the part of the driver with plain system calls. Where
// FUSE cannot be had, every case says so and is skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "session/Options.h"
#include "VirtualPrinter.h"

using namespace std::chrono_literals;
using kestrane::test::TVirtualPrinter;
using TClock = std::chrono::steady_clock;

namespace {

const std::string Status = "\x1bv";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class TUsbPrinterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = TVirtualPrinter::UsbUnavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

// The driver's end: the node opened as the serial library opens a USB printer.
class TClient {
  public:
    explicit TClient(const std::string& path, int flags = O_NONBLOCK)
        : FFd(::open(path.c_str(), O_RDWR | O_CLOEXEC | flags)), FError(errno) {}
    ~TClient() {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    int Fd() const { return FFd; }
    int OpenError() const { return FError; }

    ssize_t Write(const std::string& bytes) { return ::write(FFd, bytes.data(), bytes.size()); }
    // The revents of one poll for events, or 0 on time-out.
    short Poll(short events, std::chrono::milliseconds timeout) {
        pollfd p = {FFd, events, 0};
        return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0 ? p.revents : 0;
    }
    // One byte once it is there, nullopt when none came in time.
    std::optional<uint8_t> ReadByte(std::chrono::milliseconds timeout) {
        if ((Poll(POLLIN, timeout) & POLLIN) == 0) {
            return std::nullopt;
        }
        uint8_t byte = 0;
        return ::read(FFd, &byte, 1) == 1 ? std::optional<uint8_t>(byte) : std::nullopt;
    }

  private:
    int FFd;
    int FError;
};

TEST_F(TUsbPrinterTest, SysfsEntryIsLaidOutAsTheKernelLaysItOut) {
    struct TCase {
        std::vector<std::string> Args;
        std::string Ieee1284Id;
        std::optional<std::string> Serial;  // nullopt: no serial file at all
    };
    const std::vector<TCase> cases = {
        {{"--usb-serial", "J7HF012345"},
         "MFG:EPSON;CMD:ESC/POS;MDL:TM-U300A;CLS:PRINTER;DES:EPSON TM-U300A;",
         "J7HF012345\n"},
        {{"--usb-maker", "Star", "--usb-model", "SP700"},
         "MFG:Star;CMD:ESC/POS;MDL:SP700;CLS:PRINTER;DES:Star SP700;",
         std::nullopt},
        {{"--usb-id", "MANUFACTURER:Citizen;MODEL:CT-S310;", "--usb-serial", "C1"},
         "MANUFACTURER:Citizen;MODEL:CT-S310;",
         "C1\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Ieee1284Id);
        TVirtualPrinter printer({.Args = c.Args, .Usb = 2});
        const std::string entry = printer.UsbSysRoot() + "/class/usbmisc/lp2";
        EXPECT_EQ(printer.Path(), printer.UsbDevRoot() + "/usb/lp2");
        EXPECT_TRUE(Exists(printer.Path()));
        // The device ID has no line end (the kernel prints it bare); other attributes have.
        EXPECT_EQ(ReadText(entry + "/device/ieee1284_id"), c.Ieee1284Id);
        EXPECT_EQ(ReadText(entry + "/device/bInterfaceClass"), "07\n");
        EXPECT_NE(ReadText(entry + "/uevent").find("DEVNAME=usb/lp2\n"), std::string::npos);
        EXPECT_EQ(ReadText(entry + "/dev"), "180:2\n");
        // The serial number is the USB device's, one level above the interface.
        const std::string serial = entry + "/device/../serial";
        if (c.Serial) {
            EXPECT_EQ(ReadText(serial), *c.Serial);
        } else {
            EXPECT_FALSE(Exists(serial));
        }
        EXPECT_TRUE(std::filesystem::is_symlink(entry));
    }
}

TEST_F(TUsbPrinterTest, AnswersComeBackOnReadAndPollSaysSo) {
    TVirtualPrinter printer({.Usb = 0});
    TClient client(printer.Path());
    ASSERT_GE(client.Fd(), 0) << std::strerror(client.OpenError());
    const std::string ticket = "\x1b@kitchen 1\n" + Status;
    EXPECT_EQ(client.Write(ticket), static_cast<ssize_t>(ticket.size()));
    EXPECT_EQ(client.ReadByte(3s), std::optional<uint8_t>(0x00));
    // Nothing more to read: a non-blocking read says so at once.
    uint8_t byte = 0;
    EXPECT_EQ(::read(client.Fd(), &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(client.Poll(POLLIN, 100ms) & POLLIN, 0);
    EXPECT_NE(client.Poll(POLLOUT, 1s) & POLLOUT, 0);
    ASSERT_TRUE(printer.WaitFor("STATUS 0x00", 2s));
    EXPECT_EQ(printer.TranscriptLines().at(1), "kitchen 1");
}

TEST_F(TUsbPrinterTest, PaperStatesSilenceAndDelayApplyAsOnTheOtherLines) {
    struct TCase {
        std::string Command;
        std::optional<uint8_t> Answer;  // nullopt: none within the wait
        std::chrono::milliseconds AtLeast;
    };
    const std::vector<TCase> cases = {
        {"state paperout", 0x0C, 0ms},
        {"state nearend", 0x03, 0ms},
        {"silent on", std::nullopt, 0ms},
        {"delay 600", 0x00, 500ms},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command);
        TVirtualPrinter printer({.Usb = 1});
        ASSERT_TRUE(printer.Command(c.Command));
        TClient client(printer.Path());
        ASSERT_GE(client.Fd(), 0);
        const auto start = TClock::now();
        ASSERT_EQ(client.Write(Status), 2);
        EXPECT_EQ(client.ReadByte(c.Answer ? 3s : 1s), c.Answer);
        EXPECT_GE(TClock::now() - start, c.AtLeast);
    }
}

TEST_F(TUsbPrinterTest, WritesWaitWhileAPacedPrinterIsBusy) {
    TVirtualPrinter printer({.Args = {"--pace", "on"}, .Usb = 0});
    TClient client(printer.Path());
    ASSERT_GE(client.Fd(), 0);
    // One transfer is 8 KiB; the printer takes 960 bytes a second and buffers a few KiB.
    const std::string first(6000, 'a');
    EXPECT_EQ(client.Write(first), 6000);
    // While that transfer is under way, a non-blocking write is refused and poll waits.
    EXPECT_EQ(client.Write("b"), -1);
    EXPECT_EQ(errno, EAGAIN);
    const auto start = TClock::now();
    EXPECT_EQ(client.Poll(POLLOUT, 0ms) & POLLOUT, 0);
    EXPECT_NE(client.Poll(POLLOUT, 20s) & POLLOUT, 0);
    const auto waited = TClock::now() - start;
    EXPECT_GE(waited, 1s) << "the transfer completed before the printer could have taken it";
}

TEST_F(TUsbPrinterTest, BlockingWriteReturnsOnceThePrinterHasEveryByte) {
    TVirtualPrinter printer({.Usb = 0});
    ASSERT_TRUE(printer.Command("stall on"));
    TClient client(printer.Path(), 0);
    ASSERT_GE(client.Fd(), 0);
    // More than one transfer, and more than the printer's buffer holds.
    const std::string bytes(20000, 'c');
    std::atomic<ssize_t> written{-2};
    std::thread writer([&] { written = client.Write(bytes); });
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(written.load(), -2) << "returned while the printer took nothing";
    ASSERT_TRUE(printer.Command("stall off"));
    writer.join();
    EXPECT_EQ(written.load(), 20000);
    // Every byte but what the printer's buffer holds has been printed by then.
    EXPECT_GE(printer.RawBytes().size(), 20000u - 8192u);
}

TEST_F(TUsbPrinterTest, OneOpenerAtATime) {
    TVirtualPrinter printer({.Usb = 0});
    std::optional<TClient> first(std::in_place, printer.Path());
    ASSERT_GE(first->Fd(), 0);
    TClient second(printer.Path());
    EXPECT_LT(second.Fd(), 0);
    EXPECT_EQ(second.OpenError(), EBUSY);
    first.reset();
    TClient third(printer.Path());
    EXPECT_GE(third.Fd(), 0);
}

TEST_F(TUsbPrinterTest, AnswersNobodyReadWaitForTheNextOpener) {
    TVirtualPrinter printer({.Usb = 0});
    {
        TClient client(printer.Path());
        ASSERT_EQ(client.Write(Status), 2);
        ASSERT_TRUE(printer.WaitFor("STATUS 0x00", 2s));
    }
    TClient client(printer.Path());
    EXPECT_EQ(client.ReadByte(1s), std::optional<uint8_t>(0x00));
}

TEST_F(TUsbPrinterTest, UnplugMakesEveryCallFailWithNoDevice) {
    TVirtualPrinter printer({.Args = {"--silent", "on"}, .Usb = 0});
    const std::string node = printer.Path();
    const std::string entry = printer.UsbSysRoot() + "/class/usbmisc/lp0";
    TClient client(node);
    ASSERT_GE(client.Fd(), 0);
    // A blocking read in progress when the printer goes ends too.
    ASSERT_EQ(::fcntl(client.Fd(), F_SETFL, 0), 0);
    int readError = 0;
    std::thread blockedReader([&] {
        uint8_t byte = 0;
        if (::read(client.Fd(), &byte, 1) < 0) {
            readError = errno;
        }
    });
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(printer.Command("unplug"));
    blockedReader.join();
    EXPECT_EQ(readError, ENODEV);
    EXPECT_EQ(client.Write("x"), -1);
    EXPECT_EQ(errno, ENODEV);
    uint8_t byte = 0;
    EXPECT_EQ(::read(client.Fd(), &byte, 1), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_NE(client.Poll(POLLIN, 1s) & POLLHUP, 0);
    // The node and the sysfs entry are gone, so a fresh open finds nothing.
    EXPECT_FALSE(Exists(node));
    EXPECT_FALSE(Exists(entry));
    TClient again(node);
    EXPECT_EQ(again.OpenError(), ENOENT);
    // Plugged in again: the same number, a new device.
    ASSERT_TRUE(printer.Command("plug"));
    TClient fresh(node);
    ASSERT_GE(fresh.Fd(), 0);
    EXPECT_EQ(fresh.Write("\x1b@"), 2);
}

// Start options about the line apply to a USB line as to the others (they were dropped).
TEST_F(TUsbPrinterTest, LineStartOptionsTakeEffectOnceTheDeviceIsUp) {
    TVirtualPrinter printer({.Args = {"--unplug-after", "3"}, .Usb = 0});
    TClient client(printer.Path());
    ASSERT_GE(client.Fd(), 0);
    client.Write("abcdef");
    ASSERT_TRUE(printer.WaitFor("UNPLUGGED", 2s));
    EXPECT_FALSE(Exists(printer.Path()));
    EXPECT_EQ(printer.RawBytes(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

TEST_F(TUsbPrinterTest, ReplugComesBackUnderAnotherNumberWithTheSameIdentity) {
    TVirtualPrinter printer({.Args = {"--usb-serial", "SN-77"}, .Usb = 0});
    const std::string dev = printer.UsbDevRoot() + "/usb/";
    const std::string sys = printer.UsbSysRoot() + "/class/usbmisc/";
    TClient client(printer.Path());
    ASSERT_TRUE(printer.Command("replug 3"));
    EXPECT_EQ(printer.Path(), dev + "lp3");
    EXPECT_FALSE(Exists(dev + "lp0"));
    EXPECT_FALSE(Exists(sys + "lp0"));
    EXPECT_EQ(ReadText(sys + "lp3/device/../serial"), "SN-77\n");
    // The old descriptor belongs to the device that went away.
    EXPECT_EQ(client.Write("x"), -1);
    EXPECT_EQ(errno, ENODEV);
    TClient fresh(dev + "lp3");
    ASSERT_GE(fresh.Fd(), 0);
    ASSERT_EQ(fresh.Write("\x1b@after\n" + Status), 10);
    EXPECT_EQ(fresh.ReadByte(3s), std::optional<uint8_t>(0x00));
    const auto lines = printer.TranscriptLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[unplugged]"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "after"), lines.end());
}

TEST_F(TUsbPrinterTest, TwoPrintersShareTheRootsAndATakenNumberIsRefused) {
    TVirtualPrinter first({.Args = {"--usb-serial", "A1"}, .Usb = 0});
    TVirtualPrinter second(
        {.Args = {"--usb-serial", "B2"}, .Usb = 1, .UsbRoot = [&] {
             // the first printer's folder holds dev/ and sys/
             return std::filesystem::path(first.UsbDevRoot()).parent_path().string();
         }()});
    const std::string sys = first.UsbSysRoot() + "/class/usbmisc/";
    EXPECT_EQ(ReadText(sys + "lp0/device/../serial"), "A1\n");
    EXPECT_EQ(ReadText(sys + "lp1/device/../serial"), "B2\n");
    // lp0 is the first printer's: the second cannot appear there.
    EXPECT_FALSE(second.Command("replug 0"));
    EXPECT_EQ(ReadText(sys + "lp0/device/../serial"), "A1\n");
}

TEST_F(TUsbPrinterTest, StalledPrinterLeavesTheWriterWaiting) {
    TVirtualPrinter printer({.Usb = 0});
    ASSERT_TRUE(printer.Command("stall on"));
    TClient client(printer.Path());
    // The printer's buffer fills, then a transfer stays under way.
    const std::string block(8192, 's');
    int accepted = 0;
    for (int i = 0; i < 8 && client.Write(block) > 0; ++i) {
        ++accepted;
        client.Poll(POLLOUT, 200ms);
    }
    EXPECT_LT(accepted, 8);
    EXPECT_EQ(client.Poll(POLLOUT, 500ms) & POLLOUT, 0);
    ASSERT_TRUE(printer.Command("stall off"));
    EXPECT_NE(client.Poll(POLLOUT, 5s) & POLLOUT, 0);
}

TEST(VprinterUsbOptions, RootsAreAlwaysNamedAndTheLineIsOneOfThree) {
    struct TCase {
        std::vector<std::string> Args;
        bool Valid;
    };
    const std::vector<TCase> cases = {
        {{"--usb", "0", "--dev-root", "d", "--sys-root", "s"}, true},
        {{"--usb", "0", "--dev-root", "d"}, false},
        {{"--usb", "0"}, false},
        {{"--usb", "x1", "--dev-root", "d", "--sys-root", "s"}, false},
        {{"--usb", "0", "--dev-root", "d", "--sys-root", "s", "--tcp", "127.0.0.1:0"}, false},
        {{"--usb", "0", "--dev-root", "d", "--sys-root", "s", "--link", "l"}, false},
        {{"--dev-root", "d", "--sys-root", "s"}, false},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto options = vprinter::ParseOptions(c.Args, error);
        EXPECT_EQ(options.has_value(), c.Valid) << c.Args.size() << " args: " << error;
    }
    std::string error;
    EXPECT_FALSE(vprinter::ParseCommand("replug", error));
    EXPECT_EQ(vprinter::ParseCommand("replug 4", error)->Number, 4);
}

}  // namespace
