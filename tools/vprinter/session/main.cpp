// kestrane-vprinter: a TM-U300A on a pseudo-terminal, for tests that cross the serial line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "session/Options.h"
#include "session/LineSession_posix.h"

// Parses the arguments and runs one TLineSession with the result. Help is looked for first,
// anywhere on the line, so it wins over a bad option. A bad command line or an exception gives
// exit code 2; otherwise the code is what Run returns.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(vprinter::UsageText, stdout);
            return 0;
        }
    }
    std::string error;
    auto options = vprinter::ParseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "kestrane-vprinter: %s\n%s", error.c_str(), vprinter::UsageText);
        return 2;
    }
    try {
        vprinter::TLineSession session(std::move(*options));
        return session.Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrane-vprinter: %s\n", e.what());
        return 2;
    }
}
