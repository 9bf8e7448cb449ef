// Measurements on the real library as a host loads it (dlopen), printing to virtual printers:
// owner-thread hold per job, line utilisation at 9600 baud, idle cost of 255 printers,
// AddPrinter time and memory with a full queue.
#pragma once

#include <string>

#include "Table.h"

namespace kestrane::bench {

void RunHoldBenchmark(TTable& table, int jobs);
void RunLineBenchmark(TTable& table, int tickets);
// Starts the idle host processes (this program again, see IdleHostMain) and reports them.
void RunIdleBenchmark(TTable& table, const char* self, int printers, int seconds, int queued);
// The host process of the idle measurement: adds printers 1..printers, serves the library for
// seconds, then queues jobs and reports its memory; writes its figures to stdout.
int IdleHostMain(int printers, int seconds, int queued);
// The waits a host sees (HostTimings.cpp): AddPrinter on a silent printer, an idle printer's
// start, a silent printer's job moving to its backup. Minutes: the library's own time-outs.
void RunHostTimings(TTable& table, int idleSamples);
// Which answer confirms a ticket, and the waits around it (AnswerTimings.cpp): late answers,
// a power cycle, a long network ticket, printers that stop reading or fall silent, AddPrinter
// on a busy line, ESC v in a ticket's text. Only the case named, or all of them (minutes).
void RunAnswerTimings(TTable& table, const std::string& only);

}  // namespace kestrane::bench
