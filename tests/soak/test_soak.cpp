// A seeded soak of the real library: several virtual printers (some backing up others), a
// random stream of host calls and printer faults for a bounded time, then a drain in which
// every printer is well again, and at the end the books (Ledger.h) held against what the
// printers printed.
//
//   KESTRANE_SOAK_SEED=N       replay a run (the seed is printed by every run)
//   KESTRANE_SOAK_SECONDS=S    length of the faulty part (default 15)
//   KESTRANE_SOAK_PRINTERS=P   printers on COM1..COMP (default 5)
//   KESTRANE_SOAK_NETWORK=0    every printer on a serial line; by default every even-numbered
//                              one is a network printer on loopback TCP (its hang-up fault
//                              drops the connection)
//   KESTRANE_SOAK_USB=0        no USB printers; by default every odd-numbered third one
//                              (COM3, COM9 ...) is a USB printer found by its usb:// name,
//                              where FUSE can be had (its hang-up fault is a replug)
//
// The host calls and faults follow from the seed; their timing against the workers does not,
// so a replay repeats the same story, not the same interleaving.
//
// Among the faults: an answer late by up to 33 s (past the worker's first wait) with paper
// running out under the tickets after it, a power cycle mid-ticket that loses the rest of the
// ticket and its status request, a printer that stops reading, and on network printers a
// ticket of 800 lines (about 48 KB) that the paced printer needs about 50 s to print. Each
// must end with nothing lost, nothing reported done without a whole copy on paper that its
// own answer accepted, and the long ticket printed once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Host.h"
#include "Ledger.h"
#include "Rig.h"

using namespace kestrane::e2e;
using namespace kestrane::e2e::soak;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 0) : fallback;
}

class Soak;
Soak* GSoak = nullptr;

constexpr int32_t ContextA = 11;
constexpr int32_t ContextB = 22;

bool Network(int n) {
    return n % 2 == 0 && EnvNumber("KESTRANE_SOAK_NETWORK", 1) != 0;
}

bool Usb(int n) {
    return n % 2 == 1 && n % 3 == 0 && EnvNumber("KESTRANE_SOAK_USB", 1) != 0 &&
           TRig::UsbUnavailable().empty();
}

bool StartPrinter(TRig& rig, int n) {
    if (Network(n))
        return rig.StartNetwork(n);
    if (Usb(n))
        return rig.StartUsb(n, {.Lp = n, .Serial = "SOAK" + std::to_string(n)});
    return rig.Start(n);
}

class Soak {
  public:
    Soak(uint64_t seed, int printers, std::chrono::milliseconds length)
        : FSeed(seed),
          FPrinters(printers),
          FLength(length),
          FRng(seed),
          FCallbackRng(seed ^ 0x5eed) {}

    void Run() {
        GSoak = this;
        for (int n = 1; n <= FPrinters; ++n)
            ASSERT_TRUE(StartPrinter(FRig, n)) << n;
        if (!TRig::UsbUnavailable().empty())
            std::cout << "soak: no USB printers: " << TRig::UsbUnavailable() << "\n";
        ASSERT_TRUE(FHost.Load());
        FHost.Callback(ContextA, &EventA);
        for (int n = 1; n <= FPrinters; ++n) {
            ASSERT_EQ(FHost.Add(uint16_t(n)), -1) << n;
            FState[n].Present = true;
        }
        FStart = Clock::now();
        FReenter = true;
        while (Clock::now() - FStart < FLength) {
            RunDue(Clock::now());
            Step();
            FHost.Pump(int(Pick(0, 120)));
        }
        FReenter = false;
        Drain();
        FHost.Unload();
        std::map<int, std::vector<std::string>> transcripts;
        for (int n = 1; n <= FPrinters; ++n)
            transcripts[n] = FRig.Transcript(n);
        for (const std::string& v : FLedger.Check(transcripts))
            FViolations.push_back(v);
        for (int32_t id : FLongTickets) {
            const int copies = FLedger.Copies(id);
            if (copies > 1)
                Violation("long network ticket " + std::to_string(id) + " printed " +
                          std::to_string(copies) + " times");
        }
        GSoak = nullptr;
    }

