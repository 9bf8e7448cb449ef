#include "VirtualPrinter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kestrane::test {
namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

VirtualPrinter::VirtualPrinter(Options options) : options_(std::move(options)) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrane-vprinter-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;

    std::vector<std::string> args = {KESTRANE_VPRINTER_PATH, "--transcript",
                                     dir_ + "/transcript.txt", "--raw", dir_ + "/raw.bin"};
    if (!options_.link.empty()) {
        args.insert(args.end(), {"--link", options_.link});
    }
    if (options_.control) {
        args.insert(args.end(), {"--control", ControlPath()});
    }
    if (options_.tcp) {
        args.insert(args.end(), {"--tcp", "127.0.0.1:0"});
    }
    args.insert(args.end(), options_.args.begin(), options_.args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        ::close(stdin_);
        ::close(stdout_);
        throw std::runtime_error("cannot start " + args[0]);
    }
    reader_ = std::thread([this] { ReadStdout(); });
    if (!WaitLine(options_.tcp ? "TCP " : "PTY ", std::chrono::seconds(5), false)) {
        throw std::runtime_error("the virtual printer did not open its line");
    }
}

VirtualPrinter::~VirtualPrinter() {
    if (pid_ > 0 && !WaitExit(std::chrono::milliseconds(0))) {
        static const char kQuit[] = "quit\n";
        [[maybe_unused]] const ssize_t n = ::write(stdin_, kQuit, sizeof kQuit - 1);
        if (!WaitExit(std::chrono::seconds(3))) {
            ::kill(pid_, SIGKILL);
            WaitExit(std::chrono::seconds(3));
            // A killed printer cannot take its link away; a stale one would mislead the next.
            if (!options_.link.empty()) {
                ::unlink(options_.link.c_str());
            }
        }
    }
    CloseInput();
    if (reader_.joinable()) {
        reader_.join();  // its stdout is closed now that the program has ended
    }
    if (stdout_ >= 0) {
        ::close(stdout_);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void VirtualPrinter::ReadStdout() {
    std::string partial;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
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
            std::lock_guard lock(mutex_);
            if (line.starts_with("PTY ")) {
                path_ = line.substr(4);
            } else if (line.starts_with("TCP ")) {
                path_ = "tcp://" + line.substr(4);
            }
            lines_.push_back(std::move(line));
            taken_.push_back(false);
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

std::optional<std::string> VirtualPrinter::WaitLine(const std::string& prefix,
                                                    std::chrono::milliseconds timeout, bool exact) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (size_t i = 0;;) {
        for (; i < lines_.size(); ++i) {
            const bool match = exact ? lines_[i] == prefix : lines_[i].starts_with(prefix);
            if (!taken_[i] && match) {
                taken_[i] = true;
                return lines_[i];
            }
        }
        if (ended_ || changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: the line may have come with the wake-up that timed out.
            for (; i < lines_.size(); ++i) {
                const bool match = exact ? lines_[i] == prefix : lines_[i].starts_with(prefix);
                if (!taken_[i] && match) {
                    taken_[i] = true;
                    return lines_[i];
                }
            }
            return std::nullopt;
        }
    }
}

std::string VirtualPrinter::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

std::string VirtualPrinter::ControlPath() const {
    return options_.control ? dir_ + "/control.fifo" : std::string();
}

bool VirtualPrinter::Command(const std::string& command, std::chrono::milliseconds timeout) {
    const std::string line = command + "\n";
    if (stdin_ < 0 ||
        ::write(stdin_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return false;
    }
    // The printer echoes the command without surrounding blanks.
    std::string echoed = command;
    echoed.erase(0, echoed.find_first_not_of(" \t"));
    echoed.erase(echoed.find_last_not_of(" \t") + 1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        std::unique_lock lock(mutex_);
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (taken_[i]) {
                continue;
            }
            if (lines_[i] == "OK " + echoed || lines_[i].starts_with("ERR " + echoed + ":")) {
                taken_[i] = true;
                return lines_[i].starts_with("OK ");
            }
        }
        if (ended_ || left.count() <= 0) {
            return false;
        }
        changed_.wait_for(lock, left);
    }
}

std::optional<std::string> VirtualPrinter::WaitFor(const std::string& prefix,
                                                   std::chrono::milliseconds timeout) {
    return WaitLine(prefix, timeout, false);
}

std::vector<std::string> VirtualPrinter::StdoutLines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string VirtualPrinter::Transcript() const {
    return ReadWhole(dir_ + "/transcript.txt");
}

std::vector<std::string> VirtualPrinter::TranscriptLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Transcript());
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::uint8_t> VirtualPrinter::RawBytes() const {
    const std::string bytes = ReadWhole(dir_ + "/raw.bin");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void VirtualPrinter::CloseInput() {
    if (stdin_ >= 0) {
        ::close(stdin_);
        stdin_ = -1;
    }
}

void VirtualPrinter::Signal(int sig) {
    if (pid_ > 0 && !exitStatus_) {
        ::kill(pid_, sig);
    }
}

std::optional<int> VirtualPrinter::WaitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exitStatus_ && pid_ > 0) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitStatus_;
}

std::string VirtualPrinter::WineComLink(const std::string& winePrefix, int n) {
    return winePrefix + "/dosdevices/com" + std::to_string(n);
}

}  // namespace kestrane::test
