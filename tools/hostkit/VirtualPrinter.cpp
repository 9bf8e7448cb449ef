/*
 * Spawns the printer program with pipes on its standard input and output, and turns its output
 * into a list of lines that callers can wait on. A reader thread appends the lines under FMutex
 * and wakes the waiters; Command and WaitFor each mark the line they consume, so one line answers
 * one call. The transcript and the raw bytes take another way, through files in the printer's own
 * folder. The destructor ends the program first, then joins the reader, and removes the folder
 * last. A separate probe starts a throwaway USB printer to learn whether mounting works here.
 */
#include "VirtualPrinter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; the printers inherit the test's environment
// through it.
extern char** environ;

namespace kestrane::test {
namespace {

// A file that does not exist or cannot be opened reads as empty, the same as one with nothing in
// it yet.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TVirtualPrinter::TVirtualPrinter(TOptions options) : FOptions(std::move(options)) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrane-vprinter-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    FDir = pattern;

    std::vector<std::string> args = {KESTRANE_VPRINTER_PATH, "--transcript",
                                     FDir + "/transcript.txt", "--raw", FDir + "/raw.bin"};
    if (!FOptions.Link.empty()) {
        args.insert(args.end(), {"--link", FOptions.Link});
    }
    if (FOptions.Control) {
        args.insert(args.end(), {"--control", ControlPath()});
    }
    if (FOptions.Tcp) {
        args.insert(args.end(), {"--tcp", "127.0.0.1:0"});
    }
    if (FOptions.Usb >= 0) {
        // Settled before the first use of UsbDevRoot and UsbSysRoot, which build their paths from
        // it. Printers that are to share one tree pass the same root.
        if (FOptions.UsbRoot.empty()) {
            FOptions.UsbRoot = FDir;
        }
        std::filesystem::create_directories(UsbDevRoot());
        std::filesystem::create_directories(UsbSysRoot());
        args.insert(args.end(), {"--usb", std::to_string(FOptions.Usb), "--dev-root", UsbDevRoot(),
                                 "--sys-root", UsbSysRoot()});
    }
    args.insert(args.end(), FOptions.Args.begin(), FOptions.Args.end());
    // argv points into the strings of args, so args must not change from here until the spawn is
    // done.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int in[2];
    int out[2];
    // Close-on-exec keeps these ends out of other programs the test starts; a stray copy of the
    // write end would hold the output open after this printer has ended. The dup2 actions below
    // make copies without the flag, so the printer itself keeps its two.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent gives up the child's two ends next. If it kept out[1], the reader would not see
    // the end of the output when the program exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    FStdin = in[1];
    FStdout = out[0];
    if (rc != 0) {
        FPid = -1;
        ::close(FStdin);
        ::close(FStdout);
        throw std::runtime_error("cannot start " + args[0]);
    }
    // Must run before the wait below, as it alone fills FLines.
    FReader = std::thread([this] { ReadStdout(); });
    // The line that announces the device depends on the kind, and USB is tested first. Waiting for
    // it also consumes it, and since the reader sets FPath under the same lock before it adds the
    // line, Path() is filled in once the constructor returns.
    const char* opened = FOptions.Usb >= 0 ? "USB " : FOptions.Tcp ? "TCP " : "PTY ";
    if (!WaitLine(opened, std::chrono::seconds(5), false)) {
        // No destructor runs for a constructor that throws: the program and the reader go now.
        ::kill(FPid, SIGKILL);
        WaitExit(std::chrono::seconds(3));
        // With the program dead its end of the output pipe is closed, so the reader's loop
        // finishes and the join returns.
        CloseInput();
        FReader.join();
        ::close(FStdout);
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
        throw std::runtime_error("the virtual printer did not open its line");
    }
}

TVirtualPrinter::~TVirtualPrinter() {
    // A zero time-out is a single check: a program that has already ended is reaped here and gets
    // no quit.
    if (FPid > 0 && !WaitExit(std::chrono::milliseconds(0))) {
        static const char QuitLine[] = "quit\n";
        // The result does not matter: after CloseInput this fails on descriptor -1, and the
        // bounded wait and SIGKILL below still end the program.
        [[maybe_unused]] const ssize_t n = ::write(FStdin, QuitLine, sizeof QuitLine - 1);
        if (!WaitExit(std::chrono::seconds(3))) {
            ::kill(FPid, SIGKILL);
            WaitExit(std::chrono::seconds(3));
            // A killed printer cannot take its link away; a stale one would mislead the next.
            if (!FOptions.Link.empty()) {
                ::unlink(FOptions.Link.c_str());
            }
            // Nor unmount its USB file: the mount would stay, and hold its folder.
            if (FOptions.Usb >= 0) {
                // The folder may hold mounts of other printers sharing the root, so the process id
                // picks out our own. The closing dash matters: without it, process 12 would also
                // match the folders of process 123.
                const std::string own = ".kestrane-vprinter-usb-" + std::to_string(FPid) + "-";
                std::error_code ec;
                for (const auto& entry : std::filesystem::directory_iterator(UsbDevRoot(), ec)) {
                    if (entry.path().filename().string().starts_with(own)) {
                        ::umount2(entry.path().c_str(), MNT_DETACH);
                        ::rmdir(entry.path().c_str());
                    }
                }
            }
        }
    }
    CloseInput();
    if (FReader.joinable()) {
        // Joined before FStdout is closed, since the reader still uses that descriptor.
        FReader.join();  // its stdout is closed now that the program has ended
    }
    if (FStdout >= 0) {
        ::close(FStdout);
    }
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
}

// Runs on the reader thread until the output ends. A read may stop anywhere, so text waits in
// partial for its newline: after "PTY /dev/pts/3\nCU" the path is /dev/pts/3 and "CU" stays for
// the next read. A later announcement replaces FPath, which is how Path() follows a hang-up. A
// last line without a newline is dropped.
void TVirtualPrinter::ReadStdout() {
    std::string partial;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(FStdout, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        partial.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
            std::string line = partial.substr(0, end);
            partial.erase(0, end + 1);
            std::lock_guard lock(FMutex);
            if (line.starts_with("PTY ")) {
                FPath = line.substr(4);
            } else if (line.starts_with("TCP ")) {
                FPath = "tcp://" + line.substr(4);
            } else if (line.starts_with("USB ")) {
                FPath = line.substr(4);
            }
            // FLines and FTaken grow together and never shrink, so one index serves both and stays
            // valid while a waiter has released the lock.
            FLines.push_back(std::move(line));
            FTaken.push_back(false);
            FChanged.notify_all();
        }
    }
    std::lock_guard lock(FMutex);
    // Wakes the waiters for good: no more lines can come, so they return at once instead of
    // sitting out their time-outs.
    FEnded = true;
    FChanged.notify_all();
}