    std::string Report() const {
        const Figures& f = FLedger.Result();
        std::ostringstream out;
        out << "soak: seed " << FSeed << ", " << FPrinters << " printers, "
            << FLength.count() / 1000.0 << " s of faults, drain "
            << std::chrono::duration_cast<std::chrono::milliseconds>(FDrainTime).count() / 1000.0
            << " s\n";
        out << "soak: jobs committed " << f.Committed << ", printed " << f.Printed << ", removed "
            << f.Removed << ", expired " << f.Expired << ", queued at the end " << f.Swept
            << ", lost " << f.Lost << "; copies on paper " << f.Copies << " (confirmed "
            << f.Confirmed << ", of them late or past a lost answer " << f.ConfirmedLate
            << ", failed and retried " << f.Retried << ")\n";
        out << "soak: printers";
        for (int n = 1; n <= FPrinters; ++n)
            out << " COM" << n << "=" << (Network(n) ? "network" : Usb(n) ? "usb" : "serial");
        out << "\nsoak: faults";
        for (const auto& [k, v] : FFaults)
            out << " " << k << "=" << v;
        out << "\nsoak: host calls";
        for (const auto& [k, v] : FOps)
            out << " " << k << "=" << v;
        out << "\nsoak: events";
        for (const char* e : {"ue_getjob", "ue_canceljob", "ue_statuschanged", "ue_donejob"})
            out << " " << e << "=" << FLedger.EventCount(e);
        out << "\n";
        return out.str();
    }
    const std::vector<std::string>& Violations() const { return FViolations; }

  private:
    struct PrinterState {
        bool Present = false;  // registered in the library
        bool Faulted = false;  // a fault is under way (one at a time)
        bool Silent = false;
        bool LongTicket = false;  // paced for a long ticket: the drain leaves the pace on
        bool Adding = false;      // inside AddPrinter: its events already see the new worker
    };

    uint64_t FSeed;
    int FPrinters;
    std::chrono::milliseconds FLength;
    std::mt19937_64 FRng;
    std::mt19937_64 FCallbackRng;  // decisions made inside events, whose order is timing's
    TRig FRig;
    THost FHost;
    Ledger FLedger;
    std::map<int, PrinterState> FState;
    std::multimap<Clock::time_point, std::function<void()>> FLater;
    // Steps that keep their time in the drain too (the end of a long ticket's pacing).
    std::multimap<Clock::time_point, std::function<void()>> FAtTime;
    std::vector<int32_t> FLongTickets;
    std::map<std::string, size_t> FFaults, FOps;
    std::vector<std::string> FViolations;
    Clock::time_point FStart;
    Clock::duration FDrainTime{};
    int32_t FNextId = 1;
    bool FReenter = false;
    int FDepth = 0;
    bool FCallbackB = false;

    uint64_t Pick(uint64_t lo, uint64_t hi) {
        return std::uniform_int_distribution<uint64_t>(lo, hi)(FRng);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(FRng); }
    int AnyPrinter() { return int(Pick(1, uint64_t(FPrinters))); }

    void Violation(const std::string& what) { FViolations.push_back(what); }

    void Later(std::chrono::milliseconds in, std::function<void()> f) {
        FLater.emplace(Clock::now() + in, std::move(f));
    }
    void RunDue(Clock::time_point now) {
        for (auto* steps : {&FLater, &FAtTime})
            while (!steps->empty() && steps->begin()->first <= now) {
                auto f = std::move(steps->begin()->second);
                steps->erase(steps->begin());
                f();
            }
    }

    // One command, or several separated by "; ".
    void Command(int n, const std::string& commands) {
        size_t from = 0;
        while (from <= commands.size()) {
            const size_t end = std::min(commands.find("; ", from), commands.size());
            const std::string c = commands.substr(from, end - from);
            if (!FRig.Command(n, c))
                Violation("printer " + std::to_string(n) + " refused '" + c + "'");
            from = end + 2;
        }
    }

