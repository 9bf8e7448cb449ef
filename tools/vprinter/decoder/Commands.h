// The script language of the virtual printer: one command per line, the same words on stdin,
// on the control FIFO and (with "--" in front) on the command line.
//
//   state ready|nearend|paperout|other   what ESC v answers: 0x00, 0x03, 0x0C, 0x02
//   silent on|off          ESC v gets no answer at all
//   delay MS               answer ESC v MS milliseconds after it was printed
//   late MS                answer the next ESC v MS milliseconds later still (once; answers
//                          keep their order, so those behind it wait too)
//   garbage on|off|0xNN    answer ESC v with a byte no state has: 0x40 for "on", or the byte given
//   paperout-after N       the state turns to paperout once N more bytes have been received
//   pace on|off            take bytes at 960 per second (9600 baud, 8N1)
//   hangup                 drop the line and open a new pseudo-terminal (on TCP: as drop)
//   drop                   on TCP: close the connection; the next one is taken
//   refuse on|off          on TCP: refuse new connections (nobody listens) / listen again
//   unplug                 drop the line and stay away: the link points at nothing until plug
//   unplug-after N         unplug once N more bytes have been received
//   plug                   a new pseudo-terminal after unplug; cancels a pending unplug-after
//   replug N               on USB: unplug (if plugged) and plug in again as /dev/usb/lpN
//   stall on|off           stop (or go on) taking bytes off the line: the writer's side fills up
//   stall-after N          stall once N more bytes have been received
//   powercycle MS          lose power for MS ms: what arrives meanwhile is lost, unanswered
//                          requests with it, the line buffer too; then it starts afresh
//   powercycle-after N     the same for PowerCycleMs once N more bytes have been received
//   quit
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vprinter {

enum class TPaperState { Ready, NearEnd, PaperOut, Other };

std::uint8_t StatusByte(TPaperState state);
const char* StateName(TPaperState state);

// The answer "garbage on" sends: bits 0 and 2 are clear, so it reads as no paper condition,
// and it is none of the state bytes.
inline constexpr std::uint8_t DefaultGarbage = 0x40;

// How long powercycle-after leaves the printer dark: about what a TM-U300A takes from power
// off to ready again.
inline constexpr long PowerCycleMs = 3000;

struct TCommand {
    enum class TKind {
        State,
        Silent,
        Delay,
        Garbage,
        PaperOutAfter,
        Pace,
        Hangup,
        Quit,
        Drop,
        Refuse,
        Unplug,
        UnplugAfter,
        Plug,
        Stall,
        StallAfter,
        Replug,
        Late,
        PowerCycle,
        PowerCycleAfter
    };
    TKind Kind{};
    TPaperState State{};  // State
    bool On = false;      // Silent, Garbage, Pace, Refuse, Stall
    long Number = 0;      // Delay, Late, PowerCycle (ms), ...After (bytes), Replug (lpN)
    std::uint8_t Garbage = DefaultGarbage;  // Garbage
};

// What a verb takes after it.
enum class TArgument {
    None,
    PaperState,   // ready|nearend|paperout|other
    OnOff,        // on|off
    OnOffOrByte,  // on|off|0xNN
    Count,        // a number >= 0: milliseconds or bytes
    LpNumber      // N of /dev/usb/lpN, below 1000
};

// One verb of the language: its word, what it takes, the command it makes, and whether it
// may also be given at start as an option ("--delay 250"); the others act on a running line.
struct TVerb {
    const char* Name;
    TArgument Argument;
    TCommand::TKind Kind;
    bool AtStart;
};

// Every verb, in the order of the list above.
inline constexpr TVerb Verbs[] = {
    {"state", TArgument::PaperState, TCommand::TKind::State, true},
    {"silent", TArgument::OnOff, TCommand::TKind::Silent, true},
    {"delay", TArgument::Count, TCommand::TKind::Delay, true},
    {"late", TArgument::Count, TCommand::TKind::Late, true},
    {"garbage", TArgument::OnOffOrByte, TCommand::TKind::Garbage, true},
    {"paperout-after", TArgument::Count, TCommand::TKind::PaperOutAfter, true},
    {"pace", TArgument::OnOff, TCommand::TKind::Pace, true},
    {"hangup", TArgument::None, TCommand::TKind::Hangup, false},
    {"drop", TArgument::None, TCommand::TKind::Drop, false},
    {"refuse", TArgument::OnOff, TCommand::TKind::Refuse, true},
    {"unplug", TArgument::None, TCommand::TKind::Unplug, false},
    {"unplug-after", TArgument::Count, TCommand::TKind::UnplugAfter, true},
    {"plug", TArgument::None, TCommand::TKind::Plug, false},
    {"replug", TArgument::LpNumber, TCommand::TKind::Replug, false},
    {"stall", TArgument::OnOff, TCommand::TKind::Stall, true},
    {"stall-after", TArgument::Count, TCommand::TKind::StallAfter, true},
    {"powercycle", TArgument::Count, TCommand::TKind::PowerCycle, false},
    {"powercycle-after", TArgument::Count, TCommand::TKind::PowerCycleAfter, true},
    {"quit", TArgument::None, TCommand::TKind::Quit, false},
};

// The verb named name; nullptr for none.
const TVerb* FindVerb(const std::string& name);

// Parses one line (surrounding blanks ignored); nullopt with a reason in error when it is no
// command.
std::optional<TCommand> ParseCommand(const std::string& line, std::string& error);

// The line without surrounding blanks, as commands are echoed in "OK <command>".
std::string Trim(const std::string& line);

// One command line as every session runs it: a blank line says nothing, one that is no
// command gets "ERR <line>: <why>", the rest goes to apply (a std::system_error from it is
// "ERR <line>: <what>") and gets "OK <line>".
void RunCommandLine(const std::string& text, const std::function<void(const TCommand&)>& apply,
                    const std::function<void(const std::string&)>& announce);

}  // namespace vprinter
