// The command line of kestrane-vprinter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Commands.h"

namespace vprinter {

struct Options {
    std::string link;            // --link PATH: symlink to the pty slave
    std::string control;         // --control PATH: command FIFO
    std::string transcript;      // --transcript FILE
    std::string raw;             // --raw FILE
    std::string pictures;        // --pictures DIR: a PNG per ticket and index.html
    std::string hostLog;         // --host-log FILE: the host's event log, shown on the page
    std::string tcp;             // --tcp HOST:PORT: a network printer instead of a pty
    bool daemon = false;         // --daemon: never read stdin (commands come by the FIFO)
    std::vector<Command> start;  // --state paperout, --pace on ...: applied before the PTY line
};

inline constexpr const char* kUsage =
    "usage: kestrane-vprinter [--link PATH | --tcp HOST:PORT] [--control FIFO]\n"
    "                         [--transcript FILE] [--raw FILE]\n"
    "                         [--pictures DIR [--host-log FILE]]\n"
    "                         [--daemon] [--state ready|nearend|paperout|other]\n"
    "                         [--silent on|off] [--delay MS] [--garbage on|off|0xNN]\n"
    "                         [--paperout-after N] [--pace on|off]\n";

// Parses argv; nullopt with a reason in error on a bad command line.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace vprinter