    // A ticket of 800 lines for a network printer, paced: about 48 KB that the printer needs
    // about 50 s to print while the socket has long taken them.
    void LongTicket(int n) {
        PrinterState& p = FState[n];
        p.Faulted = true;
        p.LongTicket = true;
        ++FFaults["long network ticket"];
        Command(n, "pace on");
        Job job = NewJob(FRng, n);
        job.Backup = 0;
        job.Empty = false;
        job.Lines = 800;
        ++FOps["CommitJob (long ticket)"];
        if (ComposeAndCommit(FHost, job) == -1) {
            FLedger.Add(job);
            FLongTickets.push_back(job.Id);
        } else {
            Violation("CommitJob refused long ticket " + std::to_string(job.Id));
        }
        // Paced until it is surely printed, in the drain as well.
        FAtTime.emplace(Clock::now() + 70s, [this, n] {
            Command(n, "pace off");
            FState[n].Faulted = false;
            FState[n].LongTicket = false;
        });
    }

    // --- host calls ---

    Job NewJob(std::mt19937_64& rng, int printer) {
        Job job;
        job.Id = FNextId++;
        job.Type = uint16_t(std::uniform_int_distribution<int>(0, 9)(rng));
        job.Printer =
            uint16_t(printer > 0 ? printer : std::uniform_int_distribution<int>(1, FPrinters)(rng));
        // Most jobs have a backup; some name a printer the host never adds.
        const int b = std::uniform_int_distribution<int>(0, FPrinters + 1)(rng);
        job.Backup = uint16_t(b == job.Printer ? 0 : b);
        job.Empty = job.Id % 17 == 0;
        return job;
    }

    // A job for the printer given, or for any (0).
    void Commit(std::mt19937_64& rng, const char* op, int printer = 0) {
        const Job job = NewJob(rng, printer);
        ++FOps[op];
        if (ComposeAndCommit(FHost, job) == -1)
            FLedger.Add(job);
        else
            Violation("CommitJob refused job " + std::to_string(job.Id));
    }

    // A job the host still counts as queued, or null.
    Job* PendingJob(std::mt19937_64& rng) {
        std::vector<Job*> open;
        for (auto& [id, job] : FLedger.Jobs())
            if (job.Done == 0 && !job.Removed)
                open.push_back(&job);
        if (open.empty())
            return nullptr;
        return open[std::uniform_int_distribution<size_t>(0, open.size() - 1)(rng)];
    }

    void TryRemove(std::mt19937_64& rng, const char* op) {
        Job* job = PendingJob(rng);
        if (job == nullptr)
            return;
        ++FOps[op];
        if (FHost.RemoveJob(job->Id, job->Type) == -1)
            job->Removed = true;  // it was waiting; taken ones are refused with 0
    }

    void AddLater(int n, std::chrono::milliseconds in) {
        Later(in, [this, n] {
            if (FState[n].Present)
                return;
            if (FState[n].Silent) {  // its first status poll would hold the host's thread
                AddLater(n, 500ms);
                return;
            }
            ++FOps["AddPrinter"];
            FState[n].Adding = true;
            const int32_t added = FHost.Add(uint16_t(n));
            FState[n].Adding = false;
            if (added == -1) {
                FState[n].Present = true;
            } else {
                ++FOps["AddPrinter refused (port still held)"];
                AddLater(n, 1000ms);
            }
        });
    }

    void RemovePrinter(int n, const char* op) {
        ++FOps[op];
        if (FHost.Remove(uint16_t(n)) != -1)
            Violation("RemovePrinter did not return -1");
        FState[n].Present = false;
        AddLater(n, std::chrono::milliseconds(Pick(500, 5000)));
    }

    void Step() {
        const uint64_t r = Pick(0, 999);
        if (r < 420) {
            for (uint64_t k = Pick(1, 3); k > 0; --k)  // tickets come in rounds
                Commit(FRng, "CommitJob");
        } else if (r < 520) {
            TryRemove(FRng, "RemoveJob");
        } else if (r < 550) {
            ++FOps["RemoveJob of an ended or unknown job"];
            int32_t id = FNextId + int32_t(Pick(0, 1000));
            uint16_t type = uint16_t(Pick(0, 9));
            for (auto& [jid, job] : FLedger.Jobs())
                if ((job.Done > 0 || job.Removed) && Chance(0.2)) {
                    id = jid, type = job.Type;
                    break;
                }
            if (FHost.RemoveJob(id, type) != 0)
                Violation("RemoveJob(" + std::to_string(id) + ") of an ended job returned -1");
        } else if (r < 580) {
            const int n = AnyPrinter();
            if (FState[n].Present)
                RemovePrinter(n, "RemovePrinter");
        } else if (r < 600) {
            const int n = AnyPrinter();
            if (FState[n].Present) {
                ++FOps["AddPrinter of a registered number"];
                if (FHost.Add(uint16_t(n)) != 0)
                    Violation("AddPrinter of a registered number did not return 0");
            }
        } else if (r < 630) {
            ++FOps["InitCallbackEx (callback replaced)"];
            FCallbackB = !FCallbackB;
            FHost.Callback(FCallbackB ? ContextB : ContextA, FCallbackB ? &EventB : &EventA);
        } else if (r < 680) {
            ++FOps["TransmitPrinterStatus"];
            const int n = int(Pick(0, uint64_t(FPrinters) + 2));
            CheckStatus(n, FHost.Status(uint16_t(n)));
        } else if (r < 830) {
            Fault(AnyPrinter());
        }
    }

