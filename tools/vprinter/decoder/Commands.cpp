#include "decoder/Commands.h"

#include <charconv>
#include <sstream>
#include <system_error>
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

std::uint8_t StatusByte(TPaperState state) {
    switch (state) {
        case TPaperState::Ready:
            return 0x00;
        case TPaperState::NearEnd:
            return 0x03;  // both near-end sensor bits
        case TPaperState::PaperOut:
            return 0x0C;  // both paper-end sensor bits
        case TPaperState::KOther:
            return 0x02;  // a sensor bit the host does not test
    }
    return 0x00;
}

const char* StateName(TPaperState state) {
    switch (state) {
        case TPaperState::Ready:
            return "ready";
        case TPaperState::NearEnd:
            return "nearend";
        case TPaperState::PaperOut:
            return "paperout";
        case TPaperState::KOther:
            return "other";
    }
    return "?";
}

std::string Trim(const std::string& line) {
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

std::optional<TCommand> ParseCommand(const std::string& line, std::string& error) {
    const std::vector<std::string> words = Words(line);
    if (words.empty()) {
        error = "empty command";
        return std::nullopt;
    }
    const std::string& verb = words[0];
    const std::string arg = words.size() > 1 ? words[1] : std::string();
    const size_t wanted =
        (verb == "hangup" || verb == "quit" || verb == "drop" || verb == "unplug" || verb == "plug")
            ? 1
            : 2;
    if (words.size() != wanted) {
        error = wanted == 1 ? verb + " takes no argument" : verb + " takes one argument";
        return std::nullopt;
    }
    TCommand command;
    if (verb == "state") {
        command.Kind = TCommand::TKind::KState;
        for (TPaperState state : {TPaperState::Ready, TPaperState::NearEnd, TPaperState::PaperOut,
                                  TPaperState::KOther}) {
            if (arg == StateName(state)) {
                command.State = state;
                return command;
            }
        }
        error = "state is one of ready, nearend, paperout, other";
        return std::nullopt;
    }
    if (verb == "silent" || verb == "pace" || verb == "garbage" || verb == "refuse" ||
        verb == "stall") {
        command.Kind = verb == "silent"   ? TCommand::TKind::KSilent
                       : verb == "pace"   ? TCommand::TKind::Pace
                       : verb == "refuse" ? TCommand::TKind::KRefuse
                       : verb == "stall"  ? TCommand::TKind::Stall
                                          : TCommand::TKind::Garbage;
        if (auto on = OnOff(arg)) {
            command.On = *on;
            return command;
        }
        if (verb == "garbage" && arg.size() == 4 && arg.starts_with("0x")) {
            if (auto byte = Number(arg.substr(2), 16)) {
                command.On = true;
                command.Garbage = static_cast<std::uint8_t>(*byte);
                return command;
            }
        }
        error =
            verb == "garbage" ? "garbage takes on, off or a byte 0xNN" : verb + " takes on or off";
        return std::nullopt;
    }
    if (verb == "replug") {
        command.Kind = TCommand::TKind::Replug;
        if (auto number = Number(arg); number && *number < 1000) {
            command.Number = *number;
            return command;
        }
        error = "replug takes the number N of /dev/usb/lpN";
        return std::nullopt;
    }
    if (verb == "delay" || verb == "paperout-after" || verb == "unplug-after" ||
        verb == "stall-after" || verb == "late" || verb == "powercycle" ||
        verb == "powercycle-after") {
        command.Kind = verb == "delay"              ? TCommand::TKind::KDelay
                       : verb == "unplug-after"     ? TCommand::TKind::UnplugAfter
                       : verb == "stall-after"      ? TCommand::TKind::StallAfter
                       : verb == "late"             ? TCommand::TKind::Late
                       : verb == "powercycle"       ? TCommand::TKind::PowerCycle
                       : verb == "powercycle-after" ? TCommand::TKind::PowerCycleAfter
                                                    : TCommand::TKind::PaperOutAfter;
        if (auto number = Number(arg)) {
            command.Number = *number;
            return command;
        }
        error = verb + " takes a number >= 0";
        return std::nullopt;
    }
    if (verb == "hangup") {
        command.Kind = TCommand::TKind::KHangup;
        return command;
    }
    if (verb == "drop") {
        command.Kind = TCommand::TKind::KDrop;
        return command;
    }
    if (verb == "unplug" || verb == "plug") {
        command.Kind = verb == "unplug" ? TCommand::TKind::KUnplug : TCommand::TKind::KPlug;
        return command;
    }
    if (verb == "quit") {
        command.Kind = TCommand::TKind::KQuit;
        return command;
    }
    error = "unknown command " + verb;
    return std::nullopt;
}

void RunCommandLine(const std::string& text, const std::function<void(const TCommand&)>& apply,
                    const std::function<void(const std::string&)>& announce) {
    const std::string line = Trim(text);
    if (line.empty()) {
        return;
    }
    std::string error;
    const auto command = ParseCommand(line, error);
    if (!command) {
        announce("ERR " + line + ": " + error);
        return;
    }
    try {
        apply(*command);
    } catch (const std::system_error& e) {
        announce("ERR " + line + ": " + e.what());
        return;
    }
    announce("OK " + line);
}

}  // namespace vprinter
