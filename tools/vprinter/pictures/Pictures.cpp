/*
 * Draws each ticket into a numbered picture and rebuilds one HTML page after it, with the tickets
 * on one side and the host log on the other. The constructor prepares the folder and a first page,
 * Add draws and records a ticket, and FinishPictures adds uncut paper and unprinted text at the
 * end. FEntries is the state they share: its order gives the numbers, and each LogAt places a mark
 * in the log. A drawing error is kept in its entry, while a page error is thrown and ends up on
 * stderr in the two free functions.
 */
#include "pictures/Pictures.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "decoder/Gb2312.h"
#include "decoder/Printer.h"
#include "pictures/LocalTime.h"
#include "pictures/TicketPicture.h"
#include "decoder/TranscriptFormat.h"

namespace vprinter {
namespace {

namespace fs = std::filesystem;

// Checks the shape of the bytes: the lead byte gives the length and each follower must look like
// 10xxxxxx. E4 B8 AD has a lead for three bytes and two good followers, so it passes.
bool ValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t len = c < 0x80             ? 1
                           : (c & 0xE0) == 0xC0 ? 2
                           : (c & 0xF0) == 0xE0 ? 3
                           : (c & 0xF8) == 0xF0 ? 4
                                                : 0;
        // Length 0 is a stray follower or a byte from F8 up. The size test keeps the loop below
        // inside the string when the last character is cut short.
        if (len == 0 || i + len > s.size()) {
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += len;
    }
    return true;
}

// A log line as UTF-8: kept if it is UTF-8 already, else read as GB18030 (a superset of
// GB2312), else with every byte past ASCII shown as U+FFFD.
std::string LogLineUtf8(const std::string& line) {
    if (ValidUtf8(line)) {
        return line;
    }
    if (std::optional<std::string> converted = Gb18030ToUtf8(line)) {
        return *converted;
    }
    std::string out;
    for (char c : line) {
        out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : "\xEF\xBF\xBD";
    }
    return out;
}

std::string WallClock() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const std::tm local = LocalTime(t);
    // Taken from the same instant as the fields above; 1234567 ms since the epoch leaves 567 for
    // the last three digits.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms));
    return text;
}

constexpr const char* Style = R"(
body { font-family: sans-serif; background: #d8d8d8; margin: 1em; }
main { display: flex; gap: 2em; align-items: flex-start; }
#tickets { flex: none; }
#log { flex: 1; position: sticky; top: 1em; max-height: 95vh; overflow: auto; background: #fff;
       padding: 0.5em 1em; font-family: monospace; }
