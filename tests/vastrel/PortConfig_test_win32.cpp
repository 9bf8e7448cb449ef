// Windows: a network printer named in Vastrel.ini beside Vastrel.dll, and the environment
// first. The printer's end is a Winsock listener of the test's own on loopback.
#include "WindowsApi_win32.h"
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "Vastrel.h"
#include "VastrelIni_win32.h"

namespace {

constexpr int32_t ReadWrite = static_cast<int32_t>(0xC0000000u);

class TListener {
  public:
    TListener() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        FSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof addr;
        FOk = bind(FSocket, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
              listen(FSocket, 1) == 0 &&
              getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        FPort = ntohs(addr.sin_port);
    }
    ~TListener() {
        closesocket(FSocket);
        WSACleanup();
    }
    bool Ok() const { return FOk; }
    std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(FPort); }
    bool Accept() {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(FSocket, &ready);
        timeval wait = {2, 0};
        if (select(0, &ready, nullptr, nullptr, &wait) != 1)
            return false;
        const SOCKET peer = accept(FSocket, nullptr, nullptr);
        if (peer == INVALID_SOCKET)
            return false;
        closesocket(peer);
        return true;
    }

  private:
    SOCKET FSocket = INVALID_SOCKET;
    uint16_t FPort = 0;
    bool FOk = false;
};

int32_t Open(uint16_t port) {
    SetWaitTimeout(1000);
    return OpenPort(port, ReadWrite, 0, 0x81, 0, 1);
}

}  // namespace

TEST(VastrelIni, NamesANetworkPrinterAndTheEnvironmentComesFirst) {
    TListener printer;
    ASSERT_TRUE(printer.Ok());
    std::string refused;
    {
        TListener gone;
        ASSERT_TRUE(gone.Ok());
        refused = gone.Url();
    }  // nobody listens on that port now
    TIniFile ini("[ports]\r\nCOM68=" + printer.Url() + "\r\n");

    char name[64] = {};
    EXPECT_EQ(DescribePort(68, name, sizeof name), 1);  // configured by the site
    EXPECT_EQ(std::string(name), printer.Url());
    ASSERT_NE(Open(68), -1);
    EXPECT_TRUE(printer.Accept());
    EXPECT_EQ(ClosePort(68), 1);

    _putenv_s("VASTREL_COM68", refused.c_str());
    EXPECT_EQ(DescribePort(68, name, sizeof name), 1);
    EXPECT_EQ(std::string(name), refused);
    SetLastError(0);
    EXPECT_EQ(Open(68), -1);  // the environment names a port nobody listens on
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAECONNREFUSED));
    _putenv_s("VASTREL_COM68", "");
    // Without the file's key, the system's own COM port of that number.
    EXPECT_EQ(DescribePort(69, name, sizeof name), 2);
    EXPECT_EQ(std::string(name), "\\\\.\\COM69");
    EXPECT_EQ(ClosePort(68), 1);
}

// A USB printer is the maker's COM port here: a usb:// name, from the file or the
// environment, opens nothing and says so.
TEST(VastrelIni, AUsbNameIsRefusedAsNotForThisSystem) {
    TIniFile ini("[ports]\r\nCOM70=usb://EPSON/TM-U300A?serial=J7\r\n");
    for (const bool fromEnvironment : {false, true}) {
        SCOPED_TRACE(fromEnvironment ? "environment" : "Vastrel.ini");
        if (fromEnvironment)
            _putenv_s("VASTREL_COM71", "usb://EPSON");
        const uint16_t port = fromEnvironment ? 71 : 70;
        const std::string configured =
            fromEnvironment ? "usb://EPSON" : "usb://EPSON/TM-U300A?serial=J7";
        char name[160] = {};
        EXPECT_EQ(DescribePort(port, name, sizeof name), 1);
        EXPECT_EQ(std::string(name),
                  configured + ": not here; a USB printer is the COM port of its maker's driver");
        SetLastError(0);
        EXPECT_EQ(Open(port), -1);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    }
    _putenv_s("VASTREL_COM71", "");
}
