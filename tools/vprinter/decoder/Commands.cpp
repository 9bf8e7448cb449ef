/*
 * Turns one line of script text into a TCommand and runs it. RunCommandLine trims the line and
 * hands it to ParseCommand, which splits it into words, looks the verb up in the Verbs table and
 * lets TakeArgument fill the command field that fits the verb's argument kind. A refused argument
 * is explained by Expected, which switches over the same kinds, so the two must change together.
 * Nothing here keeps state between calls; the effect of a command lies in the caller's apply.
 */
#include "decoder/Commands.h"

#include <charconv>
#include <sstream>
#include <system_error>
#include <vector>

namespace vprinter {
namespace {

// Runs of whitespace count as one separator, so no word is ever empty and a blank line gives an
// empty list.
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

// The whole word must be digits of the base: "12ms" stops before the end, an empty word has no
// digits and a value too big for long sets ec, so all three give nullopt.
std::optional<long> Number(const std::string& word, int base = 10) {
    long value = 0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value, base);
    if (ec != std::errc{} || ptr != end || value < 0) {
        return std::nullopt;
    }
    return value;
}

// StateName supplies the words for these, so a state missing here could be neither parsed nor
// listed in the error text.
constexpr TPaperState PaperStates[] = {TPaperState::Ready, TPaperState::NearEnd,
                                       TPaperState::PaperOut, TPaperState::Other};

// Reads arg into command as the verb's argument kind says; false when it is none of that kind.
bool TakeArgument(TArgument kind, const std::string& arg, TCommand& command) {
    switch (kind) {
        case TArgument::None:
            return true;
        case TArgument::PaperState:
            for (TPaperState state : PaperStates) {
                if (arg == StateName(state)) {
                    command.State = state;
                    return true;
                }
            }
            return false;
        case TArgument::OnOff:
        case TArgument::OnOffOrByte:
            if (auto on = OnOff(arg)) {
                command.On = *on;
                return true;
            }
            // Four characters leave exactly two after "0x", so the value is at most 0xFF and the
            // cast below loses nothing: "0x41" gives 65, while "0x5" is refused.
            if (kind == TArgument::OnOffOrByte && arg.size() == 4 && arg.starts_with("0x")) {
                if (auto byte = Number(arg.substr(2), 16)) {
                    command.On = true;
                    command.Garbage = static_cast<std::uint8_t>(*byte);
                    return true;
                }
            }
            return false;
        case TArgument::Count:
            if (auto number = Number(arg)) {
                command.Number = *number;
                return true;
            }
            return false;
        case TArgument::LpNumber:
            // 999 is the highest number accepted.
            if (auto number = Number(arg); number && *number < 1000) {
                command.Number = *number;
                return true;
            }
            return false;
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return false;
}

// The reason a verb's argument was refused.
std::string Expected(const TVerb& verb) {
    // A std::string, because + cannot join the char pointer in the table to a literal.
    const std::string name = verb.Name;
    switch (verb.Argument) {
        case TArgument::PaperState: {
            std::string names;
            for (TPaperState state : PaperStates) {
                // The separator goes before each name but the first, giving "ready, nearend,
                // paperout, other".
                names += (names.empty() ? "" : ", ") + std::string(StateName(state));
            }
            return name + " is one of " + names;
        }
        case TArgument::OnOff:
            return name + " takes on or off";
        case TArgument::OnOffOrByte:
            return name + " takes on, off or a byte 0xNN";
        case TArgument::Count:
            return name + " takes a number >= 0";
        case TArgument::LpNumber:
            return name + " takes the number N of /dev/usb/lpN";
        case TArgument::None:
            break;
    }
    return name + " takes no argument";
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
        case TPaperState::Other:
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
        case TPaperState::Other:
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
    // Both positions are inclusive, hence the + 1: in " quit\n" first is 1 and last is 4, which
    // makes four characters.
    return line.substr(first, last - first + 1);
}

// The match is exact and case-sensitive. The pointer leads into the constant Verbs table, so it
// stays valid and is not to be freed.
const TVerb* FindVerb(const std::string& name) {
    for (const TVerb& verb : Verbs) {
        if (name == verb.Name) {
            return &verb;
        }
    }
    return nullptr;
}

std::optional<TCommand> ParseCommand(const std::string& line, std::string& error) {
    const std::vector<std::string> words = Words(line);
    if (words.empty()) {
        error = "empty command";
        return std::nullopt;
    }
    const std::string& name = words[0];
    const TVerb* verb = FindVerb(name);
    // A word that is no verb is taken for one with an argument until it has one.
    const size_t wanted = verb && verb->Argument == TArgument::None ? 1 : 2;
    // The verb itself is counted: "delay 250" has the two words wanted, "delay" and "delay 2 50"
    // do not.
    if (words.size() != wanted) {
        error = wanted == 1 ? name + " takes no argument" : name + " takes one argument";
        return std::nullopt;
    }
    if (!verb) {
        error = "unknown command " + name;
        return std::nullopt;
    }
    TCommand command;
    command.Kind = verb->Kind;
    // The None test must come first: such a verb passed the count with one word, so words[1] does
    // not exist.
    if (verb->Argument == TArgument::None || TakeArgument(verb->Argument, words[1], command)) {
        return command;
    }
    error = Expected(*verb);
    return std::nullopt;
}

void RunCommandLine(const std::string& text, const std::function<void(const TCommand&)>& apply,
                    const std::function<void(const std::string&)>& announce) {
    // Both replies echo this trimmed text, with the spacing between words as it was typed.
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
    // Only std::system_error becomes an ERR reply; another exception leaves this function with
    // nothing announced. The OK stands outside the try, so an error thrown by announce is not
    // taken for a failed command.
    try {
        apply(*command);
    } catch (const std::system_error& e) {
        announce("ERR " + line + ": " + e.what());
        return;
    }
    announce("OK " + line);
}

}  // namespace vprinter
