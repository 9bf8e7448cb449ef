// The command line of kestrane-vprinter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Commands.h"

namespace vprinter {

struct TOptions {
    std::string Link;             // --link PATH: symlink to the pty slave
    std::string Control;          // --control PATH: command FIFO
    std::string Transcript;       // --transcript FILE
    std::string Raw;              // --raw FILE
    std::string Pictures;         // --pictures DIR: a PNG per ticket and index.html
    std::string HostLog;          // --host-log FILE: the host's event log, shown on the page
    std::string Tcp;              // --tcp HOST:PORT: a network printer instead of a pty
    bool Daemon = false;          // --daemon: never read stdin (commands come by the FIFO)
    std::vector<TCommand> Start;  // --state paperout, --pace on ...: applied before the PTY line
};

inline constexpr const char* KUsage =
    "usage: kestrane-vprinter [--link PATH | --tcp HOST:PORT] [--control FIFO]\n"
    "                         [--transcript FILE] [--raw FILE]\n"
    "                         [--pictures DIR [--host-log FILE]]\n"
    "                         [--daemon] [--state ready|nearend|paperout|other]\n"
    "                         [--silent on|off] [--delay MS] [--garbage on|off|0xNN]\n"
    "                         [--paperout-after N] [--pace on|off]\n"
    "                         [--unplug-after N] [--stall-after N] [--stall on|off]\n"
    "                         [--refuse on|off (with --tcp)]\n";

// Parses argv; nullopt with a reason in error on a bad command line.
std::optional<TOptions> ParseOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace vprinter
