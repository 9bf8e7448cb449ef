/*
 * Builds the strings of the printer test from the constants in its header and breaks an edited
 * text into the lines a job prints. The functions keep no state.
 */
#include "forms/model/TestTexts.h"

namespace kestrane::forms {

namespace {

// For port COM3 and a successful call the line is the step's name, (COM3), the full-width colon
// and the success text.
std::string StepLine(std::string_view what, std::string_view port, bool ok) {
    std::string line(what);
    line += '(';
    line += port;
    line += ")：";
    line += ok ? Succeeded : Failed;
    return line;
}

}  // namespace

std::string TestText(std::string_view lineBreak) {
    std::string text;
    for (int i = 0; i < TestTextLineCount; ++i) {
        if (i > 0)
            text += lineBreak;
        text += TestTextLines[i];
    }
    return text;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.emplace_back(text.substr(start, i - start));
        // The LF of a CR LF pair is skipped here; otherwise it would end a second, empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break forms the final line. "a", CR LF, CR LF, "b" gives three lines,
    // the middle one empty; "a", LF gives one, because start then equals the size.
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

std::string PortName(uint16_t n) {
    return "COM" + std::to_string(n);
}

std::vector<std::string> PortNames() {
    std::vector<std::string> names;
    names.reserve(PortCount);
    for (uint16_t n = 1; n <= PortCount; ++n)
        names.push_back(PortName(n));
    return names;
}

std::string InitLine(std::string_view port, bool ok) {
    return StepLine("初始化打印机", port, ok);
}

std::string JobStartLine(std::string_view port, bool ok) {
    return StepLine("打印任务开始", port, ok);
}

std::string JobCommitLine(std::string_view port, bool ok) {
    return StepLine("打印任务提交", port, ok);
}

std::string RemoveLine(std::string_view port, bool ok) {
    return StepLine("删除打印机", port, ok);
}

std::string EventLine(std::string_view name, int32_t value) {
    std::string line(name);
    line += ':';
    line += std::to_string(value);
    return line;
}

std::string StatusLine(uint16_t status) {
    return std::to_string(unsigned{status});
}

}  // namespace kestrane::forms
