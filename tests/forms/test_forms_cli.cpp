// kestrane-test, the terminal printer test, run as a technician runs it: against the virtual
// printer it starts by default, against printers out of paper and silent, and against ports
// that are missing or refused; each run ends with its verdict line and exit status.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "TestLog.h"
#include "VirtualPrinter.h"
#include "Verdict.h"
#include "forms/model/TTestRun.h"
#include "forms/model/TestTexts.h"

namespace kestrane::forms::test {
namespace {

struct TResult {
    int Status;
    std::string Out;
};

TResult RunCommand(const std::string& command) {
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

TResult RunCli(const std::string& args) {
    return RunCommand(std::string(KESTRANE_TEST_PROGRAM) + " " + args);
}

const char* const StatusLines[] = {"0 就绪 ready", "1 纸将尽 paper near end", "4 缺纸 paper out",
                                   "99 离线 offline / no answer", "100 其他 other trouble"};

// The terminal's own lines (the device, unanswered tries, the verdict) left out and the words
// taken off the status lines: what remains is the dialog's log.
TLog DialogLog(const TLog& lines) {
    TLog log;
    for (const std::string& line : lines) {
        if (line.rfind("设备(COM", 0) == 0 || line.rfind("状态查询(COM", 0) == 0 ||
            line.rfind("结果(COM", 0) == 0)
            continue;
        bool status = false;
        for (const char* words : StatusLines)
            if (line == words) {
                log.push_back(line.substr(0, line.find(' ')));
                status = true;
            }
        if (!status)
            log.push_back(line);
    }
    return log;
}

std::string LastLine(const std::string& out) {
    const TLog lines = LogLines(out);
    return lines.empty() ? std::string() : lines.back();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The verdict from the facts of a run, for the kinds a virtual printer does not easily show.
TEST(FormsCliVerdict, EachKindOfFailureHasItsStatusAndSaysWhy) {
    const auto facts = [](auto change) {
        cli::TRunFacts f;
        f.Port = 2;
        f.Added = f.Removed = true;
        f.Jobs = f.Committed = f.Done = 5;
        f.Device = "/dev/ttyUSB1";
        f.Opened = true;
        change(f);
        return f;
    };
    struct {
        cli::TRunFacts Facts;
        int Exit;
        std::string Line;
    } const cases[] = {
        {facts([](cli::TRunFacts&) {}), cli::ExitAllPrinted,
         "结果(COM2)：全部打印 all printed: 5 of 5 jobs printed, 0 given back"},
        {facts([](cli::TRunFacts& f) {
             f.Done = 2;
             f.GivenBack = 1;
             f.LastStatus = 99;
             f.OfflineCause = "the request could not be sent in 5 tries";
         }),
         cli::ExitNoAnswer,
         "结果(COM2)：打印机无应答 no answer: COM2 = /dev/ttyUSB1, the request could not be sent "
         "in 5 tries; is the printer on, and its cable in?"},
        {facts([](cli::TRunFacts& f) {
             f.Done = 4;
             f.LastStatus = 100;
         }),
         cli::ExitTrouble, "结果(COM2)：100 其他 other trouble: 4 of 5 jobs printed, 0 given back"},
        {facts([](cli::TRunFacts& f) {
             f.Done = 3;
             f.GivenBack = 2;
             f.LastStatus = 0;
         }),
         cli::ExitUnconfirmed,
         "结果(COM2)：任务未确认 jobs not confirmed: 3 of 5 jobs printed, 2 given back"},
        {facts([](cli::TRunFacts& f) {
             f.Added = false;
             f.AddPrinterMs = 39600;
             f.UnansweredTries = 3;
         }),
         cli::ExitNoAnswer,
         "结果(COM2)：打印机无应答 no answer after 40 s: COM2 = /dev/ttyUSB1, 3 status requests "
         "unanswered; is the printer on, and its cable in?"},
        {facts([](cli::TRunFacts& f) {
             f.Added = false;
             f.Opened = false;
             f.OpenFailed = true;
             f.OpenErrorNote = "no system error";
         }),
         cli::ExitPortFailed,
         "结果(COM2)：端口打不开 port cannot be opened: COM2 = /dev/ttyUSB1, refused by the serial "
         "library (in use here?)"},
        // A USB printer is named with its device, maker, model and serial number.
        {facts([](cli::TRunFacts& f) {
             f.Device =
                 "usb://EPSON/TM-U300A?serial=J7 -> /dev/usb/lp1 (EPSON TM-U300A, serial J7)";
         }),
         cli::ExitAllPrinted,
         "结果(COM2)：全部打印 all printed: 5 of 5 jobs printed, 0 given back: COM2 = "
         "usb://EPSON/TM-U300A?serial=J7 -> /dev/usb/lp1 (EPSON TM-U300A, serial J7)"},
        {facts([](cli::TRunFacts& f) {
             f.Device = "/dev/usb/lp0 (EPSON TM-U300A, no serial number)";
             f.Done = 4;
             f.LastStatus = 4;
         }),
         cli::ExitTrouble,
         "结果(COM2)：4 缺纸 paper out: 4 of 5 jobs printed, 0 given back: COM2 = /dev/usb/lp0 "
         "(EPSON TM-U300A, no serial number)"},
    };
    for (const auto& c : cases) {
        const cli::TVerdict v = cli::Judge(c.Facts);
        EXPECT_EQ(v.ExitCode, c.Exit) << c.Line;
        EXPECT_EQ(v.Line, c.Line);
        EXPECT_EQ(v.Warning, "") << c.Line;
    }
    cli::TRunFacts nearEnd = facts([](cli::TRunFacts& f) { f.LastStatus = 1; });
    const cli::TVerdict v = cli::Judge(nearEnd);
    EXPECT_EQ(v.ExitCode, cli::ExitAllPrinted);
    EXPECT_EQ(
        v.Warning,
        "警告(COM2)：纸将尽 paper near end: change the roll soon (exit status 0: all printed)");
}

TEST(FormsCli, HelpListsEveryExitStatus) {
    const TResult r = RunCli("--help");
    EXPECT_EQ(r.Status, 0);
    for (int code = 0; code <= 6; ++code)
        EXPECT_TRUE(Contains(r.Out, "\n  " + std::to_string(code) + "  ")) << code << r.Out;
    EXPECT_TRUE(Contains(r.Out, "missing or refused")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "does not answer")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "paper out")) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "not confirmed")) << r.Out;
    // The man page lists the same codes with the same words.
    const std::filesystem::path page =
        std::filesystem::path(__FILE__).parent_path() / "../../docs/man/kestrane-test.1";
    std::ifstream in(page);
    ASSERT_TRUE(in) << page;
    const std::string man((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string help = r.Out.substr(r.Out.find("exit status:\n") + 13);
    for (const std::string& entry : LogLines(help)) {
        const std::string code = entry.substr(2, entry.find(' ', 2) - 2);
        const std::string words = entry.substr(entry.find(' ', 2) + 2);
        EXPECT_TRUE(Contains(man, ".B " + code + "\n" + words + "\n")) << entry;
    }
}

TEST(FormsCli, TheVirtualPrinterRunSucceedsWithEveryStepAndEvent) {
    // Of this process alone: test runs of other build folders share the temporary folder.
    const std::string transcript =
        ::testing::TempDir() + "kestrane-test-transcript-" + std::to_string(getpid()) + ".txt";
    std::remove(transcript.c_str());
    const TResult r = RunCli("--transcript " + transcript);
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(LastLine(r.Out),
              "结果(COM1)：全部打印 all printed: 5 of 5 jobs printed, 0 given back");
    EXPECT_TRUE(Contains(r.Out, "\n0 就绪 ready\n")) << r.Out;
    const TLog log = DialogLog(LogLines(r.Out));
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

TEST(FormsCli, AUsbPrinterIsNamedByItsDeviceAndSerialNumber) {
    if (const std::string why = kestrane::test::TVirtualPrinter::UsbUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    kestrane::test::TVirtualPrinter printer({.Args = {"--usb-serial", "KT-0042"}, .Usb = 3});
    const std::string roots = "VASTREL_DEV_ROOT=" + printer.UsbDevRoot() +
                              " VASTREL_SYS_ROOT=" + printer.UsbSysRoot() + " ";
    const TResult found = RunCommand(roots + "VASTREL_COM7='usb://EPSON/TM-U300A?serial=KT-0042' " +
                                     KESTRANE_TEST_PROGRAM + " --port 7");
    EXPECT_EQ(found.Status, 0) << found.Out;
    EXPECT_EQ(LastLine(found.Out),
              "结果(COM7)：全部打印 all printed: 5 of 5 jobs printed, 0 given back: COM7 = "
              "usb://EPSON/TM-U300A?serial=KT-0042 -> " +
                  printer.Path() + " (EPSON TM-U300A, serial KT-0042)");
    // A name that matches nothing says which printers there are.
    const TResult missing = RunCommand(roots + "VASTREL_COM7='usb://EPSON/TM-U220' " +
                                       KESTRANE_TEST_PROGRAM + " --port 7 2>&1");
    EXPECT_EQ(missing.Status, cli::ExitPortFailed) << missing.Out;
    EXPECT_TRUE(Contains(LastLine(missing.Out),
                         "COM7 = usb://EPSON/TM-U220: no printer matches; seen: lp3 (EPSON "
                         "TM-U300A, serial KT-0042)"))
        << missing.Out;
}

TEST(FormsCli, APortWithoutAPrinterFailsTheRun) {
    unsetenv("VASTREL_COM250");  // so COM250 is /dev/ttyS249, which no machine here has
    const TResult r = RunCli("--port 250 2>&1");
    EXPECT_EQ(r.Status, cli::ExitPortFailed);
    const TLog expected = {StartLine, InitLine("COM250", false), EndLine};
    EXPECT_EQ(DialogLog(LogLines(r.Out)), expected);
    EXPECT_EQ(LastLine(r.Out),
              "结果(COM250)：端口不存在 port missing: COM250 = /dev/ttyS249, system error 2 (" +
                  std::string(std::strerror(ENOENT)) +
                  "); VASTREL_COM250 is not set: set it to the printer's device, e.g. "
                  "VASTREL_COM250=/dev/ttyUSB0");
}

// A folder of this process alone for device files.
struct TFolder {
    std::filesystem::path Path =
        std::filesystem::temp_directory_path() / ("kestrane-cli-" + std::to_string(getpid()));
    TFolder() {
        std::filesystem::remove_all(Path);
        std::filesystem::create_directories(Path);
        // Reachable by the unprivileged user the refused case runs as.
        std::filesystem::permissions(
            Path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                      std::filesystem::perms::others_exec);
    }
    ~TFolder() { std::filesystem::remove_all(Path); }
};

// The port named by VASTREL_COM7 is a file with mode 000 of a group of its own; the run is made
// as a user that is not root (root opens it all the same), so that the open really is refused.
TEST(FormsCli, ARefusedPortNamesTheDeviceTheErrorAndItsGroup) {
    std::string asUser;
    if (geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "root without setpriv: no way to run as a user the mode refuses";
        asUser = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    }
    TFolder folder;
    const std::filesystem::path device = folder.Path / "ttyLOCKED";
    std::ofstream(device).put('x');
    if (const group* dialout = getgrnam("dialout"); dialout != nullptr && geteuid() == 0) {
        ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
    }
    ASSERT_EQ(chmod(device.c_str(), 0), 0);
    struct stat st {};
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    const group* owner = getgrgid(st.st_gid);
    ASSERT_NE(owner, nullptr);

    std::string program = std::string(KESTRANE_TEST_PROGRAM);
    std::string libraryPath;
    if (!asUser.empty()) {
        // The build folder may lie where that user cannot go (a checkout under /root): the
        // program and both libraries go into the folder it can reach.
        namespace fs = std::filesystem;
        const fs::path library = KESTRANE_LIBRARY_PATH;
        const auto copy = [&folder](const fs::path& from, const char* name) {
            fs::copy_file(from, folder.Path / name, fs::copy_options::overwrite_existing);
            fs::permissions(folder.Path / name, fs::perms::owner_all | fs::perms::group_read |
                                                    fs::perms::group_exec | fs::perms::others_read |
                                                    fs::perms::others_exec);
        };
        copy(program, "kestrane-test");
        copy(library, "libKestrane.so.0");
        copy(library.parent_path() / "libVastrel.so.0", "libVastrel.so.0");
        program = (folder.Path / "kestrane-test").string();
        libraryPath = "LD_LIBRARY_PATH=" + folder.Path.string() + " ";
    }
    const TResult r = RunCommand("VASTREL_COM7=" + device.string() + " " + libraryPath + asUser +
                                 program + " --port 7 2>&1");
    EXPECT_EQ(r.Status, cli::ExitPortFailed) << r.Out;
    const TLog expected = {StartLine, InitLine("COM7", false), EndLine};
    EXPECT_EQ(DialogLog(LogLines(r.Out)), expected) << r.Out;
    const std::string group = owner->gr_name;
    EXPECT_EQ(LastLine(r.Out), "结果(COM7)：端口被拒绝 port refused: COM7 = " + device.string() +
                                   ", system error 13 (" + std::strerror(EACCES) +
                                   "); the device belongs to group " + group +
                                   ": add this user to it (usermod -aG " + group +
                                   " USER) and log in again")
        << r.Out;
}

// A printer out of paper takes no job: the run says so in words and ends with its own status.
TEST(FormsCli, APaperOutPrinterIsNamedAndHasItsOwnExitStatus) {
    kestrane::test::TVirtualPrinter printer({.Args = {"--state", "paperout"}});
    const auto start = std::chrono::steady_clock::now();
    const TResult r = RunCommand("VASTREL_COM3=" + printer.Path() + " " +
                                 std::string(KESTRANE_TEST_PROGRAM) + " --port 3 2>&1");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.Status, cli::ExitTrouble) << r.Out;
    // Said when seen: the run does not sit out its 15 s wait for jobs that cannot print.
    EXPECT_TRUE(Contains(r.Out,
                         "\n4 缺纸 paper out\n结果(COM3)：4 缺纸 paper out: the printer "
                         "cannot print; the test waits no longer\n"))
        << r.Out;
    EXPECT_LT(took, std::chrono::milliseconds(kestrane::forms::TTestRun::FinalWaitMs)) << r.Out;
    EXPECT_TRUE(Contains(r.Out, "\nue_statuschanged:3\n4 缺纸 paper out\n")) << r.Out;
    EXPECT_EQ(LastLine(r.Out), "结果(COM3)：4 缺纸 paper out: 0 of 5 jobs printed, 0 given back");
    EXPECT_TRUE(Contains(r.Out, "设备(COM3)：" + printer.Path() + "\n")) << r.Out;
}

// Near end still prints: exit 0, with a warning line before the verdict that says so.
TEST(FormsCli, APaperNearEndPrinterPrintsAllAndWarnsBeforeTheVerdict) {
    kestrane::test::TVirtualPrinter printer({.Args = {"--state", "nearend"}});
    const TResult r = RunCommand("VASTREL_COM3=" + printer.Path() + " " +
                                 std::string(KESTRANE_TEST_PROGRAM) + " --port 3 2>&1");
    EXPECT_EQ(r.Status, cli::ExitAllPrinted) << r.Out;
    const TLog lines = LogLines(r.Out);
    ASSERT_GE(lines.size(), 2u) << r.Out;
    EXPECT_EQ(
        lines[lines.size() - 2],
        "警告(COM3)：纸将尽 paper near end: change the roll soon (exit status 0: all printed)");
    EXPECT_EQ(lines.back(), "结果(COM3)：全部打印 all printed: 5 of 5 jobs printed, 0 given back");
}

// A silent printer: one line for each status request it leaves unanswered, while AddPrinter
// is still waiting, then the verdict with the time AddPrinter took. However many tries and
// however long each: those are the library's.
TEST(FormsCliSilent, EachUnansweredTryIsToldThenTheVerdict) {
    if (std::getenv("KESTRANE_CLI_SILENT") == nullptr)
        GTEST_SKIP() << "minutes long: run as its own test (test_forms_cli_silent)";
    kestrane::test::TVirtualPrinter printer({.Args = {"--silent", "on"}});
    const auto start = std::chrono::steady_clock::now();
    const TResult r = RunCommand("VASTREL_COM4=" + printer.Path() + " " +
                                 std::string(KESTRANE_TEST_PROGRAM) + " --port 4 2>&1");
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("silent printer: kestrane-test took %.1f s\n", took);
    EXPECT_EQ(r.Status, cli::ExitNoAnswer) << r.Out;
    const TLog lines = LogLines(r.Out);
    const std::regex tryLine(
        "状态查询\\(COM4\\)：第 ([0-9]+)/([0-9]+) 次无应答 \\(no answer after "
        "[0-9]+\\.[0-9] s\\)");
    int tries = 0;
    int of = 0;
    size_t firstTry = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, tryLine))
            continue;
        firstTry = std::min(firstTry, i);
        EXPECT_EQ(std::stoi(m[1]), ++tries) << lines[i];
        of = std::stoi(m[2]);
    }
    EXPECT_GE(tries, 1) << r.Out;
    EXPECT_EQ(tries, of) << r.Out;
    // Told before the run's line for AddPrinter, that is while it blocked.
    const auto init = std::find(lines.begin(), lines.end(), InitLine("COM4", false));
    ASSERT_NE(init, lines.end()) << r.Out;
    EXPECT_LT(firstTry, size_t(init - lines.begin()));
    const TLog expected = {StartLine, InitLine("COM4", false), EndLine};
    EXPECT_EQ(DialogLog(lines), expected) << r.Out;
    std::smatch m;
    const std::string last = LastLine(r.Out);
    ASSERT_TRUE(std::regex_match(
        last, m,
        std::regex("结果\\(COM4\\)：打印机无应答 no answer after ([0-9]+) s: COM4 = "
                   "(.*), ([0-9]+) status requests unanswered; is "
                   "the printer on, and its cable in\\?")))
        << last;
    EXPECT_EQ(m[2].str(), printer.Path());
    EXPECT_EQ(std::stoi(m[3]), tries);
    EXPECT_NEAR(std::stod(m[1]), took, 2.0);
}

