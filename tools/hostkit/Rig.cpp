/*
 * Turns hex text into bytes and filters status requests out of captured ones.
 */
#include "Rig.h"

namespace kestrane::e2e {

std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    // Two digits and a separator per step: "1B 40" is read at 0 and 3.
    for (size_t i = 0; i < hex.size(); i += 3)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<uint8_t> WithoutStatusRequests(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A lone 1B at the end is kept.
        if (bytes[i] == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == 0x76) {
            ++i;
            continue;
        }
        out.push_back(bytes[i]);
    }
    return out;
}

}  // namespace kestrane::e2e
