#include <stdlib.h>

#include <map>

#include "Rig.h"
#include "VirtualPrinter.h"

namespace kestrane::e2e {

struct Rig::Impl {
    std::map<int, std::unique_ptr<test::VirtualPrinter>> printers;
    std::string dir;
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
    FImpl->printers.erase(n);
    FImpl->printers[n] = std::make_unique<test::VirtualPrinter>(options);
    setenv(("VASTREL_COM" + std::to_string(n)).c_str(), options.link.c_str(), 1);
    for (const std::string& c : commands)
        if (!Command(n, c))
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