TEST(FormsCli, ABadPortIsAUsageError) {
    EXPECT_EQ(RunCli("--port 256 2>/dev/null").Status, 2);
    EXPECT_EQ(RunCli("--port x 2>/dev/null").Status, 2);
}

// The fleet view's words for the kinds a quick run does not show (a silent printer takes
// 40 s), and the exit status each stands for.
TEST(FormsCliFleet, EachStatusInWordsWithItsExitStatus) {
    const auto facts = [](auto change) {
        cli::TRunFacts f;
        f.Port = 5;
        f.Device = "/dev/ttyUSB4";
        f.Opened = true;
        change(f);
        return f;
    };
    struct {
        cli::TRunFacts Facts;
        int ExitCode;
        std::string Words;
    } const cases[] = {
        {facts([](cli::TRunFacts& f) { f.Added = true, f.LastStatus = 0; }), cli::ExitAllPrinted,
         "0 就绪 ready"},
        {facts([](cli::TRunFacts& f) { f.Added = true, f.LastStatus = 1; }), cli::ExitAllPrinted,
         "1 纸将尽 paper near end"},
        {facts([](cli::TRunFacts& f) { f.Added = true, f.LastStatus = 100; }), cli::ExitTrouble,
         "100 其他 other trouble"},
        {facts([](cli::TRunFacts& f) { f.Added = true, f.LastStatus = 99; }), cli::ExitNoAnswer,
         "99 离线 offline / no answer"},
        {facts([](cli::TRunFacts& f) {
             f.AddPrinterMs = 38040;
             f.OfflineCause = "no answer after 5 tries";
         }),
         cli::ExitNoAnswer, "打印机无应答 no answer after 38 s, no answer after 5 tries"},
        {facts([](cli::TRunFacts& f) {
             f.Opened = false, f.OpenFailed = true, f.OpenError = EACCES;
             f.OpenErrorNote = "system error 13 (Permission denied)";
         }),
         cli::ExitPortFailed, "端口被拒绝 port refused: system error 13 (Permission denied)"},
        {facts([](cli::TRunFacts& f) { f.Opened = false, f.OpenFailed = true; }),
         cli::ExitPortFailed,
         "端口打不开 port cannot be opened: refused by the serial library (in use here?)"},
    };
    for (const auto& c : cases) {
        const cli::TFleetStatus status = cli::FleetStatus(c.Facts);
        EXPECT_EQ(status.ExitCode, c.ExitCode) << c.Words;
        EXPECT_EQ(status.Words, c.Words);
    }
    EXPECT_EQ(cli::TextWidth("COM1"), 4u);
    EXPECT_EQ(cli::TextWidth("端口 port"), 9u);
    EXPECT_EQ(cli::TextWidth("结果："), 6u);
}

