// The command line of kestrane-vprinter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "decoder/Commands.h"
#include "line/UsbSysfs.h"

namespace vprinter {

struct TOptions {
    std::string Link;             // --link PATH: symlink to the pty slave
    std::string Control;          // --control PATH: command FIFO
    std::string Transcript;       // --transcript FILE
    std::string Raw;              // --raw FILE
    std::string Pictures;         // --pictures DIR: a PNG per ticket and index.html
    std::string HostLog;          // --host-log FILE: the host's event log, shown on the page
    std::string Tcp;              // --tcp HOST:PORT: a network printer instead of a pty
    int Usb = -1;                 // --usb N: a USB printer, DEV/usb/lpN, instead of a pty
    std::string DevRoot;          // --dev-root DIR: what stands for /dev (with --usb)
    std::string SysRoot;          // --sys-root DIR: what stands for /sys (with --usb)
    TUsbIdentity UsbIdentity;     // --usb-maker, --usb-model, --usb-serial, --usb-id
    bool Daemon = false;          // --daemon: never read stdin (commands come by the FIFO)
    std::vector<TCommand> Start;  // --state paperout, --pace on ...: applied before the PTY line
};

inline constexpr const char* UsageText =
    "usage: kestrane-vprinter [--link PATH | --tcp HOST:PORT |\n"
    "                          --usb N --dev-root DIR --sys-root DIR\n"
    "                          [--usb-maker M] [--usb-model M] [--usb-serial S] [--usb-id ID]]\n"
    "                         [--control FIFO]\n"
    "                         [--transcript FILE] [--raw FILE]\n"
    "                         [--pictures DIR [--host-log FILE]]\n"
    "                         [--daemon] [--state ready|nearend|paperout|other]\n"
    "                         [--silent on|off] [--delay MS] [--garbage on|off|0xNN]\n"
    "                         [--paperout-after N] [--pace on|off] [--late MS]\n"
    "                         [--unplug-after N] [--powercycle-after N] [--stall-after N]\n"
    "                         [--stall on|off] [--refuse on|off (with --tcp)]\n";

// Parses argv; nullopt with a reason in error on a bad command line.
std::optional<TOptions> ParseOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace vprinter
