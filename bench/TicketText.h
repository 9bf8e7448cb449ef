// Kitchen-ticket text as hosts send it: 40-byte lines of GB2312 mixed with ASCII (table,
// dishes, remarks, totals), the shape every benchmark composes its jobs from.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrane::bench {

inline constexpr std::string_view TicketLines[] = {
    "\xD7\xC0\xBA\xC5 12  \xB7\xFE\xCE\xF1\xD4\xB1 \xCD\xF5\xB7\xBC              \xC8\xCB\xCA\xFD "
    "4",
    "1 x \xB9\xAC\xB1\xA3\xBC\xA6\xB6\xA1 (\xCE\xA2\xC0\xB1)                38.00",
    "2 x \xC2\xE9\xC6\xC5\xB6\xB9\xB8\xAF                       24.00",
    "1 x \xCB\xE1\xC0\xB1\xCC\xC0 \xB4\xF3\xB7\xDD                    18.00",
    "3 x \xC3\xD7\xB7\xB9                            6.00",
    "\xB1\xB8\xD7\xA2: \xB2\xBB\xD2\xAA\xCF\xE3\xB2\xCB, \xC9\xD9\xD1\xCE              no MSG",
    "\xCF\xC2\xB5\xA5 19:42  \xB5\xA5\xBA\xC5 A1037              \xCD\xE2\xB4\xF8",
    "\xBA\xCF\xBC\xC6 (4 items)                     86.00",
};
inline constexpr size_t TicketLineCount = sizeof TicketLines / sizeof TicketLines[0];

}  // namespace kestrane::bench