// Takes the first unconsumed match, counting lines that arrived before the call. The index lives
// across wake-ups, because a line passed over once cannot match later; only new ones are looked at
// after each wait. Without a match it returns nullopt at the deadline or when the output ends,
// whichever is first.
std::optional<std::string> TVirtualPrinter::WaitLine(const std::string& prefix,
                                                     std::chrono::milliseconds timeout,
                                                     bool exact) {
    std::unique_lock lock(FMutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (size_t i = 0;;) {
        for (; i < FLines.size(); ++i) {
            const bool match = exact ? FLines[i] == prefix : FLines[i].starts_with(prefix);
            if (!FTaken[i] && match) {
                FTaken[i] = true;
                return FLines[i];
            }
        }
        if (FEnded || FChanged.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: the line may have come with the wake-up that timed out.
            for (; i < FLines.size(); ++i) {
                const bool match = exact ? FLines[i] == prefix : FLines[i].starts_with(prefix);
                if (!FTaken[i] && match) {
                    FTaken[i] = true;
                    return FLines[i];
                }
            }
            return std::nullopt;
        }
    }
}

std::string TVirtualPrinter::Path() const {
    std::lock_guard lock(FMutex);
    return FPath;
}

std::string TVirtualPrinter::ControlPath() const {
    return FOptions.Control ? FDir + "/control.fifo" : std::string();
}

// Sends the line and then looks for the reply that names this command, leaving event lines in
// between for WaitFor. A short write counts as a failure.
bool TVirtualPrinter::Command(const std::string& command, std::chrono::milliseconds timeout) {
    const std::string line = command + "\n";
    if (FStdin < 0 ||
        ::write(FStdin, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return false;
    }
    // The printer echoes the command without surrounding blanks.
    std::string echoed = command;
    // "  state ready " is awaited as "state ready". For a command of blanks alone, the first erase
    // empties the string, and in the second npos + 1 wraps to 0, so it stays empty.
    echoed.erase(0, echoed.find_first_not_of(" \t"));
    echoed.erase(echoed.find_last_not_of(" \t") + 1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Taken before the scan, so that even with the time used up the lines are looked through
        // once more before giving up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::unique_lock lock(FMutex);
        for (size_t i = 0; i < FLines.size(); ++i) {
            if (FTaken[i]) {
                continue;
            }
            // OK must match in full, while ERR carries a reason after the colon. Marking the reply
            // as taken keeps it from answering the same command sent again.
            if (FLines[i] == "OK " + echoed || FLines[i].starts_with("ERR " + echoed + ":")) {
                FTaken[i] = true;
                return FLines[i].starts_with("OK ");
            }
        }
        if (FEnded || left.count() <= 0) {
            return false;
        }
        // Why the wait ended is not important: the next round scans again and works out the time
        // left.
        FChanged.wait_for(lock, left);
    }
}

std::optional<std::string> TVirtualPrinter::WaitFor(const std::string& prefix,
                                                    std::chrono::milliseconds timeout) {
    return WaitLine(prefix, timeout, false);
}

// A copy of every line so far, including those already consumed by Command or WaitFor.
std::vector<std::string> TVirtualPrinter::StdoutLines() const {
    std::lock_guard lock(FMutex);
    return FLines;
}

std::string TVirtualPrinter::Transcript() const {
    return ReadWhole(FDir + "/transcript.txt");
}

std::vector<std::string> TVirtualPrinter::TranscriptLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Transcript());
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::uint8_t> TVirtualPrinter::RawBytes() const {
    const std::string bytes = ReadWhole(FDir + "/raw.bin");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void TVirtualPrinter::CloseInput() {
    if (FStdin >= 0) {
        ::close(FStdin);
        // With -1 here a second call does nothing and Command returns false without writing.
        FStdin = -1;
    }
}

void TVirtualPrinter::Signal(int sig) {
    // Once the program is reaped its process id may belong to another, so no signal is sent after
    // FExitStatus is set.
    if (FPid > 0 && !FExitStatus) {
        ::kill(FPid, sig);
    }
}

// Polls every 10 ms, as waitpid has no time-out of its own. The status can be collected only once,
// so it is kept and later calls return it at once. Nullopt means still running at the deadline, or
// that waitpid failed.
std::optional<int> TVirtualPrinter::WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!FExitStatus && FPid > 0) {
        int status = 0;
        const pid_t done = waitpid(FPid, &status, WNOHANG);
        if (done == FPid) {
            // A program ended by SIGKILL, signal 9, gives 137.
            FExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return FExitStatus;
}

// Meaningful for a USB printer, for which the constructor sees to a root; with an empty one this
// would name the real /dev.
std::string TVirtualPrinter::UsbDevRoot() const {
    return FOptions.UsbRoot + "/dev";
}

std::string TVirtualPrinter::UsbSysRoot() const {
    return FOptions.UsbRoot + "/sys";
}

std::string TVirtualPrinter::UsbUnavailable() {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return std::string("no USB printer without FUSE: /dev/fuse: ") + std::strerror(errno);
    }
    ::close(fd);
    // Root can mount directly; anyone else needs the fusermount3 helper. These cheap checks come
    // first and spare the start of a probe printer.
    if (::geteuid() != 0 && ::access("/usr/bin/fusermount3", X_OK) != 0 &&
        ::access("/bin/fusermount3", X_OK) != 0) {
        return "no USB printer without FUSE: not root, and no fusermount3";
    }
    // /dev/fuse can be there without the right to mount (a container without CAP_SYS_ADMIN):
    // only a mount tells, once a process.
    static const std::string Refusal = MountRefused();
    return Refusal.empty() ? std::string() : "no USB printer without FUSE: " + Refusal;
}

namespace {

// Starts args[0] with its standard input from in[0] and its output and errors into out[1];
// posix_spawn's result.
int SpawnOnPipes(std::vector<std::string>& args, const int (&in)[2], const int (&out)[2],
                 pid_t& pid) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Errors share the pipe so that the reason for a refused mount ends up in the text
    // MountRefused returns.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Reads what the printer says into said until it names its device (true: it is up), its
// output ends, or 5 s have passed.
bool WaitForUsbLine(int fd, std::string& said) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[512];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            said += "(no answer in 5 s)";
            return false;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        said.append(buffer, static_cast<size_t>(n));
        // The text is searched as a whole, since a read may split the line. "USB " counts only at
        // the start of a line, not inside a message.
        if (said.starts_with("USB ") || said.find("\nUSB ") != std::string::npos) {
            return true;
        }
    }
}

