// kestrane-vprinter for Windows: the virtual TM-U300A as a network printer on a TCP port
// (Windows has no pseudo-terminal for the serial line; the driver reaches the printer through
// Vastrel.ini or VASTREL_COM<n> = tcp://HOST:PORT).
//
// --background (Windows only) starts the printer as a process of its own and returns once it
// listens, after printing its TCP line: a batch file or a shell can go on to the host at once,
// with no sleep and no race. The printer then runs as --daemon until it is ended
// (taskkill /pid N /f).
#include "session/NetworkSession_win32.h"  // first: it brings <windows.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "session/Options.h"

namespace {

constexpr const char* BackgroundOption = "--background";

std::string Quoted(const std::string& arg) {
    // Appended, not added up: GCC 12 at -O2 takes "x" + s + "x" for an overlapping copy.
    std::string quoted;
    quoted.reserve(arg.size() + 2);
    quoted += '"';
    quoted += arg;
    quoted += '"';
    return quoted;
}

// Runs this program again without --background and with --daemon, its output into a pipe that
// is read up to the TCP line; once this process ends, the printer's later writes to the pipe
// fail at once instead of blocking it.
int StartInBackground(const std::vector<std::string>& args) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string line = Quoted(self);
    for (const std::string& arg : args) {
        if (arg != BackgroundOption) {
            line += ' ';
            line += Quoted(arg);
        }
    }
    line += " --daemon";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        std::fprintf(stderr, "kestrane-vprinter: no pipe for the background printer\n");
        return 2;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nul;
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &start, &process);
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE) {
        CloseHandle(nul);
    }
    if (!started) {
        std::fprintf(stderr, "kestrane-vprinter: cannot start itself (error %lu)\n",
                     GetLastError());
        CloseHandle(readEnd);
        return 2;
    }
    CloseHandle(process.hThread);
    std::string said;
    char chunk[256];
    DWORD n = 0;
    // Reads end when the printer has ended (its end of the pipe closed).
    while (ReadFile(readEnd, chunk, sizeof chunk, &n, nullptr) && n > 0) {
        said.append(chunk, n);
        const size_t at = said.find("TCP ");
        if (at != std::string::npos && said.find('\n', at) != std::string::npos) {
            const std::string tcp = said.substr(at, said.find('\n', at) - at);
            std::printf(
                "%s\nkestrane-vprinter: running in the background as process %lu (end it "
                "with: taskkill /pid %lu /f)\n",
                tcp.c_str(), process.dwProcessId, process.dwProcessId);
            std::fflush(stdout);
            CloseHandle(process.hProcess);
            CloseHandle(readEnd);
            return 0;
        }
    }
    CloseHandle(readEnd);
    DWORD status = 2;
    WaitForSingleObject(process.hProcess, 5000);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    std::fputs(said.c_str(), stderr);
    return status == 0 ? 2 : int(status);
}

// What only the POSIX printer has, said as the reason it is refused.
std::string WindowsOnlyProblem(const vprinter::TOptions& options) {
    if (!options.Link.empty()) {
        return "--link publishes a pseudo-terminal, which Windows has not; run the printer on "
               "the network: --tcp 127.0.0.1:9100";
    }
    if (!options.Control.empty()) {
        return "--control is a named FIFO, which Windows has not; commands come on standard "
               "input";
    }
    if (options.Tcp.empty()) {
        return "on Windows the virtual printer is a network printer: give --tcp HOST:PORT (e.g. "
               "--tcp 127.0.0.1:9100) and name it in Vastrel.ini or VASTREL_COM<n>";
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(vprinter::UsageText, stdout);
            std::fputs(
                "On Windows: --tcp only (no --link, no --control); --background starts the\n"
                "printer as a process of its own and returns once it listens.\n",
                stdout);
            return 0;
        }
    }
    std::vector<std::string> rest;
    bool background = false;
    for (const std::string& arg : args) {
        if (arg == BackgroundOption) {
            background = true;
        } else {
            rest.push_back(arg);
        }
    }
    std::string error;
    auto options = vprinter::ParseOptions(rest, error);
    if (options) {
        error = WindowsOnlyProblem(*options);
    }
    if (!options || !error.empty()) {
        std::fprintf(stderr, "kestrane-vprinter: %s\n%s", error.c_str(), vprinter::UsageText);
        return 2;
    }
    if (background) {
        return StartInBackground(rest);
    }
    try {
        vprinter::TNetworkSession session(std::move(*options));
        return session.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrane-vprinter: %s\n", e.what());
        return 2;
    }
}