    void CheckStatus(int n, uint16_t s) {
        const bool known = s == 0 || s == 1 || s == 4 || s == 99 || s == 100;
        if (!known || (!FState[n].Present && !FState[n].Adding && s != 99))
            Violation("TransmitPrinterStatus(" + std::to_string(n) + ") = " + std::to_string(s));
    }

    // --- printer faults ---

    // Each kind of fault: the command that starts it (some draw a parameter), then after a
    // while in the given range the commands that end it. A fault without those ends by itself.
    struct TFaultKind {
        const char* Name;
        std::string (*Start)(Soak&);
        uint64_t HealFromMs, HealToMs;
        std::vector<std::string> Heal;
        bool Silences = false;
        // Tickets for it right away, so that the paper runs out under one of them.
        bool TicketsUnder = false;
    };
    static const TFaultKind FaultKinds[];

    // A fault on printer n, drawn from the kinds (now and then a long ticket or a churn
    // instead), unless one is under way there.
    void Fault(int n);
    // Starts the fault on printer n, and its end after a while.
    void StartFault(int n, const TFaultKind& k);

    // A printer removed and added again at once, in one step of the host's thread: before its
    // worker fetched the tickets committed just now (the fetch queued for this thread), or
    // while it holds one of them. The ledger's checks say whether two workers ever shared the
    // port: mixed tickets, done before printed, a confirmed ticket printed twice.
    void Churn(int n) {
        PrinterState& p = FState[n];
        if (!p.Present || p.Silent)  // a silent one's AddPrinter would hold this thread
            return;
        ++FFaults["remove and re-add at once"];
        for (uint64_t t = Pick(0, 2); t > 0; --t)
            Commit(FRng, "CommitJob", n);
        FHost.Pump(int(Pick(0, 30)));
        ++FOps["RemovePrinter (churn)"];
        if (FHost.Remove(uint16_t(n)) != -1)
            Violation("RemovePrinter did not return -1");
        p.Present = false;
        ++FOps["AddPrinter (churn)"];
        p.Adding = true;
        const int32_t added = FHost.Add(uint16_t(n));
        p.Adding = false;
        if (added == -1) {
            p.Present = true;
        } else {
            ++FOps["AddPrinter refused (port still held)"];
            AddLater(n, 200ms);
        }
    }

    // --- events, and calls made from inside them ---

    static int32_t KESTRANE_CALL EventA(int32_t context, int32_t value, const char* name) {
        if (context != ContextA)
            GSoak->Violation("callback A called with context " + std::to_string(context));
        GSoak->OnEvent(name, value);
        return 0;
    }
    static int32_t KESTRANE_CALL EventB(int32_t context, int32_t value, const char* name) {
        if (context != ContextB)
            GSoak->Violation("callback B called with context " + std::to_string(context));
        GSoak->OnEvent(name, value);
        return 0;
    }