.ticket { margin-bottom: 1.5em; }
.ticket img { display: block; filter: drop-shadow(1px 2px 3px #777); }
.log-line { margin: 0; white-space: pre-wrap; }
.cut-mark { margin: 0.3em 0; color: #b00; font-weight: bold; }
.missing { color: #b00; }
)";

}  // namespace

TPictures::TPictures(std::string dir, std::string hostLog) : FHostLog(std::move(hostLog)) {
    std::error_code error;
    // Absolute, so the paths announced and printed can be opened from anywhere.
    FDir = fs::absolute(dir, error).lexically_normal().string();
    // On error fs::absolute gives an empty path; the folder is then used as it was passed in.
    if (FDir.empty()) {
        FDir = dir;
    }
    fs::create_directories(FDir, error);
    // This test alone decides, whatever create_directories reported, so a folder that was there
    // before is fine.
    if (!fs::is_directory(FDir)) {
        throw std::runtime_error("cannot create the folder " + FDir);
    }
    // Fontconfig's first look-up is the slow part; take it before the first ticket waits on it.
    ResolvedTicketFont();
    // A folder that cannot be written to fails here, at the start, and not at the first cut.
    WritePage();
}

std::string TPictures::PagePath() const {
    return (fs::path(FDir) / "index.html").string();
}

std::uint64_t TPictures::HostLogSize() const {
    std::error_code error;
    // No log, or one the host has not created yet, counts as size 0, which puts the mark ahead of
    // the first line.
    const auto size = FHostLog.empty() ? 0 : fs::file_size(FHostLog, error);
    return error ? 0 : size;
}

std::string TPictures::Add(const TTicket& ticket) {
    TEntry entry;
    // Counts from 1. A ticket that could not be drawn gets an entry too, so it uses up its number
    // and later files keep their place.
    entry.Number = static_cast<int>(FEntries.size()) + 1;
    char name[32];
    std::snprintf(name, sizeof name, "ticket-%04d.%s", entry.Number, PictureExtension);
    entry.File = name;
    entry.Cut = ticket.Cut;
    entry.Lines = ticket.Lines.size();
    entry.Time = WallClock();
    // Read before the drawing starts, so lines the host adds while the picture is being made land
    // after the mark.
    entry.LogAt = HostLogSize();
    const std::string path = (fs::path(FDir) / name).string();
    try {
        DrawTicket(ticket, path);
    } catch (const std::exception& e) {
        entry.Error = e.what();
    }
    // Recorded before the page is written: if WritePage throws, the ticket still appears on the
    // next page that succeeds.
    FEntries.push_back(entry);
    WritePage();
    return entry.Error.empty() ? path : std::string();
}

// Reads the whole log again and builds the page from nothing, so it depends only on FEntries, the
// log and notPrinted. The notPrinted remark is not stored and is gone after the next call without
// it.
void TPictures::WritePage(const std::string& notPrinted) {
    std::string log;
    if (!FHostLog.empty()) {
        std::ifstream in(FHostLog, std::ios::binary);
        log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">\n"
         << "<title>kestrane-vprinter: " << FEntries.size() << " tickets</title>\n<style>" << Style
         << "</style></head>\n<body>\n<main>\n<section id=\"tickets\">\n"
         << "<h2>Tickets</h2>\n";
    if (FEntries.empty()) {
        page << "<p>Nothing printed yet.</p>\n";
    }
    for (const TEntry& e : FEntries) {
        page << "<div class=\"ticket\" id=\"ticket-" << e.Number << "\">\n<h3>Ticket " << e.Number
             << "</h3>\n<p>" << e.Lines << (e.Lines == 1 ? " line, " : " lines, ")
             << (e.Cut ? "cut at " + e.Time : "not cut (still in the printer at " + e.Time + ")")
             << "</p>\n";
        if (e.Error.empty()) {
            page << "<img src=\"" << e.File << "\" alt=\"ticket " << e.Number << "\">\n";
        } else {
            page << "<p class=\"missing\">no picture: " << MarkupEscape(e.Error) << "</p>\n";
        }
        page << "</div>\n";
    }
    if (!notPrinted.empty()) {
        page << "<p class=\"missing\">Received but never printed (no line feed came): "
             << MarkupEscape(notPrinted) << "</p>\n";
    }
    page << "</section>\n<section id=\"log\">\n<h2>Host log</h2>\n";
    if (FHostLog.empty()) {
        page << "<p>No host log was given (--host-log FILE).</p>\n";
    }

    // The log's lines with each ticket's mark where the file ended when it was cut; a line
    // still being written at that moment comes after the mark.
    size_t next = 0;
    size_t at = 0;
    // Writes the marks due at this offset; next only moves forward, so no ticket is marked twice.
    // Take a log of "a", LF, "bb", LF. A cut at size 2 is marked when at reaches 2, before bb. A
    // cut at size 3, inside bb, is not due at 2 and is marked after bb.
    auto marksUpTo = [&](std::uint64_t offset) {
        while (next < FEntries.size() && FEntries[next].LogAt <= offset) {
            const TEntry& e = FEntries[next++];
            page << "<p class=\"cut-mark\"><a href=\"#ticket-" << e.Number << "\">&#x2702; ticket "
                 << e.Number << (e.Cut ? " cut " : " left uncut ") << e.Time << "</a></p>\n";
        }
    };
    while (at < log.size()) {
        marksUpTo(at);
        size_t end = log.find('\n', at);
        // The end lies past the LF, or at the end of the log for a last line without one, so at
        // grows on each turn and the loop finishes.
        end = end == std::string::npos ? log.size() : end + 1;
        std::string line = log.substr(at, end - at);
        // Takes off LF and CR LF alike; an empty line stays as an empty paragraph.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        page << "<p class=\"log-line\">" << MarkupEscape(LogLineUtf8(line)) << "</p>\n";
        at = end;
    }
    // Writes the marks still left: cuts at or near the end of the log, and all of them when the
    // log is empty.
    marksUpTo(UINT64_MAX);
    page << "</section>\n</main>\n</body></html>\n";

    // Written beside and renamed, so a browser reloading the page never sees half of it.
    const fs::path target = PagePath();
    // In the same folder as the page, because a rename replaces a file in one step only within one
    // file system.
    const fs::path temp = fs::path(FDir) / ".index.html.new";
    {
        // The inner scope closes the stream before the rename, which Windows needs for a file
        // opened this way.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << page.str();
        if (!out) {
            throw std::runtime_error("cannot write " + temp.string());
        }
    }
    std::error_code error;
    fs::rename(temp, target, error);
    if (error) {
        throw std::runtime_error("cannot write " + target.string() + ": " + error.message());
    }
}

std::string MarkupEscape(const std::string& text) {
    std::string out;
    // Going byte by byte is enough for UTF-8: the bytes of longer characters are 0x80 or above and
    // never match one of these four.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void PictureOfCut(std::optional<TPictures>& pictures, const TPrinter& printer,
                  const TTicket& ticket, const TAnnounce& announce) {
    if (!pictures) {
        return;
    }
    try {
        const std::string path = pictures->Add(ticket);
        // An empty path means Add caught a drawing error and put it on the page, so there is no
        // file to announce.
        if (!path.empty()) {
            announce("PICTURE " + std::to_string(printer.Receipt().Tickets().size()) + " " + path);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrane-vprinter: %s\n", e.what());
    }
}

void FinishPictures(std::optional<TPictures>& pictures, const TPrinter& printer,
                    const TAnnounce& announce) {
    if (!pictures) {
        return;
    }
    const auto& tickets = printer.Receipt().Tickets();
    // Only a last ticket still uncut is drawn here; one that was cut is left to the call made at
    // its cut.
    if (!tickets.empty() && !tickets.back().Cut) {
        PictureOfCut(pictures, printer, tickets.back(), announce);
    }
    try {
        const TLine& pending = printer.PendingLine();
        // Written again even when nothing is pending, so the page takes in log lines added since
        // the last cut.
        pictures->WritePage(pending.Runs.empty() ? std::string() : FormatLine(pending));
        announce("PAGE " + pictures->PagePath());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrane-vprinter: %s\n", e.what());
    }
}

}  // namespace vprinter
