#include "WindowsApi_win32.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "Platform.h"
#include "VirtualPrinterProcess.h"

namespace kestrane::cli {

struct TVirtualPrinterProcess::TProcess {
    HANDLE Process = nullptr;
    HANDLE Output = nullptr;  // the printer's standard output, read for its "TCP" line
    // Then read on to its end, so that a full pipe never stops the printer mid-line.
    std::thread Drain;
};

namespace {

std::string Quoted(const std::string& arg) {
    // Appended, not added up: GCC 12 at -O2 takes "x" + s + "x" for an overlapping copy.
    std::string quoted;
    quoted.reserve(arg.size() + 2);
    quoted += '"';
    quoted += arg;
    quoted += '"';
    return quoted;
}

// Reads the printer's announcements until "TCP <address>" comes; empty when the printer ended
// or said nothing in time (the pipe's reads are bounded by polling its size).
std::string WaitForAddress(HANDLE output, HANDLE process) {
    std::string text;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 10000) {
        DWORD ready = 0;
        if (!PeekNamedPipe(output, nullptr, 0, nullptr, &ready, nullptr))
            return {};
        if (ready > 0) {
            char chunk[256];
            DWORD n = 0;
            if (!ReadFile(output, chunk, std::min<DWORD>(ready, sizeof chunk), &n, nullptr))
                return {};
            text.append(chunk, n);
            for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos;
                 at = end + 1) {
                std::string line = text.substr(at, end - at);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.rfind("TCP ", 0) == 0)
                    return line.substr(4);
            }
            continue;
        }
        if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0)
            return {};
    }
    return {};
}

}  // namespace

TVirtualPrinterProcess::TVirtualPrinterProcess(const std::string& program,
                                               const std::string& transcript)
    : FProcess(std::make_unique<TProcess>()) {
    FFolder = MakeTempFolder("kestrane-test");
    if (FFolder.empty())
        throw std::runtime_error("cannot make a folder for the virtual printer");
    std::string line = Quoted(program);
    line += " --tcp 127.0.0.1:0 --daemon";
    if (!transcript.empty()) {
        line += " --transcript ";
        line += Quoted(transcript);
    }

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        throw std::runtime_error("cannot make a pipe for the virtual printer");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nul;
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       FFolder.c_str(), &start, &process);
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    FProcess->Output = readEnd;
    if (!started) {
        Stop();
        throw std::runtime_error("the virtual printer did not start: " + program);
    }
    CloseHandle(process.hThread);
    FProcess->Process = process.hProcess;
    const std::string address = WaitForAddress(readEnd, process.hProcess);
    if (address.empty()) {
        Stop();
        throw std::runtime_error("the virtual printer did not start: " + program);
    }
    FLink = "tcp://" + address;
    FProcess->Drain = std::thread([output = readEnd] {
        char chunk[512];
        DWORD n = 0;
        while (ReadFile(output, chunk, sizeof chunk, &n, nullptr) && n > 0) {
        }
    });
}

TVirtualPrinterProcess::~TVirtualPrinterProcess() {
    Stop();
}

void TVirtualPrinterProcess::Stop() {
    if (!FProcess)
        return;
    if (FProcess->Process != nullptr) {
        // The printer has no window and no console of its own to be asked to close by.
        TerminateProcess(FProcess->Process, 0);
        WaitForSingleObject(FProcess->Process, 5000);
        CloseHandle(FProcess->Process);
        FProcess->Process = nullptr;
    }
    if (FProcess->Drain.joinable())
        FProcess->Drain.join();  // the printer's end of the pipe closed as it ended
    if (FProcess->Output != nullptr) {
        CloseHandle(FProcess->Output);
        FProcess->Output = nullptr;
    }
    if (!FFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(FFolder, ignored);
        FFolder.clear();
    }
}

}  // namespace kestrane::cli
