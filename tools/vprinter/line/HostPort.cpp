/*
 * Splits an address into host and port text, leaving both outputs untouched when the form does not
 * match.
 */
#include "line/HostPort.h"

namespace vprinter {

bool SplitHostPort(const std::string& hostPort, std::string& host, std::string& port,
                   std::string& error) {
    if (hostPort.starts_with("[")) {
        const size_t close = hostPort.find("]:");
        if (close == std::string::npos) {
            error = "--tcp " + hostPort;
            return false;
        }
        // The brackets are dropped: "[::1]:9100" has close at 4, giving "::1" and "9100".
        host = hostPort.substr(1, close - 1);
        port = hostPort.substr(close + 2);
        return true;
    }
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) {
        error = "--tcp " + hostPort + " (HOST:PORT)";
        return false;
    }
    host = hostPort.substr(0, colon);
    port = hostPort.substr(colon + 1);
    return true;
}

}  // namespace vprinter
