/*
 * Turns one line of text into a Command, and maps each paper state to its status byte and its
 * name. ParseCommand splits the line at whitespace, checks the word count against the verb, and
 * then fills in the kind and the fields that verb uses. On failure it returns nullopt with a
 * message in error; on success it leaves error as it was. Nothing is kept between calls, and verbs
 * match only in lower case.
 */
#include "Commands.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace vprinter {
namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

std::optional<bool> OnOff(const std::string& word) {
    if (word == "on") {
        return true;
    }
    if (word == "off") {
        return false;
    }
    return std::nullopt;
}

// The whole word must be digits of the given base: from_chars skips no spaces and takes no plus
// sign or 0x prefix. "12x" fails because ptr stops before end, "-5" fails the sign check, and a
// value too large for long fails through ec.
std::optional<long> Number(const std::string& word, int base = 10) {
    long value = 0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value, base);
    if (ec != std::errc{} || ptr != end || value < 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::uint8_t StatusByte(PaperState state) {
    switch (state) {
        case PaperState::kReady:
            return 0x00;
        case PaperState::kNearEnd:
            return 0x03;  // both near-end sensor bits
        case PaperState::kPaperOut:
            return 0x0C;  // both paper-end sensor bits
        case PaperState::kOther:
            return 0x02;  // a sensor bit the host does not test
    }
    return 0x00;
}

const char* StateName(PaperState state) {
    switch (state) {
        case PaperState::kReady:
            return "ready";
        case PaperState::kNearEnd:
            return "nearend";
        case PaperState::kPaperOut:
            return "paperout";
        case PaperState::kOther:
            return "other";
    }
    return "?";
}

// A line of whitespace alone returns early, since substr would throw on npos; after that check the
// search from the back must find a character too.
std::string Trim(const std::string& line) {
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

std::optional<Command> ParseCommand(const std::string& line, std::string& error) {
    const std::vector<std::string> words = Words(line);
    if (words.empty()) {
        error = "empty command";
        return std::nullopt;
    }
    const std::string& verb = words[0];
    const std::string arg = words.size() > 1 ? words[1] : std::string();
    // A verb not listed here counts as taking an argument, so an unknown word on its own gets the
    // "takes one argument" message, and only with a second word does it reach the "unknown
    // command" at the end.
    const size_t wanted =
        (verb == "hangup" || verb == "quit" || verb == "drop" || verb == "unplug" || verb == "plug")
            ? 1
            : 2;
    if (words.size() != wanted) {
        error = wanted == 1 ? verb + " takes no argument" : verb + " takes one argument";
        return std::nullopt;
    }
    Command command;
    if (verb == "state") {
        command.kind = Command::Kind::kState;
        // Comparing with StateName keeps the accepted words equal to the names given out; a new
        // state must be added to this list to be accepted.
        for (PaperState state : {PaperState::kReady, PaperState::kNearEnd, PaperState::kPaperOut,
                                 PaperState::kOther}) {
            if (arg == StateName(state)) {
                command.state = state;
                return command;
            }
        }
        error = "state is one of ready, nearend, paperout, other";
        return std::nullopt;
    }
    if (verb == "silent" || verb == "pace" || verb == "garbage" || verb == "refuse" ||
        verb == "stall") {
        // The last arm is the fallback: a verb added to the condition above without an arm of its
        // own would become kGarbage.
        command.kind = verb == "silent"   ? Command::Kind::kSilent
                       : verb == "pace"   ? Command::Kind::kPace
                       : verb == "refuse" ? Command::Kind::kRefuse
                       : verb == "stall"  ? Command::Kind::kStall
                                          : Command::Kind::kGarbage;
        // Tried before the byte form, so "garbage on" leaves command.garbage at its default.
        if (auto on = OnOff(arg)) {
            command.on = *on;
            return command;
        }
        // Four characters starting with 0x leave two for the digits, so the value is at most 0xFF
        // and the cast loses nothing: "0x1B" gives 27, while "0x5" is refused.
        if (verb == "garbage" && arg.size() == 4 && arg.starts_with("0x")) {
            if (auto byte = Number(arg.substr(2), 16)) {
                command.on = true;
                command.garbage = static_cast<std::uint8_t>(*byte);
                return command;
            }
        }
        error =
            verb == "garbage" ? "garbage takes on, off or a byte 0xNN" : verb + " takes on or off";
        return std::nullopt;
    }
    if (verb == "delay" || verb == "paperout-after" || verb == "unplug-after" ||
        verb == "stall-after") {
        command.kind = verb == "delay"          ? Command::Kind::kDelay
                       : verb == "unplug-after" ? Command::Kind::kUnplugAfter
                       : verb == "stall-after"  ? Command::Kind::kStallAfter
                                                : Command::Kind::kPaperOutAfter;
        if (auto number = Number(arg)) {
            command.number = *number;
            return command;
        }
        error = verb + " takes a number >= 0";
        return std::nullopt;
    }
    if (verb == "hangup") {
        command.kind = Command::Kind::kHangup;
        return command;
    }
    if (verb == "drop") {
        command.kind = Command::Kind::kDrop;
        return command;
    }
    if (verb == "unplug" || verb == "plug") {
        command.kind = verb == "unplug" ? Command::Kind::kUnplug : Command::Kind::kPlug;
        return command;
    }
    if (verb == "quit") {
        command.kind = Command::Kind::kQuit;
        return command;
    }
    error = "unknown command " + verb;
    return std::nullopt;
}

}  // namespace vprinter