// Quits the printer that came up, or kills one that did not, and waits for it to end.
void EndProbe(pid_t pid, int in, int out, bool up) {
    if (up) {
        static const char QuitLine[] = "quit\n";
        [[maybe_unused]] const ssize_t n = ::write(in, QuitLine, sizeof QuitLine - 1);
    } else {
        ::kill(pid, SIGKILL);  // gone already, or hanging in its mount
    }
    ::close(in);
    // Read on to the end, so that the printer is not stopped by a full pipe.
    char buffer[512];
    for (ssize_t got; (got = ::read(out, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno != EINTR) {
            break;
        }
    }
    // The output has ended, so this wait is for the exit itself, and it leaves no zombie behind.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The printer's messages on one line.
std::string OneLine(std::string said) {
    // Trailing newlines go first, or they would become separators too: "a\nb\n" gives "a; b".
    while (!said.empty() && said.back() == '\n') {
        said.pop_back();
    }
    for (size_t at; (at = said.find('\n')) != std::string::npos;) {
        said.replace(at, 1, "; ");
    }
    return said.empty() ? "the virtual USB printer could not start" : said;
}

}  // namespace

// Starts a USB printer in a folder of its own and quits it: empty when it came up, else what
// it said on its way out.
std::string TVirtualPrinter::MountRefused() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrane-fuse-probe-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        return std::string("mkdtemp: ") + std::strerror(errno);
    }
    std::filesystem::create_directories(dir + "/dev");
    std::filesystem::create_directories(dir + "/sys");
    std::vector<std::string> args = {
        KESTRANE_VPRINTER_PATH, "--usb",      "0",         "--dev-root",
        dir + "/dev",           "--sys-root", dir + "/sys"};
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return std::string("pipe2: ") + std::strerror(errno);
    }
    pid_t pid = -1;
    const int rc = SpawnOnPipes(args, in, out, pid);
    ::close(in[0]);
    ::close(out[1]);
    std::string said;
    bool up = false;
    if (rc == 0) {
        // Up once it names its device; gone when the pipe ends.
        up = WaitForUsbLine(out[0], said);
        EndProbe(pid, in[1], out[0], up);
    } else {
        ::close(in[1]);
        // posix_spawn returns its error number, so the text comes from rc and not from errno.
        said = std::string("cannot start ") + args[0] + ": " + std::strerror(rc);
    }
    ::close(out[0]);
    std::error_code ignored;
    // Only after EndProbe has seen the printer out, so that its mount is not in the way.
    std::filesystem::remove_all(dir, ignored);
    return up ? std::string() : OneLine(said);
}

// For n = 3 this is dosdevices/com3 under the prefix; passed as Link, it makes the printer that
// port.
std::string TVirtualPrinter::WineComLink(const std::string& winePrefix, int n) {
    return winePrefix + "/dosdevices/com" + std::to_string(n);
}

}  // namespace kestrane::test
