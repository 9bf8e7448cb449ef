// The virtual printer as a program, through its pty, as the driver's tests will use it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "SerialClient.h"
#include "VirtualPrinter.h"

namespace kestrane::test {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
using TResult = TSerialClient::TResult;
using namespace std::string_literals;

// Runs the virtual printer through TVirtualPrinter and talks to it as a driver would, with a
// TSerialClient on the pty it publishes. Commands steer the printer from the side, and the tests
// compare four views of the outcome: bytes read back, announced events, the transcript and the raw
// bytes taken. The printer works on its own time, so a test must first wait for an event or an
// answer before it looks at the transcript or raw bytes. Real time passes here, which is why time
// limits are generous and lower bounds strict.
constexpr std::string_view StatusRequest = "\x1bv";

std::string ReadLink(const std::string& path) {
    std::error_code error;
    // The error_code form gives an empty path instead of throwing, so a missing link shows up as a
    // failed comparison.
    return std::filesystem::read_symlink(path, error).string();
}

// Asks for the status; the answer byte, or -1 for none within timeout, -2 for a hang-up.
int Ask(TSerialClient& line, std::chrono::milliseconds timeout = 2s) {
    if (!line.Write(StatusRequest)) {
        return -2;
    }
    std::uint8_t byte = 0;
    switch (line.Read(byte, timeout)) {
        case TResult::Byte:
            // An answer lies between 0 and 255, so it cannot be confused with the negative
            // results.
            return byte;
        case TResult::Timeout:
            return -1;
        case TResult::Hangup:
            return -2;
    }
    return -2;
}

struct TStatusCase {
    std::string Command;
    int Answer;
    std::string Event;
};

TEST(VPrinterPty, StatusAnswerFollowsTheScript) {
    // One printer runs through all rows, so their order matters: "garbage off" expects 0x02
    // because "state other" from an earlier row is still set underneath.
    const std::vector<TStatusCase> cases = {
        {"state ready", 0x00, "STATUS 0x00"},    {"state nearend", 0x03, "STATUS 0x03"},
        {"state paperout", 0x0C, "STATUS 0x0C"}, {"state other", 0x02, "STATUS 0x02"},
        {"garbage on", 0x40, "STATUS 0x40"},     {"garbage 0x5A", 0x5A, "STATUS 0x5A"},
        {"garbage off", 0x02, "STATUS 0x02"},
    };
    TVirtualPrinter printer;
    TSerialClient line(printer.Path());
    for (const TStatusCase& c : cases) {
        SCOPED_TRACE(c.Command);
        ASSERT_TRUE(printer.Command(c.Command));
        EXPECT_EQ(Ask(line), c.Answer);
        EXPECT_TRUE(printer.WaitFor(c.Event, 2s));
    }
}

TEST(VPrinterPty, StartOptionsScriptTheFirstAnswer) {
    TVirtualPrinter printer({.Args = {"--state", "nearend", "--delay", "150"}});
    TSerialClient line(printer.Path());
    // Taken before the request is written, so the measured time includes the whole delay. There is
    // no upper limit, as a busy machine may take longer.
    const auto start = TClock::now();
    EXPECT_EQ(Ask(line), 0x03);
    EXPECT_GE(TClock::now() - start, 150ms);
}

TEST(VPrinterPty, SilentGivesNoAnswerUntilSwitchedOff) {
    TVirtualPrinter printer({.Args = {"--silent", "on"}});
    TSerialClient line(printer.Path());
    // The read has to run out its full 300 ms; -2 would mean that the line was lost, not that the
    // printer kept silent.
    EXPECT_EQ(Ask(line, 300ms), -1);
    EXPECT_TRUE(printer.WaitFor("STATUS none", 2s));
    ASSERT_TRUE(printer.Command("silent off"));
    EXPECT_EQ(Ask(line), 0x00);
    // The two lines must follow each other directly: the silent request got no answer later on,
    // and the next one got exactly its own.
    EXPECT_NE(printer.Transcript().find("[status? no answer]\n[status? -> 0x00]\n"),
              std::string::npos)
        << printer.Transcript();
}

TEST(VPrinterPty, DelayHoldsTheAnswer) {
    TVirtualPrinter printer;
    TSerialClient line(printer.Path());
    ASSERT_TRUE(printer.Command("delay 400"));
    ASSERT_TRUE(line.Write(StatusRequest));
    // Starts as a value the printer is not expected to send, so a read that stores nothing cannot
    // pass for 0x00.
    std::uint8_t byte = 0xFF;
    // Gives up at 250 ms, well short of the 400 ms delay; the second read then picks up the same
    // answer.
    EXPECT_EQ(line.Read(byte, 250ms), TResult::Timeout);
    EXPECT_EQ(line.Read(byte, 2s), TResult::Byte);
    EXPECT_EQ(byte, 0x00);
}

TEST(VPrinterPty, LateAnswersOneRequestPastItsTimeAndTheRestInOrder) {
    TVirtualPrinter printer({.Args = {"--late", "800"}});
    TSerialClient line(printer.Path());
    // Stops waiting at 500 ms while the answer is held for 800 ms, so that answer is still owed
    // when the next request goes out.
    EXPECT_EQ(Ask(line, 500ms), -1);
    ASSERT_TRUE(line.Write(StatusRequest));  // answered after the late one, never before it
    std::uint8_t byte = 0xFF;
    ASSERT_EQ(line.Read(byte, 2s), TResult::Byte);
    EXPECT_EQ(byte, 0x00);
    // Takes the second owed answer off the line. Left there, it would be read by the Ask below as
    // its own.
    ASSERT_EQ(line.Read(byte, 1s), TResult::Byte);
    // 300 ms is less than the 800 ms hold, so an answer in time shows that the option was used up
    // by the first request.
    EXPECT_EQ(Ask(line, 300ms), 0x00);
}

TEST(VPrinterPty, PowerCycleLosesTheRestOfTheTicketAndItsRequestThenAnswersReady) {
    TVirtualPrinter printer;
    TSerialClient line(printer.Path());
    ASSERT_TRUE(printer.Command("powercycle-after 8"));
    // "kept 1" and its line feed make seven bytes, so the eighth, where the power fails, is the l
    // of "lost". That line is never finished and does not appear. Of the 18 bytes written, 8 are
    // taken and 10 are lost.
    ASSERT_TRUE(line.Write("kept 1\nlost 2\n\x1bi\x1bv"s));
    ASSERT_TRUE(printer.WaitFor("POWER OFF", 2s));
    std::uint8_t byte = 0xFF;
    // The request was among the lost bytes, so nothing may arrive for it.
    EXPECT_EQ(line.Read(byte, 500ms), TResult::Timeout);
    ASSERT_TRUE(printer.WaitFor("POWER ON", 5s));
    EXPECT_EQ(Ask(line), 0x00);
    EXPECT_EQ(printer.TranscriptLines(),
              (std::vector<std::string>{"kept 1", "[power off]", "[power on: 10 bytes lost]",
                                        "[status? -> 0x00]"}));
    // Not the same ten as the lost bytes: these are the 8 taken before the power failed and the 2
    // of the request sent after it came back.
    EXPECT_EQ(printer.RawBytes().size(), 10u);  // what it took while it had power
}

TEST(VPrinterPty, PaperOutAfterBytes) {
    TVirtualPrinter printer;
    TSerialClient line(printer.Path());
    ASSERT_TRUE(printer.Command("paperout-after 10"));
    // Four bytes here and two for the request make six; the four of DEFG then reach ten exactly.
    ASSERT_TRUE(line.Write("ABC\n"));
    EXPECT_EQ(Ask(line), 0x00);  // six of ten
    ASSERT_TRUE(line.Write("DEFG"));
    EXPECT_TRUE(printer.WaitFor("STATE paperout", 2s));
    EXPECT_EQ(Ask(line), 0x0C);
}

TEST(VPrinterPty, TicketReachesTranscriptAndRawFile) {
    TVirtualPrinter printer;
    TSerialClient line(printer.Path());
    // The s suffix on the literal is needed: the text contains zero bytes, and a plain C string
    // would end at the first of them.
    const std::string ticket =
        "\x1b@"
        "\x1br\x01\x1b!\x10\x1c!\x08Table 7 \x1c&\xb0\xa1\x1c.\n"
        "\x1br\x00\x1b!\x00\x1c!\x00plain\x07\n"
        "\n\x1bi"s;
    ASSERT_TRUE(line.Write(ticket));
    // The cut is the last thing on the ticket, so once it is announced everything before it has
    // been handled.
    ASSERT_TRUE(printer.WaitFor("CUT 1", 2s));
    EXPECT_EQ(printer.TranscriptLines(),
              (std::vector<std::string>{"[init]", "[red][2h]Table 7 \xE5\x95\x8A", "[unknown 0x07]",
                                        "plain", "", "--- cut ---"}));
    // The raw file keeps each byte as sent, commands and the unknown 0x07 included.
    EXPECT_EQ(printer.RawBytes(), std::vector<std::uint8_t>(ticket.begin(), ticket.end()));
}

TEST(VPrinterPty, LineIsRawBeforeTheDriverSetsItUp) {
    TVirtualPrinter printer;
    // The client leaves the terminal settings as it finds them, so the test depends on those the
    // printer gave the line.
    TSerialClient line(printer.Path(), /*makeRaw=*/false);
    // Bytes a cooked terminal would translate, swallow or turn into signals.
    const std::string bytes = "\x03\x11\x13\x1a\x7f\r\n\x1bv"s;
    // Makes the answer a carriage return, which a cooked terminal would turn into a line feed on
    // reading. This checks the way back as well as the way in.
    ASSERT_TRUE(printer.Command("garbage 0x0D"));
    ASSERT_TRUE(line.Write(bytes));
    std::uint8_t byte = 0;
    ASSERT_EQ(line.Read(byte, 2s), TResult::Byte);
    EXPECT_EQ(byte, 0x0D);
    // The request was at the end of the bytes, so its answer shows that all of them had been
    // taken.
    EXPECT_EQ(printer.RawBytes(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

TEST(VPrinterPty, SurvivesTheDriverReopeningThePort) {
    TVirtualPrinter printer;
    const std::string path = printer.Path();
    for (int round = 0; round < 3; ++round) {
        // The client is closed at the end of each round, which leaves the pty with no one on the
        // driver's side. The printer has to outlast that and keep the same path for the next open.
        TSerialClient line(path);
        EXPECT_EQ(Ask(line), 0x00) << "round " << round;
    }
    EXPECT_EQ(printer.Path(), path);
}

TEST(VPrinterPty, HangupDropsTheLineAndPublishesANewOne) {
    // The process id in the name keeps test runs at the same time from sharing a directory.
    const std::string dir =
        std::filesystem::temp_directory_path() / ("vprinter-link-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string link = dir + "/com4";
    {
        TVirtualPrinter printer({.Link = link});
        const std::string first = printer.Path();
        EXPECT_EQ(ReadLink(link), first);
        TSerialClient old(link);
        EXPECT_EQ(Ask(old), 0x00);

        ASSERT_TRUE(printer.Command("hangup"));
        std::uint8_t byte = 0;
        // The old client opened the link, but it holds the first pty; moving the link does not
        // move it, so it must see the hang-up and open again.
        EXPECT_EQ(old.Read(byte, 1s), TResult::Hangup);
        const std::string second = printer.Path();
        EXPECT_NE(second, first);
        // The link follows to the new pty, so a driver that only knows the link can reconnect.
        EXPECT_EQ(ReadLink(link), second);

        TSerialClient fresh(link);
        EXPECT_EQ(Ask(fresh), 0x00);
    }
    // Checked outside the block, after the printer has been destroyed.
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link outlived the printer";
    std::filesystem::remove_all(dir);
}

TEST(VPrinterPty, UnplugAfterCutsTheLineAtItsByteAndItStaysAwayUntilPlug) {
    const std::string dir =
        std::filesystem::temp_directory_path() / ("vprinter-unplug-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string link = dir + "/com5";
    {
        TVirtualPrinter printer({.Link = link});
        TSerialClient old(link);
        ASSERT_TRUE(printer.Command("unplug-after 3"));
        // Six bytes go out in one write and the line is cut after the third, so the limit holds
        // even in the middle of a write.
        ASSERT_TRUE(old.Write("abcdef"s));
        ASSERT_TRUE(printer.WaitFor("UNPLUGGED", 2s));
        std::uint8_t byte = 0;
        EXPECT_EQ(old.Read(byte, 1s), TResult::Hangup);
        EXPECT_EQ(printer.RawBytes(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
        // exists follows links, so this holds both when the link is gone and when it points to a
        // pty that no longer exists.
        EXPECT_FALSE(std::filesystem::exists(link)) << "an unplugged line cannot be opened";

        ASSERT_TRUE(printer.Command("plug"));
        // The same link works again after plug, whatever pty is now behind it.
        TSerialClient fresh(link);
        EXPECT_EQ(Ask(fresh), 0x00);
    }
    std::filesystem::remove_all(dir);
}

TEST(VPrinterPty, StallAfterStopsTakingBytesUntilStallOff) {
    TVirtualPrinter printer;
    TSerialClient line(printer.Path());
    ASSERT_TRUE(printer.Command("stall-after 2"));
    // The limit of two falls just before the request: "ab" is taken, while ESC v stays behind.
    ASSERT_TRUE(line.Write("ab\x1bv"s));
    ASSERT_TRUE(printer.WaitFor("STALLED", 2s));
    std::uint8_t byte = 0;
    EXPECT_EQ(line.Read(byte, 300ms), TResult::Timeout);  // the request waits on the line
    EXPECT_EQ(printer.RawBytes().size(), 2u);
    ASSERT_TRUE(printer.Command("stall off"));
    EXPECT_EQ(line.Read(byte, 2s), TResult::Byte);
    EXPECT_EQ(byte, 0x00);
    // Stalling delays bytes but loses none: the two that waited are taken after "stall off", and
    // the request among them is answered.
    EXPECT_EQ(printer.RawBytes().size(), 4u);
}

TEST(VPrinterPty, PacingShowsTheLineTimeAndAnswersAfterThePrintedBytes) {
    TVirtualPrinter printer({.Args = {"--pace", "on"}});
    TSerialClient line(printer.Path());
    // 24 lines of 39 characters and LF (960 bytes), then ESC v: 962 bytes, a second at 9600 baud.
    std::string text;
    for (int i = 0; i < 24; ++i) {
        // 37 letters, two digits and a line feed make 40 bytes, and 24 such lines make the 960
        // checked below. Numbers under ten get a leading zero to keep the length the same.
        text += std::string(37, 'a' + i % 26) + (i < 10 ? "0" : "") + std::to_string(i) + "\n";
    }
    ASSERT_EQ(text.size(), 960u);
    const auto start = TClock::now();
    ASSERT_TRUE(line.Write(text));
    ASSERT_TRUE(line.Write(StatusRequest));
    // The printer takes the bytes off the line as it prints them, not all at once.
    std::this_thread::sleep_for(300ms);
    // At 960 bytes a second about 288 are due after 300 ms. The limits are wide enough for a slow
    // machine, yet rule out both a printer that takes nothing and one that takes it all at once.
    const size_t early = printer.RawBytes().size();
    EXPECT_GT(early, 100u);
    EXPECT_LT(early, 700u);
    std::uint8_t byte = 0xFF;
    ASSERT_EQ(line.Read(byte, 5s), TResult::Byte);
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    // 962 bytes need just over a second. The lower limit shows that the answer waited for the
    // printing, the upper one only catches a printer that is stuck.
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 3.0);
    // By the time the answer is on the line, everything before it has been taken and printed.
    EXPECT_EQ(printer.RawBytes().size(), text.size() + 2);
    const auto lines = printer.TranscriptLines();
    // The 24 printed lines and the one for the status answer.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[23], std::string(37, 'x') + "23");
    EXPECT_EQ(lines[24], "[status? -> 0x00]");
}

TEST(VPrinterPty, ControlFifoTakesOneWriterAfterAnother) {
    // Declared outside the block so that the path is still known after the printer has gone.
    std::string fifo;
    {
        TVirtualPrinter printer({.Control = true});
        fifo = printer.ControlPath();
        TSerialClient line(printer.Path());
        for (const char* command : {"state paperout\n", "garbage 0x41\n"}) {
            // Opening a FIFO for writing blocks until someone has it open for reading. Each
            // command opens and closes it anew, so the second gets through only if the printer
            // goes on listening after its first writer has left.
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, command, strlen(command)), static_cast<ssize_t>(strlen(command)));
            ::close(fd);
            std::string ok = std::string("OK ") + command;
            // The command ends with a line feed, which is not part of the reply waited for.
            ok.pop_back();
            EXPECT_TRUE(printer.WaitFor(ok, 2s)) << ok;
        }
        EXPECT_EQ(Ask(line), 0x41);
        // With a control FIFO, the end of stdin is not the end of the printer.
        printer.CloseInput();
        // No exit within 300 ms means that the printer is still running; the Ask below confirms
        // that it also still answers.
        EXPECT_FALSE(printer.WaitExit(300ms));
        EXPECT_EQ(Ask(line), 0x41);
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "quit\n", 5), 5);
        ::close(fd);
        EXPECT_EQ(printer.WaitExit(3s), 0);
    }
    // The printer removes its FIFO when it ends, so no stale one is left behind.
    EXPECT_FALSE(std::filesystem::exists(fifo));
}

struct TEndingCase {
    const char* Name;
    // Looked at only when ViaCommand is false.
    int Signal;       // 0: close stdin
    bool ViaCommand;  // quit on stdin
};

class TVPrinterEnding : public testing::TestWithParam<TEndingCase> {};

TEST_P(TVPrinterEnding, EndsCleanlyAndRemovesItsLink) {
    // The case name is part of the path, so each way of ending has a link of its own.
    const std::string link = std::filesystem::temp_directory_path() /
                             ("vprinter-end-" + std::to_string(getpid()) + GetParam().Name);
    {
        TVirtualPrinter printer({.Link = link});
        ASSERT_TRUE(std::filesystem::is_symlink(link));
        if (GetParam().ViaCommand) {
            EXPECT_TRUE(printer.Command("quit"));
        } else if (GetParam().Signal != 0) {
            printer.Signal(GetParam().Signal);
        } else {
            printer.CloseInput();
        }
        EXPECT_EQ(printer.WaitExit(3s), 0);
        // Checked while the TVirtualPrinter object is still alive, so it is the program that
        // removed the link on its way out and not the object's destructor.
        EXPECT_FALSE(std::filesystem::is_symlink(link));
    }
    // Clears up after a failed check; when the link is already gone this does nothing.
    std::filesystem::remove(link);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TVPrinterEnding,
    testing::Values(TEndingCase{"Quit", 0, true}, TEndingCase{"StdinEof", 0, false},
                    TEndingCase{"Sigterm", SIGTERM, false}, TEndingCase{"Sigint", SIGINT, false}),
    [](const testing::TestParamInfo<TEndingCase>& info) { return info.param.Name; });

// Started in the background of an interactive shell, a printer that reads the terminal is
// stopped by the shell: as a daemon it leaves stdin alone, neither obeying nor ending on it.
TEST(VPrinterPty, ADaemonNeverReadsStdin) {
    TVirtualPrinter printer({.Args = {"--daemon"}});
    TSerialClient line(printer.Path());
    // The line goes to a stdin that is not read, so no OK comes back and the call gives up after
    // 500 ms. The 0x00 below shows that the command had no effect either.
    EXPECT_FALSE(printer.Command("state paperout", 500ms));
    EXPECT_EQ(Ask(line), 0x00);
    printer.CloseInput();
    EXPECT_FALSE(printer.WaitExit(500ms).has_value());
    EXPECT_EQ(Ask(line), 0x00);
    // Neither quit on stdin nor closing it can end a daemon, so a signal is used.
    printer.Signal(SIGTERM);
    EXPECT_EQ(printer.WaitExit(3s), 0);
}

TEST(VPrinterPty, BadCommandIsRefusedAndHarmless) {
    TVirtualPrinter printer;
    TSerialClient line(printer.Path());
    EXPECT_FALSE(printer.Command("state sideways"));
    // Still the answer for ready: a refused command leaves the earlier state in place.
    EXPECT_EQ(Ask(line), 0x00);
}

// Each ticket becomes a picture as it is cut, the paper left at quit a last uncut one, and the
// page lists them in order with the host's log and a mark at each cut.
TEST(VPrinterPty, PicturesAndPageWithTheHostLog) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kestrane-pictures-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since old pictures or log
    // lines would upset the checks.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string log = (dir / "host.log").string();
    auto appendLog = [&](const std::string& text) {
        // The stream is a temporary that is closed at the end of the statement, so the text is in
        // the file before the test goes on.
        std::ofstream(log, std::ios::app | std::ios::binary) << text;
    };
    appendLog("AddPrinter(3): ok\n\xB3\xF8\xB7\xBF\n");  // a GB2312 line: 厨房
    const std::string pictures = (dir / "pictures").string();
    {
        TVirtualPrinter printer({.Args = {"--pictures", pictures, "--host-log", log}});
        TSerialClient line(printer.Path());
        ASSERT_TRUE(line.Write("first\n\x1bi"s));
        // Waiting for the picture before adding to the log fixes the order: the mark for ticket 1
        // comes before "ue_donejob: 1" on the page.
        EXPECT_EQ(printer.WaitFor("PICTURE 1", 5s), "PICTURE 1 " + pictures + "/ticket-0001.png");
        appendLog("ue_donejob: 1\n");
        ASSERT_TRUE(line.Write("second\n\x1bi"s));
        ASSERT_TRUE(printer.WaitFor("PICTURE 2", 5s));
        appendLog("ue_donejob: 2\n");
        // A status answer shows that the printer has taken everything before it.
        ASSERT_TRUE(line.Write("third\nno line feed\x1bv"s));
        std::uint8_t answer = 0xFF;
        ASSERT_EQ(line.Read(answer, 2s), TResult::Byte);
        ASSERT_TRUE(printer.Command("quit"));
        // The page is announced after quit, so the files are read only once the printer has
        // written them and exited.
        EXPECT_EQ(printer.WaitFor("PAGE", 5s), "PAGE " + pictures + "/index.html");
        EXPECT_EQ(printer.WaitExit(5s), 0);
    }
    for (const char* name : {"ticket-0001.png", "ticket-0002.png", "ticket-0003.png"}) {
        // A picture with real content is well above this size, while an empty or broken file would
        // fall below it.
        EXPECT_GT(std::filesystem::file_size(pictures + "/" + name), 1000u) << name;
    }
    std::ifstream in(pictures + "/index.html");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // In page order: tickets, then the log with its marks.
    // The headings are words a person reads, not the code's type name.
    EXPECT_EQ(page.find("TTicket"), std::string::npos);
    // The log holds GB2312 bytes, but the page is searched for the same two characters in UTF-8,
    // so this row also checks the conversion.
    const std::vector<std::string> order = {"<h3>Ticket 1</h3>",  "ticket-0001.png",
                                            "<h3>Ticket 2</h3>",  "ticket-0002.png",
                                            "<h3>Ticket 3</h3>",  "not cut",
                                            "ticket-0003.png",    "no line feed",
                                            "AddPrinter(3): ok",  "\xE5\x8E\xA8\xE6\x88\xBF",
                                            "ticket 1 cut",       "ue_donejob: 1",
                                            "ticket 2 cut",       "ue_donejob: 2",
                                            "ticket 3 left uncut"};
    size_t at = 0;
    for (const std::string& text : order) {
        // Each search starts where the last match ended, so a text that appears only earlier on
        // the page counts as missing. This is what turns a list of texts into a check of their
        // order.
        const size_t found = page.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text;
        at = found + text.size();
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrane::test
