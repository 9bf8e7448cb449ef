/*
 * Answers the same questions with Win32 calls. Environment changes go to two places, because the C
 * runtime and the process each keep a copy, and RunSelfAgain hands the process's copy to a child
 * and waits for it. Nothing is learnt about a device before it is opened, so ProbeDevice reports
 * no error and the sorting of errors rests on what the library's trace gave.
 */
#include "WindowsApi_win32.h"

#include <cstdlib>
#include <vector>

#include "Platform.h"

namespace kestrane::cli {

const char* const VirtualPrinterFile = "kestrane-vprinter.exe";
const char* const SiteFileName = "Vastrel.ini";
const char* const SiteFileAdvice =
    ", or COM<n>= in section [ports] of Vastrel.ini beside Vastrel.dll";
const char* const ExampleDevice = "tcp://192.168.1.50:9100";

uint32_t MonotonicTick() {
    // Wraps to 0 after about 49.7 days, so compare ticks by unsigned difference.
    return GetTickCount();
}

void SleepMs(uint32_t ms) {
    Sleep(ms);
}

void ServeOwnerThread() {
    // The library's dispatcher is a hidden window of this thread: its messages are the steps.
    MSG msg;
    // PeekMessageW does not wait: the loop empties this thread's queue and returns. It must run on
    // the thread that owns the dispatcher window, since a queue belongs to one thread.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void SetVariable(const std::string& name, const std::string& value) {
    // Both the C runtime's copy (which getenv reads, in every module of the process) and the
    // process's own block (which a child inherits).
    _putenv_s(name.c_str(), value.c_str());
    SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void UnsetVariable(const std::string& name) {
    // For _putenv_s an empty value removes the variable; the process's block needs a null pointer
    // for that.
    _putenv_s(name.c_str(), "");
    SetEnvironmentVariableA(name.c_str(), nullptr);
}

std::string MakeTempFolder(const std::string& prefix) {
    char base[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof base, base);
    // A result above MAX_PATH is the size that would be needed, not a length written.
    if (n == 0 || n > MAX_PATH)
        return {};
    // CreateDirectoryA fails when the name exists, so success means the folder is new. Each
    // attempt adds one to the tick part of the name; after 100 failures the result is empty.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string folder = std::string(base) + prefix + "." +
                                   std::to_string(GetCurrentProcessId()) + "." +
                                   std::to_string(GetTickCount() + attempt);
        if (CreateDirectoryA(folder.c_str(), nullptr))
            return folder;
    }
    return {};
}

int RunSelfAgain(char** /*argv*/) {
    wchar_t self[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, self, MAX_PATH) == 0)
        return -1;
    // CreateProcessW may write into its command line, so it gets a copy of its own.
    std::wstring line = GetCommandLineW();
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    // The null environment gives the child this process's current block, with what SetVariable
    // stored; TRUE lets it inherit the inheritable handles.
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                        &process))
        return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    // Stays 1, a failure, if the exit code cannot be read.
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(status);
}

std::string ProgramFolder() {
    char self[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, n);
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string DefaultDevice(uint16_t port) {
    // Gives \\.\COM12 for 12; ports above COM9 open only with this prefix.
    return "\\\\.\\COM" + std::to_string(port);
}

bool IsMissingError(int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsRefusedError(int error) {
    // A port already open elsewhere is usually reported as access denied, so both codes count as
    // refused.
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

int ProbeDevice(const std::string& /*device*/, std::string& /*note*/) {
    // A COM port is no file to look at: only opening it tells, and that is the library's.
    return 0;
}

std::string RefusedAdvice(const std::string& /*device*/) {
    return "another program holds the port (or the site denies it): close that program";
}

int DescribeSerialPort(uint16_t port, std::string& text) {
    // The serial library the driver uses (Vastrel.dll, loaded by Kestrane.dll already).
    using TDescribePort = int32_t(__stdcall*)(uint32_t, char*, uint32_t);
    static const TDescribePort Describe = [] {
        // A module already loaded is taken as it is; LoadLibraryA runs only when there is none.
        // The static keeps the outcome, null included, for later calls.
        HMODULE library = GetModuleHandleA("Vastrel.dll");
        if (library == nullptr)
            library = LoadLibraryA("Vastrel.dll");
        return library == nullptr ? nullptr
                                  : reinterpret_cast<TDescribePort>(reinterpret_cast<void*>(
                                        GetProcAddress(library, "DescribePort")));
    }();
    if (Describe == nullptr)
        return -1;
    char buffer[512] = {};
    const int32_t result = Describe(port, buffer, sizeof buffer);
    text = buffer;
    return result;
}

}  // namespace kestrane::cli