// Every VASTREL_COM<n> of this process taken away, so that the run sees only the test's own.
void ForgetConfiguredPorts() {
    std::vector<std::string> names;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "VASTREL_COM", 11) == 0)
            names.emplace_back(*e, std::strchr(*e, '=') - *e);
    for (const std::string& name : names)
        unsetenv(name.c_str());
}

// A loopback port that nothing listens on (taken from the system, then given back).
int ClosedLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&address), &size), 0);
    close(s);
    return ntohs(address.sin_port);
}

// The columns of a row of the fleet view (two spaces or more apart), with the terminal column
// each starts at.
std::vector<std::pair<std::string, size_t>> Columns(const std::string& row) {
    std::vector<std::pair<std::string, size_t>> columns;
    const std::regex gap("  +");
    size_t at = 0;
    for (std::sregex_token_iterator part(row.begin(), row.end(), gap, -1), end; part != end;
         ++part) {
        const std::string text = *part;
        const size_t start = row.find(text, at);
        columns.emplace_back(text, cli::TextWidth(row.substr(0, start)));
        at = start + text.size();
    }
    return columns;
}

// kestrane-test --all: one table of every configured port (a network printer, a serial one
// out of paper, a device that is not there, an address nobody listens on), each with where it
// is set, its device or address and its status in words; the columns line up; the exit status
// is the first failing printer's.
TEST(FormsCli, AllListsEveryConfiguredPortWithItsDeviceAndStatus) {
    ForgetConfiguredPorts();
    kestrane::test::TVirtualPrinter network({.Tcp = true});
    kestrane::test::TVirtualPrinter paperOut({.Args = {"--state", "paperout"}});
    const std::string closed = "tcp://127.0.0.1:" + std::to_string(ClosedLoopbackPort());
    setenv("VASTREL_COM21", network.Path().c_str(), 1);
    setenv("VASTREL_COM22", paperOut.Path().c_str(), 1);
    setenv("VASTREL_COM23", "/nonexistent/ttyUSB9", 1);
    setenv("VASTREL_COM24", closed.c_str(), 1);
    const TResult r = RunCli("--all 2>&1");
    EXPECT_EQ(r.Status, cli::ExitTrouble) << r.Out;
    const TLog lines = LogLines(r.Out);
    ASSERT_EQ(lines.size(), 6u) << r.Out;
    const std::vector<std::vector<std::string>> expected = {
        {"端口 port", "配置于 set in", "设备或地址 device or address", "状态 status"},
        {"COM21", "VASTREL_COM21", network.Path(), "0 就绪 ready"},
        {"COM22", "VASTREL_COM22", paperOut.Path(), "4 缺纸 paper out"},
        {"COM23", "VASTREL_COM23", "/nonexistent/ttyUSB9",
         "端口不存在 port missing: system error 2 (" + std::string(std::strerror(ENOENT)) + ")"},
        {"COM24", "VASTREL_COM24", closed,
         "端口打不开 port cannot be opened: system error 111 (" +
             std::string(std::strerror(ECONNREFUSED)) + ")"},
    };
    std::vector<size_t> starts;
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto columns = Columns(lines[i]);
        ASSERT_EQ(columns.size(), expected[i].size()) << lines[i];
        for (size_t c = 0; c < columns.size(); ++c) {
            EXPECT_EQ(columns[c].first, expected[i][c]) << lines[i];
            if (i == 0)
                starts.push_back(columns[c].second);
            else
                EXPECT_EQ(columns[c].second, starts[c]) << "column " << c << " of\n" << r.Out;
        }
    }
    EXPECT_EQ(lines.back(), "结果：1/4 台打印机可用 1 of 4 printers take jobs");
    // Nothing was printed: a fleet view only asks.
    EXPECT_EQ(network.Transcript().find("厨房打印机驱动程序测试"), std::string::npos);
}

TEST(FormsCli, AllWithNothingConfiguredSaysWhatToSet) {
    ForgetConfiguredPorts();
    const TResult r = RunCli("--all 2>&1");
    EXPECT_EQ(r.Status, cli::ExitNotRun) << r.Out;
    EXPECT_EQ(LastLine(r.Out),
              "结果：没有配置端口 no COM number is configured: set "
              "VASTREL_COM<n> to the printer's device or to tcp://HOST:PORT");
    EXPECT_EQ(RunCli("--all --port 3 2>/dev/null").Status, cli::ExitUsage);
}

}  // namespace
}  // namespace kestrane::forms::test
