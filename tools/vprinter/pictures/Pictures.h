// The pictures of one printer session: every ticket as DIR/ticket-0001.png, ticket-0002.png
// (.svg on Windows) ... in the order they came off the printer, and DIR/index.html that lists them
// with the host's event log beside them.
//
// The host log is a text file that the host appends lines to (UTF-8, or GB2312/GB18030 as a
// Chinese Windows program writes it). The printer never writes it; it notes the file's size
// at each cut, and the page shows the log with a mark for each ticket at the point the file
// had reached when that ticket was cut. Nothing has to reach the printer's control channel,
// so a host that logs works the same with or without a printer running.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "decoder/Receipt.h"

namespace vprinter {

class TPictures {
  public:
    // Creates dir if needed and writes an empty page; throws std::runtime_error.
    TPictures(std::string dir, std::string hostLog);

    // Draws the next ticket and writes the page again; returns the picture's path. A ticket
    // that cannot be drawn is listed with the reason, and the next one goes on.
    std::string Add(const TTicket& ticket);
    // The page as it stands; notPrinted is text received without the LF that prints it.
    void WritePage(const std::string& notPrinted = {});

    std::string PagePath() const;

  private:
    struct TEntry {
        int Number = 0;
        std::string File;   // relative to the page
        std::string Error;  // why there is no picture
        bool Cut = true;
        size_t Lines = 0;
        std::string Time;         // wall clock at the cut
        std::uint64_t LogAt = 0;  // size of the host log at the cut
    };

    std::uint64_t HostLogSize() const;

    std::string FDir;
    std::string FHostLog;
    std::vector<TEntry> FEntries;
};

// Text for HTML and SVG: &, <, > and " as entities.
std::string MarkupEscape(const std::string& text);

class TPrinter;
using TAnnounce = std::function<void(const std::string& line)>;

// What a session does with its pictures (none when pictures is empty). At each cut: the ticket
// drawn and announced as "PICTURE n PATH". At the end: the paper printed since the last cut,
// which is still a ticket nobody has torn off yet, and the page ("PAGE PATH"). Pictures are a
// view of the paper: a failure to draw one never stops the printer, its reason goes to stderr.
void PictureOfCut(std::optional<TPictures>& pictures, const TPrinter& printer,
                  const TTicket& ticket, const TAnnounce& announce);
void FinishPictures(std::optional<TPictures>& pictures, const TPrinter& printer,
                    const TAnnounce& announce);

}  // namespace vprinter
