// Under Wine the virtual printers are native programs that tests/support/wine-printers.sh started
// before this test: COMn of the prefix is printer n's pty, and in the folder named by
// KESTRANE_RIG_DIR (a Windows path) each printer has n.ctl (its command FIFO), n.out (its
// stdout), n.raw and n.txt. The rig reaches them there.
#include "WindowsApi_win32.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Rig.h"

namespace kestrane::e2e {

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TOffsets {
    size_t Out = 0, Raw = 0, Txt = 0;
};

}  // namespace

struct TRig::Impl {
    std::string Dir;
    std::map<int, TOffsets> Started;  // where each file stood when the test took the printer
    std::map<int, size_t> Seen;       // how far WaitFor has read each stdout
    std::string File(int n, const char* ext) const { return Dir + "\\" + std::to_string(n) + ext; }
};

TRig::TRig() : FImpl(std::make_unique<Impl>()) {
    const char* dir = std::getenv("KESTRANE_RIG_DIR");
    FImpl->Dir = dir != nullptr ? dir : "";
}

TRig::~TRig() = default;

bool TRig::Start(int n, const std::vector<std::string>& commands) {
    // Back to a plain ready printer with nothing pending on its line.
    for (const char* reset : {"silent off", "delay 0", "garbage off", "pace off", "stall off",
                              "state ready", "hangup"}) {
        if (!Command(n, reset))
            return false;
    }
    TOffsets& o = FImpl->Started[n];
    o.Out = ReadAll(FImpl->File(n, ".out")).size();
    o.Raw = ReadAll(FImpl->File(n, ".raw")).size();
    o.Txt = ReadAll(FImpl->File(n, ".txt")).size();
    FImpl->Seen[n] = o.Out;
    for (const std::string& c : commands)
        if (!Command(n, c))
            return false;
    return true;
}

bool TRig::StartUsb(int, const TUsb&, const std::vector<std::string>&) {
    return false;  // a USB printer reaches Windows as the COM port of its maker's driver
}

std::string TRig::UsbUnavailable() {
    return "USB printers behind usb:// names are a Linux matter";
}

std::string TRig::UsbNode(int) {
    return {};
}

bool TRig::StartNetwork(int n, const std::vector<std::string>& commands) {
    // The wrapper started this one with --tcp and put its address into VASTREL_COMn.
    return Start(n, commands);
}

void TRig::Missing(int) {
    // The wrapper maps the ports a suite names as missing onto nothing.
}

bool TRig::Command(int n, const std::string& command) {
    const size_t from = ReadAll(FImpl->File(n, ".out")).size();
    HANDLE fifo = CreateFileA(FImpl->File(n, ".ctl").c_str(), GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (fifo == INVALID_HANDLE_VALUE)
        return false;
    const std::string line = command + "\n";
    // Wine may report a write to a FIFO as failed although the bytes went through; the
    // printer's acknowledgement is what counts.
    DWORD written = 0;
    WriteFile(fifo, line.data(), DWORD(line.size()), &written, nullptr);
    CloseHandle(fifo);
    const std::string ack = "OK " + command + "\n";
    for (int i = 0; i < 500; ++i) {
        if (ReadAll(FImpl->File(n, ".out")).find(ack, from) != std::string::npos)
            return true;
        Sleep(10);
    }
    return false;
}

bool TRig::WaitFor(int n, const std::string& prefix, std::chrono::milliseconds timeout) {
    const DWORD end = GetTickCount() + DWORD(timeout.count());
    do {
        const std::string out = ReadAll(FImpl->File(n, ".out"));
        size_t& seen = FImpl->Seen[n];
        for (size_t at = seen; at < out.size();) {
            const size_t eol = out.find('\n', at);
            if (eol == std::string::npos)
                break;
            const bool match = out.compare(at, prefix.size(), prefix) == 0;
            at = eol + 1;
            if (match) {
                seen = at;
                return true;
            }
        }
        Sleep(10);
    } while (int32_t(end - GetTickCount()) > 0);
    return false;
}

std::vector<uint8_t> TRig::Raw(int n) {
    const std::string raw = ReadAll(FImpl->File(n, ".raw"));
    const size_t from = FImpl->Started[n].Raw;
    return std::vector<uint8_t>(raw.begin() + std::ptrdiff_t(from < raw.size() ? from : raw.size()),
                                raw.end());
}

std::vector<std::string> TRig::Transcript(int n) {
    const std::string txt = ReadAll(FImpl->File(n, ".txt"));
    std::vector<std::string> lines;
    std::istringstream in(
        txt.substr(FImpl->Started[n].Txt < txt.size() ? FImpl->Started[n].Txt : txt.size()));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace kestrane::e2e
