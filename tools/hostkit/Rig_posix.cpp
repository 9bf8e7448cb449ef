#include <stdlib.h>

#include <map>

#include "Rig.h"
#include "VirtualPrinter.h"

namespace kestrane::e2e {

struct Rig::Impl {
    std::map<int, std::unique_ptr<test::VirtualPrinter>> printers;
    std::string dir;
    bool Begin(int n, const test::VirtualPrinter::Options& options,
               const std::vector<std::string>& commands, Rig& rig);
};

Rig::Rig() : FImpl(std::make_unique<Impl>()) {
    char pattern[] = "/tmp/kestrane-rig-XXXXXX";
    FImpl->dir = mkdtemp(pattern);
}

Rig::~Rig() {
    for (auto& [n, printer] : FImpl->printers)
        unsetenv(("VASTREL_COM" + std::to_string(n)).c_str());
    FImpl->printers.clear();
    std::string cmd = "rm -rf '" + FImpl->dir + "'";
    if (system(cmd.c_str()) != 0) {
    }
}

bool Rig::Start(int n, const std::vector<std::string>& commands) {
    // The driver opens the symlink, which follows the printer across a hang-up.
    test::VirtualPrinter::Options options;
    options.link = FImpl->dir + "/com" + std::to_string(n);
    return FImpl->Begin(n, options, commands, *this);
}

bool Rig::StartNetwork(int n, const std::vector<std::string>& commands) {
    return FImpl->Begin(n, {.tcp = true}, commands, *this);
}

bool Rig::Impl::Begin(int n, const test::VirtualPrinter::Options& options,
                      const std::vector<std::string>& commands, Rig& rig) {
    printers.erase(n);
    auto& printer = printers[n] = std::make_unique<test::VirtualPrinter>(options);
    const std::string path = options.tcp ? printer->Path() : options.link;
    setenv(("VASTREL_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
    for (const std::string& c : commands)
        if (!rig.Command(n, c))
            return false;
    return true;
}

void Rig::Missing(int n) {
    FImpl->printers.erase(n);
    setenv(("VASTREL_COM" + std::to_string(n)).c_str(), "/nonexistent/kestrane-port", 1);
}

bool Rig::Command(int n, const std::string& command) {
    return FImpl->printers.at(n)->Command(command);
}

bool Rig::WaitFor(int n, const std::string& prefix, std::chrono::milliseconds timeout) {
    return FImpl->printers.at(n)->WaitFor(prefix, timeout).has_value();
}

std::vector<uint8_t> Rig::Raw(int n) {
    return FImpl->printers.at(n)->RawBytes();
}

std::vector<std::string> Rig::Transcript(int n) {
    return FImpl->printers.at(n)->TranscriptLines();
}

}  // namespace kestrane::e2e
