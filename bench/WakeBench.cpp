/*
 * Commits small tickets one at a time to a serial and a network printer and times how long each
 * takes until its ue_getjob reaches the host. RunWakeBenchmark starts the rig, loads the library
 * and adds both printers before Measure runs on one printer after the other, sharing that host and
 * rig. Measure returns the wake times and the longest line time, from which the median, maximum
 * and verdicts go into the table.
 */
#include "WakeBench.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "Host.h"
#include "Rig.h"

namespace kestrane::bench {

namespace {

using TClock = std::chrono::steady_clock;
using e2e::THost;
using e2e::TRig;

constexpr double BitsPerByte = 10;  // 8N1
constexpr double Baud = 9600;

struct TFigures {
    std::vector<double> WakeMs;
    double LineMs = 0;  // the line time of one such ticket
};

TFigures Measure(THost& host, TRig& rig, uint16_t printer, int tickets) {
    TFigures figures;
    std::mt19937 random(std::random_device{}());
    // Up to one whole idle wait, so that commits fall anywhere in it.
    std::uniform_int_distribution<int> pause(0, 2500);
    for (int32_t id = 1; id <= tickets; ++id) {
        host.Pump(pause(random));
        // Event count and raw size are taken before the job begins, as baselines that leave
        // earlier tickets' events and bytes out of this one's figures.
        const size_t before = host.Count("ue_getjob", printer);
        const size_t rawBefore = rig.Raw(printer).size();
        const auto start = TClock::now();
        host.Begin(printer, 0, id, 1, 0);
        host.Line("table " + std::to_string(id) + ": 2 x noodles");
        host.Cut();
        if (host.Commit() != -1)
            continue;
        if (!host.PumpUntil([&] { return host.Count("ue_getjob", printer) > before; }, 10000))
            continue;
        figures.WakeMs.push_back(
            std::chrono::duration<double, std::milli>(TClock::now() - start).count());
        host.WaitFor("ue_donedeljob", id, 10000);
        rig.WaitFor(printer, "CUT", std::chrono::seconds(5));
        // What went over the line for the ticket: up to its cut, without status requests.
        const std::vector<uint8_t> raw = rig.Raw(printer);
        const std::vector<uint8_t> cut = {0x1B, 0x69};
        const auto end =
            std::search(raw.begin() + std::ptrdiff_t(rawBefore), raw.end(), cut.begin(), cut.end());
        // Keeps the two bytes of the cut itself; when no cut is found, everything received since
        // the baseline counts.
        const std::vector<uint8_t> ticket(raw.begin() + std::ptrdiff_t(rawBefore),
                                          end == raw.end() ? end : end + 2);
        const double bytes = double(e2e::WithoutStatusRequests(ticket).size());
        // For example, 48 bytes take 48 * 10 / 9600 * 1000 = 50 ms.
        const double ms = bytes * BitsPerByte / Baud * 1000;
        figures.LineMs = std::max(figures.LineMs, ms);
    }
    return figures;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // With an even count this is the upper of the two middle values: index 5 of 10 sorted samples.
    return v[v.size() / 2];
}

}  // namespace

void RunWakeBenchmark(TTable& table, int tickets) {
    TRig rig;
    THost host;
    if (!rig.Start(1) || !rig.StartNetwork(2) || !host.Load() || host.Add(1) != -1 ||
        host.Add(2) != -1) {
        table.Add({"wake-up on commit", "printers or library did not start", "", "MISSED"});
        return;
    }
    for (uint16_t printer : {uint16_t(1), uint16_t(2)}) {
        const TFigures f = Measure(host, rig, printer, tickets);
        const char* line = printer == 1 ? "serial" : "TCP";
        const double median = Median(f.WakeMs);
        const double maximum =
            f.WakeMs.empty() ? 0 : *std::max_element(f.WakeMs.begin(), f.WakeMs.end());
        // A ticket that was not committed, or not started within 10 s, leaves no sample, and one
        // gap turns both verdicts to MISSED. Without this check the zeros of an empty run would
        // count as met.
        const bool all = int(f.WakeMs.size()) == tickets;
        table.Add({Format("CommitJob to ue_getjob, %d tickets at random moments, %s: median (ms)",
                          int(f.WakeMs.size()), line),
                   Format("%.1f", median), "< 10 ms", Verdict(all && median < 10)});
        table.Add({Format("CommitJob to ue_getjob, %s: maximum (ms)", line),
                   Format("%.1f", maximum), "< 50 ms", Verdict(all && maximum < 50)});
        table.Add({Format("line time of that ticket at 9600 baud, the line's own limit (ms)"),
                   Format("%.1f", f.LineMs), "", ""});
    }
    host.Unload();
}

}  // namespace kestrane::bench
