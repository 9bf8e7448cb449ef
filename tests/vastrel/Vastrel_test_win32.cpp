// The serial library under Wine: what only the Win32 comm API shows (the DCB that OpenComPort
// writes, a handle that is no port). The contract both transports share is in
// Vastrel_test.cpp.
#include "WindowsApi_win32.h"
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "TPrinterEnd.h"
#include "device/OpenComPort.h"
#include "rtl/Diagnostics.h"

using kestrane::test::TPrinterEnd;

namespace {

// Points the program's own import of a kernel32 function somewhere else while it lives. The
// line settings code is linked into this program, so its calls go through these slots.
template <typename TFunction>
class TImportHook {
  public:
    TImportHook(const char* name, TFunction replacement) {
        auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* imp =
                 reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
             imp->Name != 0; ++imp) {
            if (_stricmp(reinterpret_cast<const char*>(base + imp->Name), "kernel32.dll") != 0) {
                continue;
            }
            auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0)
                    continue;
                FSlot = &slots->u1.Function;
                FOriginal = reinterpret_cast<TFunction>(*FSlot);
                Store(reinterpret_cast<uintptr_t>(replacement));
                return;
            }
        }
    }
    ~TImportHook() {
        if (FSlot)
            Store(reinterpret_cast<uintptr_t>(FOriginal));
    }
    TImportHook(const TImportHook&) = delete;
    TImportHook& operator=(const TImportHook&) = delete;
    bool Installed() const { return FSlot != nullptr; }
    TFunction Original() const { return FOriginal; }

  private:
    void Store(uintptr_t value) {
        DWORD old = 0;
        VirtualProtect(FSlot, sizeof *FSlot, PAGE_READWRITE, &old);
        *FSlot = value;
        VirtualProtect(FSlot, sizeof *FSlot, old, &old);
    }
    decltype(IMAGE_THUNK_DATA::u1.Function)* FSlot = nullptr;
    TFunction FOriginal = nullptr;
};

decltype(&GetCommState) GRealGetCommState = &GetCommState;
decltype(&SetCommState) GRealSetCommState = &SetCommState;
DCB GDelivered{}, GWritten{};
HANDLE GLastPortHandle = INVALID_HANDLE_VALUE;

BOOL WINAPI RecordingGetCommState(HANDLE port, LPDCB dcb) {
    const BOOL ok = GRealGetCommState(port, dcb);
    GDelivered = *dcb;
    return ok;
}
BOOL WINAPI RecordingSetCommState(HANDLE port, LPDCB dcb) {
    GWritten = *dcb;
    GLastPortHandle = port;
    return GRealSetCommState(port, dcb);
}
HANDLE Handle() {
    return GLastPortHandle;
}

}  // namespace

