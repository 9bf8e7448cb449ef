/*
 * Checks a printer-test log in two passes: once with the event lines filtered out, against the
 * exact sequence a successful run writes, and once over the events alone, against their allowed
 * positions. The split is needed because events come from worker threads and may fall between
 * different step lines from run to run. Expected lines are built with the same text helpers the
 * model declares, so wording is not repeated here. A separate function encodes a job's text and
 * paper movement into the bytes to look for in the output.
 */
#include "TestLog.h"

#include <algorithm>
#include <regex>

#include "common/Buffers.h"
#include "device/EscPos.h"
#include "forms/model/TTestRun.h"
#include "forms/model/TestTexts.h"

namespace kestrane::forms::test {

namespace {

// The whole line must fit: "ue_getjob:3" is an event, "ue_getjob: 3" is not. The expression is
// static so that it is compiled once and not for each log line.
bool IsEventLine(const std::string& line) {
    static const std::regex Event("^ue_[a-z]+:-?[0-9]+$");
    return std::regex_match(line, Event);
}

// The empty check is needed because all_of is true for an empty range.
bool IsNumber(const std::string& line) {
    return !line.empty() &&
           std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

TLog LogLines(const std::string& text) {
    return SplitLines(text);
}

TLog StepLines(const TLog& log) {
    TLog steps;
    for (size_t i = 0; i < log.size(); ++i) {
        if (IsEventLine(log[i])) {
            // The line after a status change is dropped only if it is all digits. Otherwise it
            // stays and is judged as a step, so a missing status line cannot swallow a real step
            // line.
            if (log[i].rfind(StatusChangedEvent, 0) == 0 && i + 1 < log.size() &&
                IsNumber(log[i + 1]))
                ++i;
            continue;
        }
        steps.push_back(log[i]);
    }
    return steps;
}

// Two opening lines, a start and a commit line per job, then three closing lines: five jobs give 2
// + 10 + 3 = 15 lines.
TLog SuccessStepLines(const std::string& port) {
    TLog lines = {StartLine, InitLine(port, true)};
    for (int i = 0; i < TestJobCount; ++i) {
        lines.push_back(JobStartLine(port, true));
        lines.push_back(JobCommitLine(port, true));
    }
    lines.push_back(WaitLine);
    lines.push_back(RemoveLine(port, true));
    lines.push_back(EndLine);
    return lines;
}

// Gathers problems instead of stopping at the first, so one failed run shows everything that
// differs.
std::vector<std::string> CheckSuccessLog(const TLog& log, uint16_t port) {
    std::vector<std::string> problems;
    const std::string name = PortName(port);
    const std::string p = std::to_string(port);
    if (StepLines(log) != SuccessStepLines(name))
        problems.push_back("the step lines differ from a successful run's");

    // The start position is clamped to the log's size, which keeps the iterator within range; npos
    // means the line does not occur.
    const auto at = [&](const std::string& line, size_t from = 0) {
        const auto it =
            std::find(log.begin() + std::ptrdiff_t(std::min(from, log.size())), log.end(), line);
        return it == log.end() ? std::string::npos : size_t(it - log.begin());
    };
    const size_t start = at(StartLine);
    const size_t removal = at(RemoveLine(name, true));
    // Positions in log order, so commits[n - 1] is the commit line of job n.
    std::vector<size_t> commits;
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i] == JobCommitLine(name, true))
            commits.push_back(i);

    int fetched = 0, statusChanges = 0;
    int nextDone = 1;
    for (size_t i = 0; i < log.size(); ++i) {
        const std::string& line = log[i];
        if (!IsEventLine(line))
            continue;
        // If the start or removal line is missing there is no valid span, and each event is
        // reported.
        if (start == std::string::npos || i < start || removal == std::string::npos || i > removal)
            problems.push_back("event outside the run: " + line);
        if (line == "ue_getjob:" + p) {
            ++fetched;
        } else if (line.rfind("ue_donedeljob:", 0) == 0) {
            // The chain reports at most one problem per done event. For job 2 it wants the number
            // 2, two fetches so far, the second commit line above it, and the status change and
            // "0" directly below.
            const std::string expected = "ue_donedeljob:" + std::to_string(nextDone);
            if (line != expected)
                problems.push_back("expected " + expected + ", got " + line);
            else if (fetched < nextDone)
                problems.push_back(line + " before its job was fetched");
            else if (size_t(nextDone - 1) >= commits.size() || i < commits[size_t(nextDone - 1)])
                problems.push_back(line + " before its commit line");
            else if (i + 2 >= log.size() ||
                     log[i + 1] != std::string(StatusChangedEvent) + ":" + p || log[i + 2] != "0")
                problems.push_back(line + " not followed by the status change and \"0\"");
            // Advances after a wrong number too, so the next done event is compared with the
            // following job.
            ++nextDone;
        } else if (line == std::string(StatusChangedEvent) + ":" + p) {
            ++statusChanges;
            if (i + 1 >= log.size() || log[i + 1] != "0")
                problems.push_back("status change without the status line 0");
        } else {
            problems.push_back("unexpected event: " + line);
        }
    }
    if (fetched != TestJobCount)
        problems.push_back("jobs fetched: " + std::to_string(fetched));
    // nextDone names the job still awaited, so after five done events it is 6.
    if (nextDone != TestJobCount + 1)
        problems.push_back("jobs done: " + std::to_string(nextDone - 1));
    // The first answer during AddPrinter, then one after each job.
    if (statusChanges != TestJobCount + 1)
        problems.push_back("status changes: " + std::to_string(statusChanges));
    return problems;
}

// Jobs count from 1 while TestJobs is indexed from 0. An argument outside 1 to TestJobCount would
// read beyond the table.
std::string ExpectedJobBytes(int job, const std::string& text) {
    const TTestJob& j = TestJobs[job - 1];
    TFIFOBuffer buffer;
    for (const std::string& line : SplitLines(text)) {
        const std::string bytes = LineBytes(line);
        EncodeTextLn(buffer, reinterpret_cast<const uint8_t*>(bytes.data()), uint16_t(bytes.size()),
                     j.Mode, j.Red);
    }
    // A cutting job feeds before the page end so that the feed precedes the cut in the byte
    // stream; the others just feed.
    if (j.Cut) {
        EncodeFeed(buffer, FeedBeforeCut);
        EncodeNewPage(buffer);
    } else {
        EncodeFeed(buffer, FeedAfterJob);
    }
    // Built with an explicit size because the encoded commands may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(buffer.FData), buffer.FSize);
}

size_t FindBytes(const std::string& haystack, const std::string& needle, size_t from) {
    return haystack.find(needle, from);
}

}  // namespace kestrane::forms::test
