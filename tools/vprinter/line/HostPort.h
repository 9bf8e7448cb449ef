// The address of --tcp, as the network printer of every platform takes it.
#pragma once

#include <string>

namespace vprinter {

// HOST:PORT, or [V6]:PORT: false when it is neither, with what to say about it in error.
bool SplitHostPort(const std::string& hostPort, std::string& host, std::string& port,
                   std::string& error);

}  // namespace vprinter