TEST(VastrelCom, OpenComPortWritesTheTabledDcb) {
    // What OpenComPort hands to SetCommState, seen through the program's own import of it.
    TImportHook<decltype(&GetCommState)> get("GetCommState", &RecordingGetCommState);
    TImportHook<decltype(&SetCommState)> set("SetCommState", &RecordingSetCommState);
    ASSERT_TRUE(get.Installed() && set.Installed());
    TPrinterEnd printer(0);
    const uint16_t port = printer.Port();
    GRealGetCommState = get.Original();
    GRealSetCommState = set.Original();
    GDelivered = {};
    GWritten = {};
    ASSERT_TRUE(kestrane::OpenComPort(kestrane::VastrelSerialApi(), port));
    ASSERT_NE(GWritten.DCBlength, 0u) << "SetCommState was not called";
    uint32_t flags = 0;
    std::memcpy(&flags, reinterpret_cast<const unsigned char*>(&GWritten) + 8, sizeof flags);
    EXPECT_EQ(flags, 0x2429u);
    EXPECT_EQ(GWritten.BaudRate, 9600u);
    EXPECT_EQ(GWritten.fBinary, 1u);
    EXPECT_EQ(GWritten.fParity, 0u);
    EXPECT_EQ(GWritten.fOutxCtsFlow, 0u);
    EXPECT_EQ(GWritten.fOutxDsrFlow, 1u);
    EXPECT_EQ(GWritten.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
    EXPECT_EQ(GWritten.fDsrSensitivity, 0u);
    EXPECT_EQ(GWritten.fTXContinueOnXoff, 0u);
    EXPECT_EQ(GWritten.fOutX, 0u);
    EXPECT_EQ(GWritten.fInX, 0u);
    EXPECT_EQ(GWritten.fErrorChar, 1u);
    EXPECT_EQ(GWritten.fNull, 0u);
    EXPECT_EQ(GWritten.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
    EXPECT_EQ(GWritten.fAbortOnError, 0u);
    EXPECT_EQ(GWritten.ByteSize, 8);
    EXPECT_EQ(GWritten.Parity, NOPARITY);
    EXPECT_EQ(GWritten.StopBits, ONESTOPBIT);
    EXPECT_EQ(static_cast<uint8_t>(GWritten.ErrorChar), 0x3F);
    EXPECT_EQ(static_cast<uint8_t>(GWritten.EofChar), 0xFF);
    // The rest as the port had it.
    EXPECT_EQ(GWritten.XonLim, GDelivered.XonLim);
    EXPECT_EQ(GWritten.XoffLim, GDelivered.XoffLim);
    EXPECT_EQ(GWritten.XonChar, GDelivered.XonChar);
    EXPECT_EQ(GWritten.XoffChar, GDelivered.XoffChar);
    EXPECT_EQ(GWritten.EvtChar, GDelivered.EvtChar);

    // Read back from the port. Wine rebuilds the DCB from the terminal's termios and keeps
    // no DSR flow, DTR handshake or error character (it reports RTS handshake as CTS flow),
    // so only what it does keep is checked here.
    DCB now{};
    now.DCBlength = sizeof now;
    ASSERT_TRUE(GRealGetCommState(Handle(), &now));
    EXPECT_EQ(now.BaudRate, 9600u);
    EXPECT_EQ(now.ByteSize, 8);
    EXPECT_EQ(now.Parity, NOPARITY);
    EXPECT_EQ(now.StopBits, ONESTOPBIT);
    EXPECT_EQ(now.fBinary, 1u);
    EXPECT_EQ(now.fParity, 0u);
    EXPECT_EQ(now.fOutX, 0u);
    EXPECT_EQ(now.fInX, 0u);
    EXPECT_EQ(static_cast<uint8_t>(now.EofChar), 0xFF);
    EXPECT_NE(ClosePort(port), 0);
}

TEST(VastrelCom, LineSettingsRefuseWhatIsNoPort) {
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(
        kestrane::ApplyLineSettings(static_cast<int32_t>(reinterpret_cast<intptr_t>(event))));
    CloseHandle(event);
}

namespace {

// A network printer's end on loopback that closes its one connection, or resets it
// (SO_LINGER 0: RST).
class TPeer {
  public:
    TPeer() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        FListen = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof addr;
        EXPECT_EQ(bind(FListen, reinterpret_cast<sockaddr*>(&addr), len), 0);
        EXPECT_EQ(listen(FListen, 1), 0);
        getsockname(FListen, reinterpret_cast<sockaddr*>(&addr), &len);
        FUrl = "tcp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
    ~TPeer() {
        closesocket(FListen);
        WSACleanup();
    }
    const std::string& Url() const { return FUrl; }
    bool AcceptAndClose(bool reset) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(FListen, &ready);
        timeval wait = {2, 0};
        if (select(0, &ready, nullptr, nullptr, &wait) != 1)
            return false;
        const SOCKET peer = accept(FListen, nullptr, nullptr);
        if (peer == INVALID_SOCKET)
            return false;
        const linger now = {1, 0};
        if (reset)
            setsockopt(peer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now),
                       sizeof now);
        closesocket(peer);
        return true;
    }

  private:
    SOCKET FListen = INVALID_SOCKET;
    std::string FUrl;
};

int ErrorAfter(int32_t result, int32_t failed) {
    const int error = kestrane::rtl::LastSystemError();
    EXPECT_EQ(result, failed);
    return error;
}

}  // namespace

// What the driver's trace then shows: a reset connection and one the peer closed each leave
// Winsock's own error, on the call that meets it and on every later one.
TEST(VastrelErrors, AResetAndAClosedConnectionEachLeaveTheirOwnError) {
    struct TCase {
        const char* Name;
        bool Reset;
        int Error;
    };
    for (const TCase& c : {TCase{"reset", true, kestrane::test::Codes.Reset},
                           TCase{"closed", false, kestrane::test::Codes.PeerClosed}}) {
        SCOPED_TRACE(c.Name);
        TPeer peer;
        _putenv_s("VASTREL_COM4011", peer.Url().c_str());
        SetWaitTimeout(2000);
        ASSERT_NE(OpenPort(4011, static_cast<int32_t>(0xC0000000u), 0, 0x81, 0, 1), -1);
        ASSERT_TRUE(peer.AcceptAndClose(c.Reset));
        Sleep(100);  // the RST or FIN is in
        uint8_t b = 0;
        const DWORD start = GetTickCount();
        EXPECT_EQ(ErrorAfter(ReceivePort(4011, &b, 1), 0), c.Error);
        EXPECT_EQ(ErrorAfter(SendPort(4011, "x", 1), 0), c.Error);
        EXPECT_LT(GetTickCount() - start, 1000u);  // not a time-out
        EXPECT_NE(ClosePort(4011), 0);
        _putenv_s("VASTREL_COM4011", "");
    }
}
