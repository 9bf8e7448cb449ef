// What the virtual printer put on paper, independent of how it is shown (the transcript's
// text, TicketPicture's PNG): tickets separated by cuts, each a list of printed lines, each line a
// list of runs that share one colour and one character height.
#pragma once

#include <string>
#include <vector>

namespace vprinter {

enum class TColour { Black, Red };

struct TRun {
    std::string Text;  // UTF-8
    TColour Colour = TColour::Black;
    bool DoubleHeight = false;

    bool operator==(const TRun&) const = default;
};

struct TLine {
    std::vector<TRun> Runs;

    bool operator==(const TLine&) const = default;
    std::string Text() const;  // the runs' text without attributes
};

struct TTicket {
    std::vector<TLine> Lines;
    bool Cut = false;  // false only for the last ticket, still on the printer

    bool operator==(const TTicket&) const = default;
};

// Appends characters to a line, joining neighbours with the same attributes into one run.
void AppendToLine(TLine& line, const std::string& utf8, TColour colour, bool doubleHeight);

}  // namespace vprinter
