// The waits a host sees, on the real library and virtual printers: how long AddPrinter blocks
// on a printer that does not answer, how soon the jobs of a printer that falls silent are
// printed by its backup, and how long an idle printer takes to start a job. They follow from
// the library's own time-outs and pauses; this measures them as they come out, end to end.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Host.h"
#include "HostBench.h"
#include "Rig.h"

namespace kestrane::bench {

namespace {

using TClock = std::chrono::steady_clock;
using e2e::THost;
using e2e::TRig;

constexpr uint16_t TicketType = 2;  // done event "ue_donetckjob"
constexpr int LongWaitMs = 600000;  // far beyond any of the library's own waits

double Seconds(TClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

bool Ticket(THost& host, uint16_t printer, uint16_t backup, int32_t id) {
    if (host.Begin(printer, backup, id, TicketType, 0) != -1)
        return false;
    host.Line("timing ticket " + std::to_string(id));
    host.Cut();
    return host.Commit() == -1;
}

}  // namespace

void RunHostTimings(TTable& table, int idleSamples) {
    constexpr uint16_t Silent = 1, Idle = 2, Dead = 3, Backup = 4;
    TRig rig;
    if (!rig.Start(Silent, {"silent on"}) || !rig.Start(Idle) || !rig.Start(Dead) ||
        !rig.Start(Backup)) {
        table.Add({"host timings", "virtual printers did not start", "", "MISSED"});
        return;
    }
    THost host;
    if (!host.Load()) {
        table.Add({"host timings", "library did not load", "", "MISSED"});
        return;
    }

    auto t0 = TClock::now();
    const int32_t added = host.Add(Silent);
    table.Add({"AddPrinter on a silent printer: blocks (s), result",
               Format("%.1f, %d", Seconds(TClock::now() - t0), added), "", ""});

    // An idle printer looks for work between its status polls: a job waits for the next look.
    host.Add(Idle);
    std::vector<double> starts;
    for (int i = 1; i <= idleSamples; ++i) {
        // Idle for longer than one poll, each time a little longer, so that the jobs come at
        // every moment of the poll's cycle.
        host.Pump(3000 + i * 2500 / idleSamples);
        t0 = TClock::now();
        Ticket(host, Idle, 0, 100 + i);
        if (!host.WaitFor("ue_getjob", Idle, 10000, size_t(i)))
            break;
        starts.push_back(Seconds(TClock::now() - t0));
    }
    std::sort(starts.begin(), starts.end());
    table.Add(
        {Format("idle printer: CommitJob to ue_getjob, %zu jobs: median / max (s)", starts.size()),
         starts.empty() ? std::string("none")
                        : Format("%.2f / %.2f", starts[starts.size() / 2], starts.back()),
         "", Verdict(int(starts.size()) == idleSamples)});

    // A ready printer falls silent; a job for it with a backup is printed by the backup once
    // the printer counts as offline.
    host.Add(Dead);
    host.Add(Backup);
    rig.Command(Dead, "silent on");
    t0 = TClock::now();
    Ticket(host, Dead, Backup, 200);
    const bool moved = host.WaitFor("ue_donetckjob", 200, LongWaitMs);
    table.Add({"printer falls silent: CommitJob to printed by the backup (s)",
               moved ? Format("%.1f", Seconds(TClock::now() - t0)) : std::string("not printed"), "",
               Verdict(moved)});
    host.Unload();
}

}  // namespace kestrane::bench
