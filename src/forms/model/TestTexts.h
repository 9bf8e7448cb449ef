// The texts of the printer test, shared by every view of it (Windows dialog, GTK dialog,
// terminal): the sample text, the port names and the log lines. All UTF-8; the colon of the
// four step formats is the full-width one, the one of event lines ASCII.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestrane.h"

namespace kestrane::forms {

// The sample text, seven lines, the fourth empty.
inline constexpr const char* TestTextLines[] = {
    "******** 开始测试 ********", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz", "",
    "Velmora餐饮管理系统 V7.0",   "厨房打印机驱动程序测试！",   "******** 测试完毕 ********",
};
inline constexpr int TestTextLineCount = 7;

// The sample as one text, lines joined by lineBreak (no break after the last).
std::string TestText(std::string_view lineBreak);

// Lines of a text box's text, counted as a text editor's line list counts them: CR LF, LF or
// CR end a line, a break at the very end opens no further line, and an empty text has none.
std::vector<std::string> SplitLines(std::string_view text);

inline constexpr uint16_t PortCount = 255;
// "COM1" .. "COM255".
std::string PortName(uint16_t n);
std::vector<std::string> PortNames();

inline constexpr char StartLine[] = "******** 开始测试 ********";
inline constexpr char WaitLine[] = "正在等待 15 秒...";
inline constexpr char EndLine[] = "******** 打印机测试完毕 ********";
inline constexpr char Succeeded[] = "成功！";
inline constexpr char Failed[] = "失败！";

// The four step lines: port name and the call's outcome (non-zero result: success).
std::string InitLine(std::string_view port, bool ok);
std::string JobStartLine(std::string_view port, bool ok);
std::string JobCommitLine(std::string_view port, bool ok);
std::string RemoveLine(std::string_view port, bool ok);

// An event line: name ":" value as a signed decimal number.
std::string EventLine(std::string_view name, int32_t value);
// The line after a status change event: the status code as an unsigned decimal number.
std::string StatusLine(uint16_t status);

inline constexpr char StatusChangedEvent[] = KESTRANE_EVENT_STATUSCHANGED;
// The done event of the test's jobs (job type 1).
inline constexpr char TestJobDoneEvent[] = KESTRANE_EVENT_DONEDELJOB;

}  // namespace kestrane::forms
