// What a ticket's confirmation rests on, measured end to end on the real library and virtual
// printers: which answer confirms a ticket (a late answer to an earlier request, one to an
// ESC v inside the ticket's text, the printer losing the rest of a ticket in a power cycle),
// how often a long network ticket is printed, how soon the tickets of a printer that stops
// reading or falls silent reach the backup, and how long AddPrinter blocks on a line still
// busy with an earlier connection's bytes. Each case reports what happened; none fails.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Host.h"
#include "HostBench.h"
#include "Rig.h"
#include "SerialClient.h"

namespace kestrane::bench {

namespace {

using TClock = std::chrono::steady_clock;
using e2e::THost;
using e2e::TRig;
using namespace std::chrono_literals;

constexpr uint16_t TicketType = 2;  // "ue_donetckjob"

double Seconds(TClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string LineOf(int32_t id, int i) {
    // About 52 bytes on the line with the encoder's colour and height bytes.
    return "T" + std::to_string(id) + " line " + std::to_string(i) + " " + std::string(28, 'x');
}

// A ticket of lines text lines; note, when given, is the text of line noteAt.
bool Ticket(THost& host, uint16_t printer, uint16_t backup, int32_t id, int lines,
            const std::string& note = {}, int noteAt = -1) {
    if (host.Begin(printer, backup, id, TicketType, 0) != -1)
        return false;
    for (int i = 0; i < lines; ++i)
        host.Line(i == noteAt ? note : LineOf(id, i), uint16_t(i == 0));
    host.Feed(2);
    host.Cut();
    return host.Commit() == -1;
}

// Whole copies of ticket id in a transcript (its last line on paper), and its lines printed.
struct TPaper {
    int Copies = 0;  // whole
    int Starts = 0;  // begun, whole or not
    int Lines = 0;
};
TPaper OnPaper(const std::vector<std::string>& transcript, int32_t id, int lines) {
    TPaper paper;
    const std::string first = LineOf(id, 0);
    const std::string last = LineOf(id, lines - 1);
    const std::string prefix = "T" + std::to_string(id) + " line ";
    for (const std::string& raw : transcript) {
        std::string line = raw;
        for (const char* mark : {"[red]", "[black]", "[2h]", "[1h]"})
            for (size_t at = line.find(mark); at != std::string::npos; at = line.find(mark))
                line.erase(at, std::string(mark).size());
        if (line.starts_with(prefix))
            ++paper.Lines;
        if (line == last)
            ++paper.Copies;
        if (line == first)
            ++paper.Starts;
    }
    return paper;
}

// The first of the events (name, value) to come, and when; empty name on time-out.
struct TOutcome {
    std::string Event;
    double At = 0;
};
using TWanted = std::vector<std::pair<std::string, int32_t>>;
TOutcome First(THost& host, const TWanted& wanted, int ms, TClock::time_point from) {
    TOutcome outcome;
    std::vector<size_t> seen;
    for (const auto& [name, value] : wanted)
        seen.push_back(host.Count(name, value));
    host.PumpUntil(
        [&] {
            for (size_t i = 0; i < wanted.size(); ++i)
                if (host.Count(wanted[i].first, wanted[i].second) > seen[i]) {
                    outcome.Event = wanted[i].first;
                    return true;
                }
            return false;
        },
        ms);
    outcome.At = Seconds(TClock::now() - from);
    return outcome;
}

struct TCase {
    const char* Name;
    std::function<void(TTable&)> Run;
};

// An answer 31 s late to every request, and the paper runs out under the ticket.
void LateAnswer(TTable& table) {
    TRig rig;
    THost host;
    if (!rig.Start(1) || !host.Load() || host.Add(1) != -1) {
        table.Add({"late answer", "set-up failed", "", "MISSED"});
        return;
    }
    host.Pump(3000);
    rig.Command(1, "delay 31000");
    host.Pump(1000);
    rig.Command(1, "paperout-after 5");
    const auto t0 = TClock::now();
    Ticket(host, 1, 0, 11, 10);
    const TOutcome first = First(host, {{"ue_donetckjob", 11}, {"ue_canceljob", 1}}, 120000, t0);
    std::string figure;
    if (first.Event == "ue_donetckjob") {
        figure = Format("reported done after %.1f s, its own answer paper out", first.At);
    } else {
        rig.Command(1, "delay 0");
        rig.Command(1, "state ready");
        const TOutcome later = First(host, {{"ue_donetckjob", 11}}, 180000, t0);
        const TPaper paper = OnPaper(rig.Transcript(1), 11, 10);
        figure = first.Event.empty() ? std::string("no event in 120 s")
                                     : Format("given back (%.1f s)", first.At);
        figure += later.Event.empty()
                      ? std::string(", not printed after the printer recovered")
                      : Format("; done %.1f s after commit, once ready again, %d whole copies",
                               later.At, paper.Copies);
    }
    table.Add({"late answer (31 s), paper out on the ticket", figure,
               "not done; printed whole later", ""});
    host.Unload();
}

// The printer loses power after 800 bytes of a 100-line ticket on a paced serial line.
void PowerCycle(TTable& table) {
    TRig rig;
    THost host;
    if (!rig.Start(1, {"pace on"}) || !rig.Start(2) || !host.Load() || host.Add(1) != -1 ||
        host.Add(2) != -1) {
        table.Add({"power cycle", "set-up failed", "", "MISSED"});
        return;
    }
    host.Pump(1000);
    rig.Command(1, "powercycle-after 800");
    const auto t0 = TClock::now();
    Ticket(host, 1, 2, 12, 100);
    const TOutcome done = First(host, {{"ue_donetckjob", 12}}, 180000, t0);
    const TPaper one = OnPaper(rig.Transcript(1), 12, 100);
    const TPaper two = OnPaper(rig.Transcript(2), 12, 100);
    std::string figure;
    if (done.Event.empty())
        figure = "not done in 180 s";
    else
        figure = Format(
            "done after %.1f s; whole copies: %d on the printer, %d on the backup; "
            "lines on the printer %d",
            done.At, one.Copies, two.Copies, one.Lines);
    table.Add({"power cycle mid-ticket (100 lines)", figure, "printed whole (backup or again)",
               Verdict(!done.Event.empty() && one.Copies + two.Copies >= 1)});
    host.Unload();
}

// 800 lines (about 48 KB) on a paced network printer: about 50 s of printing.
void LongNetworkTicket(TTable& table) {
    TRig rig;
    THost host;
    if (!rig.StartNetwork(1, {"pace on"}) || !rig.Start(2) || !host.Load() || host.Add(1) != -1 ||
        host.Add(2) != -1) {
        table.Add({"long network ticket", "set-up failed", "", "MISSED"});
        return;
    }
    host.Pump(1000);
    const auto t0 = TClock::now();
    Ticket(host, 1, 2, 13, 800);
    const TOutcome done = First(host, {{"ue_donetckjob", 13}}, 240000, t0);
    host.Pump(2000);
    const TPaper one = OnPaper(rig.Transcript(1), 13, 800);
    const TPaper two = OnPaper(rig.Transcript(2), 13, 800);
    table.Add({"48 KB network ticket, about 50 s to print",
               done.Event.empty()
                   ? std::string("not done in 240 s")
                   : Format("done after %.1f s; printed %d times, %d whole (%d + %d on the "
                            "printer, %d + %d on the backup), %d give-backs",
                            done.At, one.Starts + two.Starts, one.Copies + two.Copies, one.Copies,
                            one.Starts - one.Copies, two.Copies, two.Starts - two.Copies,
                            int(host.Count("ue_canceljob", 1))),
               "printed once", Verdict(one.Starts + two.Starts == 1)});
    host.Unload();
}

// The printer stops reading (network) or falls silent (serial) while idle; a ticket with a
// backup comes after lead, with lines lines. The time from the fault to the ticket done on
// the backup.
void ToTheBackup(TTable& table, const std::string& what, bool network, int leadMs, int lines) {
    TRig rig;
    THost host;
    const bool started = network ? rig.StartNetwork(1) : rig.Start(1);
    if (!started || !rig.Start(2) || !host.Load() || host.Add(1) != -1 || host.Add(2) != -1) {
        table.Add({what, "set-up failed", "", "MISSED"});
        return;
    }
    host.Pump(3000);
    const auto t0 = TClock::now();
    rig.Command(1, network ? "stall on" : "silent on");
    host.Pump(leadMs);
    const auto committed = TClock::now();
    Ticket(host, 1, 2, 14, lines);
    const TOutcome done = First(host, {{"ue_donetckjob", 14}}, 180000, t0);
    const TPaper two = OnPaper(rig.Transcript(2), 14, lines);
    table.Add({what,
               done.Event.empty() ? std::string("not done in 180 s")
                                  : Format("%.1f s after the fault (%.1f s after commit), %s",
                                           done.At, done.At - Seconds(committed - t0),
                                           two.Copies > 0 ? "on the backup" : "on the printer"),
               "< 12 s", Verdict(!done.Event.empty() && done.At < 12.0)});
    host.Unload();
}

// AddPrinter while the printer still works off an earlier connection's bytes.
void Trickle(TTable& table, bool network) {
    TRig rig;
    const bool started = network ? rig.StartNetwork(1, {"pace on"}) : rig.Start(1, {"pace on"});
    const char* path = std::getenv("VASTREL_COM1");
    if (!started || path == nullptr) {
        table.Add({"AddPrinter on a trickling line", "set-up failed", "", "MISSED"});
        return;
    }
    {
        // An earlier user of the port sent its tickets and went: on a network line 48 KB,
        // which the printer works off before it takes the next caller; a pty holds only some
        // 20 KB ahead.
        test::TSerialClient earlier(path);
        std::string bytes;
        for (int i = 0; i < (network ? 800 : 320); ++i)
            bytes += LineOf(99, i) + std::string(20, 'y') + "\n";
        earlier.Write(bytes);
        std::this_thread::sleep_for(200ms);
    }
    THost host;
    if (!host.Load()) {
        table.Add({"AddPrinter on a trickling line", "library did not load", "", "MISSED"});
        return;
    }
    const auto t0 = TClock::now();
    const int32_t added = host.Add(1);
    const double took = Seconds(TClock::now() - t0);
    table.Add({network ? "AddPrinter on a trickling network line (48 KB ahead)"
                       : "AddPrinter on a trickling serial line (19 KB ahead)",
               Format("%.1f s, result %d, status %u", took, added, host.Status(1)), "< 40 s",
               Verdict(took < 40.0)});
    host.Unload();
}

// An order note with ESC v in it, line 20 of 300 on a paced line; the paper runs out near the
// end of the ticket.
void EscVInText(TTable& table) {
    TRig rig;
    THost host;
    if (!rig.Start(1, {"pace on"}) || !host.Load() || host.Add(1) != -1) {
        table.Add({"ESC v inside a ticket's text", "set-up failed", "", "MISSED"});
        return;
    }
    host.Pump(1000);
    rig.Command(1, "paperout-after 14000");
    const auto t0 = TClock::now();
    Ticket(host, 1, 0, 15, 300, "order note: no onions \x1bv please", 20);
    const TOutcome first = First(host, {{"ue_donetckjob", 15}, {"ue_canceljob", 1}}, 120000, t0);
    const TPaper paper = OnPaper(rig.Transcript(1), 15, 300);
    table.Add({"ESC v inside a ticket's text (line 20 of 300), paper out at line 270",
               first.Event.empty() ? std::string("no event in 120 s")
                                   : Format("%s after %.1f s with %d of 300 lines printed",
                                            first.Event == "ue_donetckjob" ? "done" : "given back",
                                            first.At, paper.Lines),
               "the ticket's own answer decides (given back)",
               Verdict(first.Event == "ue_canceljob")});
    host.Unload();
}

const std::vector<TCase>& Cases() {
    static const std::vector<TCase> Cases = {
        {"late", LateAnswer},
        {"powercycle", PowerCycle},
        {"longnet", LongNetworkTicket},
        {"stopread",
         [](TTable& t) {
             ToTheBackup(t, "network printer stops reading, ticket 3 s later: on the backup", true,
                         3000, 10);
         }},
        {"stopread-now",
         [](TTable& t) {
             ToTheBackup(t, "network printer stops reading, 4 KB ticket at once: on the backup",
                         true, 0, 80);
         }},
        {"stopread-small",
         [](TTable& t) {
             ToTheBackup(t, "network printer stops reading, 500 B ticket at once: on the backup",
                         true, 0, 10);
         }},
        {"silent",
         [](TTable& t) {
             ToTheBackup(t, "idle printer falls silent, ticket 3 s later: on the backup", false,
                         3000, 10);
         }},
        {"trickle", [](TTable& t) { Trickle(t, false); }},
        {"trickle-net", [](TTable& t) { Trickle(t, true); }},
        {"escv", EscVInText},
    };
    return Cases;
}

}  // namespace

void RunAnswerTimings(TTable& table, const std::string& only) {
    for (const TCase& c : Cases())
        if (only.empty() || only == c.Name)
            c.Run(table);
}

}  // namespace kestrane::bench