    void OnEvent(const std::string& name, int32_t value) {
        FLedger.Event(name, value);
        if (!FReenter || FDepth > 0)
            return;
        ++FDepth;
        std::uniform_real_distribution<double> u(0, 1);
        const double r = u(FCallbackRng);
        if (name.starts_with("ue_done") && name != "ue_donejob" && r < 0.3) {
            // The job just reported done is gone from the list.
            ++FOps["RemoveJob from a done event"];
            if (const Job* job = FLedger.Find(value))
                if (FHost.RemoveJob(job->Id, job->Type) != 0)
                    Violation("RemoveJob of job " + std::to_string(value) +
                              " inside its done event returned -1");
        } else if (name == "ue_getjob" && r < 0.08) {
            Commit(FCallbackRng, "CommitJob from an event");
        } else if (name == "ue_canceljob" && r < 0.3) {
            TryRemove(FCallbackRng, "RemoveJob from an event");
        } else if (name == "ue_statuschanged" && r < 0.3) {
            ++FOps["TransmitPrinterStatus from an event"];
            CheckStatus(value, FHost.Status(uint16_t(value)));
        } else if (name == "ue_statuschanged" && r < 0.32 && value >= 1 && value <= FPrinters &&
                   FState[value].Present) {
            RemovePrinter(value, "RemovePrinter from an event");
        }
        --FDepth;
    }

    // --- the end: everybody well, every job accounted for ---

    bool Settled() {
        for (auto& [id, job] : FLedger.Jobs())
            if (job.Done == 0 && !job.Removed && !job.Swept)
                return false;
        return true;
    }

    void Drain() {
        const auto begin = Clock::now();
        // Heal what is still faulty, at once, and bring every printer back. Each waiting step
        // runs once here; what it schedules again (a refused AddPrinter) runs while the loop
        // below serves the workers, since a refusal lasts until a removed worker, waiting for
        // this thread, has let go of the port.
        auto due = std::move(FLater);
        FLater.clear();
        for (auto& [when, step] : due)
            step();
        for (int n = 1; n <= FPrinters; ++n)
            for (const char* c : {"silent off", "delay 0", "garbage off", "pace off",
                                  "paperout-after 0", "state ready", "stall off"})
                if (!(FState[n].LongTicket && std::string(c) == "pace off"))
                    Command(n, c);
        const auto bound = std::chrono::seconds(EnvNumber("KESTRANE_SOAK_DRAIN_SECONDS", 75));
        for (int n = 1; n <= FPrinters; ++n)
            AddLater(n, 0ms);
        FHost.PumpUntil(
            [&] {
                RunDue(Clock::now());
                bool all = true;
                for (int n = 1; n <= FPrinters; ++n)
                    all = all && FState[n].Present;
                return all && Settled();
            },
            int(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count()));
        // What is left must still be queued: withdrawing it shows it is. A job a worker holds
        // is refused; give the worker time to finish or give it back.
        for (int round = 0; round < 4 && !Settled(); ++round) {
            for (auto& [id, job] : FLedger.Jobs())
                if (job.Done == 0 && !job.Removed && !job.Swept &&
                    FHost.RemoveJob(id, job.Type) == -1)
                    job.Swept = true;
            if (!Settled())
                FHost.Pump(6000);
        }
        FHost.Pump(1000);  // nothing may be reported after that
        FDrainTime = Clock::now() - begin;
    }
};

// The kinds of fault, in the order the draw numbers them.
const Soak::TFaultKind Soak::FaultKinds[] = {
    {"paper out and back",
     [](Soak&) { return std::string("state paperout"); },
     300,
     3000,
     {"state ready"}},
    {"paper near end",
     [](Soak&) { return std::string("state nearend"); },
     500,
     4000,
     {"state ready"}},
    {"other condition",
     [](Soak&) { return std::string("state other"); },
     300,
     2000,
     {"state ready"}},
    {"hang-up", [](Soak&) { return std::string("hangup"); }, 0, 0, {}},
    {"garbage status byte",
     [](Soak& s) { return std::string(s.Chance(0.5) ? "garbage on" : "garbage 0x01"); },
     300,
     2000,
     {"garbage off"}},
    {"slow answers",
     [](Soak& s) { return "delay " + std::to_string(s.Pick(100, 1500)); },
     1000,
     5000,
     {"delay 0"}},
    {"paper out after N bytes",
     [](Soak& s) { return "paperout-after " + std::to_string(s.Pick(3, 150)); },
     1500,
     5000,
     {"paperout-after 0", "state ready"},
     false,
     true},
    {"line paced at 9600 baud",
     [](Soak&) { return std::string("pace on"); },
     1000,
     5000,
     {"pace off"}},
    {"paper out, then near end, then ready",
     [](Soak&) { return std::string("state paperout"); },
     300,
     1500,
     {"state nearend", "state ready"}},
    {"silent for a while",
     [](Soak&) { return std::string("silent on"); },
     100,
     300,
     {"silent off"},
     true},
    {"dead line mid-job",
     [](Soak& s) { return "unplug-after " + std::to_string(s.Pick(3, 150)); },
     1500,
     12000,
     {"plug"},
     false,
     true},
    // The answer to the next request comes late, past the worker's first wait at
    // times; the paper runs out under the tickets that follow, so a late "ready"
    // taken for their answer would report a ticket done that is not on paper.
    {"late answer, paper out on the next tickets",
     [](Soak& s) {
         return "late " + std::to_string(s.Pick(2000, 33000)) + "; paperout-after " +
                std::to_string(s.Pick(3, 150));
     },
     1500,
     5000,
     {"paperout-after 0", "state ready"},
     true,
     true},
    {"power cycle mid-ticket",
     [](Soak& s) { return "powercycle-after " + std::to_string(s.Pick(20, 400)); },
     0,
     0,
     {},
     false,
     true},
    {"stops reading",
     [](Soak&) { return std::string("stall on"); },
     3000,
     15000,
     {"stall off"},
     true,
     true},
};

