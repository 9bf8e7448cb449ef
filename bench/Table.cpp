#include "Table.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace kestrane::bench {

std::string Format(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

void TTable::Print() const {
    // Markdown, so that a run can be pasted into the README as it is. Widths count bytes,
    // which lines up as long as the cells are ASCII (µ is written "us").
    size_t w[4] = {7, 6, 6, 7};
    for (const TRow& r : FRows) {
        w[0] = std::max(w[0], r.Measure.size());
        w[1] = std::max(w[1], r.Figure.size());
        w[2] = std::max(w[2], r.Target.size());
        w[3] = std::max(w[3], r.Verdict.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d) {
        std::printf("| %-*s | %*s | %-*s | %-*s |\n", int(w[0]), a.c_str(), int(w[1]), b.c_str(),
                    int(w[2]), c.c_str(), int(w[3]), d.c_str());
    };
    line("measure", "figure", "target", "verdict");
    std::printf("|%s|%s:|%s|%s|\n", std::string(w[0] + 2, '-').c_str(),
                std::string(w[1] + 1, '-').c_str(), std::string(w[2] + 2, '-').c_str(),
                std::string(w[3] + 2, '-').c_str());
    for (const TRow& r : FRows)
        line(r.Measure, r.Figure, r.Target, r.Verdict);
    std::fflush(stdout);
}

}  // namespace kestrane::bench
