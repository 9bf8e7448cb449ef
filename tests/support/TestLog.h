// Judges a whole log of the printer test as the dialog or kestrane-test wrote it: the step
// lines exactly and in order, and the workers' event lines where they may fall. Also the bytes
// each test job must put on the line, from the encoder. Shared by the Wine dialog test and the
// terminal test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrane::forms::test {

using TLog = std::vector<std::string>;

// Lines of a text (CR LF or LF ends a line).
TLog LogLines(const std::string& text);

// Event lines (name ":" number) and the status line after each status change, left out.
TLog StepLines(const TLog& log);

// The step lines of a run that succeeded throughout, on the port's name.
TLog SuccessStepLines(const std::string& port);

// Problems with a log of a successful run on printer number port (empty: none): the step
// lines; each of the five jobs fetched, reported done in order after its commit line, each
// followed by a status change of the printer with its status line "0"; no job given back;
// every event between the start line and the removal line.
std::vector<std::string> CheckSuccessLog(const TLog& log, uint16_t port);

// The bytes job 1..5 of the test puts on the line for the given text (UTF-8, lines by
// CR LF or LF), from the encoder.
std::string ExpectedJobBytes(int job, const std::string& text);

// Where needle occurs in haystack at or after from; npos if not.
size_t FindBytes(const std::string& haystack, const std::string& needle, size_t from = 0);

}  // namespace kestrane::forms::test
