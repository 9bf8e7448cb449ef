// What the virtual printer put on paper, independent of how it is shown (the transcript's
// text, TicketPicture's PNG): tickets separated by cuts, each a list of printed lines, each line a
// list of runs that share one colour and one character height.
#pragma once

#include <string>
#include <vector>

namespace vprinter {

enum class Colour { kBlack, kRed };

struct Run {
    std::string text;  // UTF-8
    Colour colour = Colour::kBlack;
    bool doubleHeight = false;

    bool operator==(const Run&) const = default;
};

struct Line {
    std::vector<Run> runs;

    bool operator==(const Line&) const = default;
    std::string Text() const;  // the runs' text without attributes
};

struct Ticket {
    std::vector<Line> lines;
    bool cut = false;  // false only for the last ticket, still on the printer

    bool operator==(const Ticket&) const = default;
};

// Appends characters to a line, joining neighbours with the same attributes into one run.
void AppendToLine(Line& line, const std::string& utf8, Colour colour, bool doubleHeight);

}  // namespace vprinter