void Soak::Fault(int n) {
    constexpr uint64_t KindCount = std::size(FaultKinds);
    constexpr uint64_t PaperOutUnderTicket = 6;
    static_assert(PaperOutUnderTicket < KindCount);
    PrinterState& p = FState[n];
    if (p.Faulted)
        return;
    // A silent printer holds its worker 30 s per unanswered request: only early on, so
    // that the drain sees the worker come back.
    const bool silenceAllowed = Clock::now() - FStart < FLength / 3;
    // A long ticket needs most of a minute: early, on network printers, now and then.
    if (Network(n) && silenceAllowed && FLongTickets.size() < 2 && Chance(0.15)) {
        LongTicket(n);
        return;
    }
    p.Faulted = true;
    // Paper running out under a ticket is the fault that makes jobs fail: a third of all;
    // the last draw is a printer removed and added again at once.
    uint64_t kind = Pick(0, KindCount + 3);
    if (kind == KindCount + 3) {
        p.Faulted = false;
        Churn(n);
        return;
    }
    if (kind >= KindCount || (FaultKinds[kind].Silences && !silenceAllowed))
        kind = PaperOutUnderTicket;
    StartFault(n, FaultKinds[kind]);
}

void Soak::StartFault(int n, const TFaultKind& k) {
    PrinterState& p = FState[n];
    ++FFaults[k.Name];
    p.Silent = k.Silences;
    Command(n, k.Start(*this));
    if (k.TicketsUnder) {
        for (uint64_t t = Pick(1, 3); t > 0; --t)
            Commit(FRng, "CommitJob", n);
    }
    if (k.Heal.empty()) {
        p.Faulted = false;
        return;
    }
    const std::chrono::milliseconds in(Pick(k.HealFromMs, k.HealToMs));
    Later(in, [this, n, commands = k.Heal] {
        for (const std::string& c : commands)
            Command(n, c);
        FState[n].Faulted = false;
        FState[n].Silent = false;
    });
}

}  // namespace

TEST(Soak, EveryCommittedJobEndsExactlyOnce) {
    const uint64_t seed = EnvNumber("KESTRANE_SOAK_SEED", std::random_device{}());
    const uint64_t seconds = EnvNumber("KESTRANE_SOAK_SECONDS", 15);
    const int printers = int(EnvNumber("KESTRANE_SOAK_PRINTERS", 5));
    Soak soak(seed, printers, std::chrono::milliseconds(seconds * 1000));
    soak.Run();
    std::cout << soak.Report();
    const auto& v = soak.Violations();
    for (size_t i = 0; i < v.size() && i < 30; ++i)
        ADD_FAILURE() << v[i];
    if (!v.empty() || ::testing::Test::HasFailure())
        std::cout << "soak: FAILED, " << v.size()
                  << " violations; replay with KESTRANE_SOAK_SEED=" << seed
                  << " KESTRANE_SOAK_SECONDS=" << seconds << " KESTRANE_SOAK_PRINTERS=" << printers
                  << "\n";
}
