#include "CoreBench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TicketText.h"
#include "common/Buffers.h"
#include "device/EscPos.h"
#include "driver/Registration.h"
#include "kestrane.h"
#include "rtl/Tick.h"

namespace kestrane::bench {

namespace {

using TClock = std::chrono::steady_clock;

// The exports act on the library's one driver; the figures look into its job list.
TJobList& JobList() {
    return Driver().Jobs();
}

const uint8_t* LineBytes(size_t i) {
    return reinterpret_cast<const uint8_t*>(TicketLines[i % TicketLineCount].data());
}
uint16_t LineLen(size_t i) {
    return static_cast<uint16_t>(TicketLines[i % TicketLineCount].size());
}

// One ticket's worth of lines per iteration; the buffer is emptied after each, as CommitJob
// empties the composing buffer, so its capacity settles and no allocation is measured.
void EncodeLines(benchmark::State& state, bool ln) {
    TFIFOBuffer buffer;
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < TicketLineCount; ++i) {
            if (ln)
                EncodeTextLn(buffer, LineBytes(i), LineLen(i), 16, uint16_t(i == 0));
            else
                EncodeText(buffer, LineBytes(i), LineLen(i), 16, uint16_t(i == 0));
        }
        bytes += buffer.FSize;
        benchmark::DoNotOptimize(buffer.FData);
        buffer.Read(nullptr, TMemoryBuffer::ReadAll);
    }
    state.SetBytesProcessed(int64_t(bytes));
}

// The floor: the encoder's very output, line by line, copied into a plain array.
void CopyLines(benchmark::State& state, bool ln) {
    std::vector<std::vector<uint8_t>> encoded;
    size_t total = 0;
    for (size_t i = 0; i < TicketLineCount; ++i) {
        TFIFOBuffer one;
        if (ln)
            EncodeTextLn(one, LineBytes(i), LineLen(i), 16, uint16_t(i == 0));
        else
            EncodeText(one, LineBytes(i), LineLen(i), 16, uint16_t(i == 0));
        encoded.emplace_back(one.FData, one.FData + one.FSize);
        total += one.FSize;
    }
    std::vector<uint8_t> target(total);
    uint64_t bytes = 0;
    for (auto _ : state) {
        uint8_t* at = target.data();
        for (const auto& line : encoded) {
            std::memcpy(at, line.data(), line.size());
            at += line.size();
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        bytes += total;
    }
    state.SetBytesProcessed(int64_t(bytes));
}

// Job list states. Printer 1 asks; the queue is filled with jobs of printer 2, which has no
// worker and so counts as unavailable.
constexpr uint16_t Asking = 1;
constexpr uint16_t Other = 2;
int32_t GNextId = 1;

bool Queue(uint16_t printer, uint16_t backup) {
    BeginJob(printer, backup, GNextId++, 2, 0);
    PrintLineLn(TicketLines[1].data(), LineLen(1), 16, 0);
    return CommitJob() == -1;
}

void Fill(size_t n) {
    while (JobList().Count() > 0)
        RemoveJob(JobList().At(0)->JobId, JobList().At(0)->JobType);
    for (size_t i = 0; i < n; ++i)
        Queue(Other, 0);
}

template <class F>
double Timed(F&& f) {
    const auto t0 = TClock::now();
    f();
    return std::chrono::duration<double>(TClock::now() - t0).count();
}

void BM_CommitJob(benchmark::State& state) {
    Fill(size_t(state.range(0)));
    for (auto _ : state) {
        BeginJob(Other, 0, GNextId++, 2, 0);
        PrintLineLn(TicketLines[1].data(), LineLen(1), 16, 0);
        state.SetIterationTime(Timed([] { benchmark::DoNotOptimize(CommitJob()); }));
        const TPrintJob* last = JobList().At(JobList().Count() - 1);
        RemoveJob(last->JobId, last->JobType);
    }
    Fill(0);
}

// The job it looks for is the last one: the whole list is walked.
void BM_RemoveJobLast(benchmark::State& state) {
    Fill(size_t(state.range(0)) - 1);
    for (auto _ : state) {
        Queue(Other, 0);
        const TPrintJob* last = JobList().At(JobList().Count() - 1);
        const int32_t id = last->JobId;
        state.SetIterationTime(Timed([&] { benchmark::DoNotOptimize(RemoveJob(id, 2)); }));
    }
    Fill(0);
}

// The oldest job: found at once, then every later record moves down one place.
void BM_RemoveJobFirst(benchmark::State& state) {
    Fill(size_t(state.range(0)));
    for (auto _ : state) {
        const int32_t id = JobList().At(0)->JobId;
        state.SetIterationTime(Timed([&] { benchmark::DoNotOptimize(RemoveJob(id, 2)); }));
        Queue(Other, 0);
    }
    Fill(0);
}

// The job NextJob finds is the last in the list: timed one call at a time, and given back
// after each.
void NextJobOfTheLast(benchmark::State& state, uint16_t printer, uint16_t backup) {
    Fill(size_t(state.range(0)) - 1);
    Queue(printer, backup);
    for (auto _ : state) {
        TPrintJob* job = nullptr;
        state.SetIterationTime(Timed([&] { job = JobList().NextJob(Asking); }));
        if (job == nullptr)
            state.SkipWithError("no job");
        JobList().Requeue(job);
    }
    Fill(0);
}

// Own pass: the asking printer's only job is the last in the list (expiry walk + own walk).
void BM_NextJobOwn(benchmark::State& state) {
    NextJobOfTheLast(state, Asking, 0);
}

// Backup pass: no own job; the last job's printer is unavailable and its backup asks (all
// three walks).
void BM_NextJobBackup(benchmark::State& state) {
    NextJobOfTheLast(state, Other, Asking);
}

// Expiry pass: one expired job among the others is dropped (with its two events, no callback
// registered), then both walks find nothing.
void BM_NextJobExpiry(benchmark::State& state) {
    Fill(size_t(state.range(0)) - 1);
    for (auto _ : state) {
        auto expired = std::make_unique<TPrintJob>(TPrintJob{});
        expired->PrinterNo = Other;
        expired->JobId = GNextId++;
        expired->JobType = 2;
        expired->Waiting = 1;
        const uint32_t now = rtl::TickCount();
        expired->StartTick = now - 2000;
        expired->ExpireTick = now - 1000;
        if (JobList().Add(expired.get()))
            expired.release();  // the list's now
        const size_t before = JobList().Count();
        state.SetIterationTime(Timed([&] { benchmark::DoNotOptimize(JobList().NextJob(Asking)); }));
        if (JobList().Count() != before - 1)
            state.SkipWithError("nothing dropped");
    }
    Fill(0);
}

// Keeps what each run measured, by name, instead of printing it.
class TCollector : public benchmark::BenchmarkReporter {
  public:
    struct TResult {
        double Seconds = 0;  // per iteration
        double BytesPerSecond = 0;
    };
    std::map<std::string, TResult> Results;

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            TResult r;
            r.Seconds = run.real_accumulated_time / double(run.iterations);
            if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end())
                r.BytesPerSecond = it->second.value;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            Results[name] = r;
        }
    }
};

}  // namespace

void RunCoreBenchmarks(TTable& table, bool quick) {
    const double minTime = quick ? 0.02 : 0.5;
    benchmark::RegisterBenchmark("EncodeText", EncodeLines, false)->MinTime(minTime);
    benchmark::RegisterBenchmark("EncodeTextLn", EncodeLines, true)->MinTime(minTime);
    benchmark::RegisterBenchmark("CopyText", CopyLines, false)->MinTime(minTime);
    benchmark::RegisterBenchmark("CopyTextLn", CopyLines, true)->MinTime(minTime);
    struct TListOp {
        const char* Name;
        void (*Fn)(benchmark::State&);
    };
    const TListOp ops[] = {
        {"CommitJob", BM_CommitJob},          {"NextJob own", BM_NextJobOwn},
        {"NextJob backup", BM_NextJobBackup}, {"NextJob expiry", BM_NextJobExpiry},
        {"RemoveJob last", BM_RemoveJobLast}, {"RemoveJob first", BM_RemoveJobFirst}};
    const int sizes[] = {10, 1000, 10000};
    for (const TListOp& op : ops)
        benchmark::RegisterBenchmark(op.Name, op.Fn)
            ->Arg(sizes[0])
            ->Arg(sizes[1])
            ->Arg(sizes[2])
            ->UseManualTime()
            ->MinTime(quick ? 0.005 : 0.2);

    TCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::ClearRegisteredBenchmarks();
    auto& r = collector.Results;

    for (const char* kind : {"EncodeText", "EncodeTextLn"}) {
        const std::string copy = std::string(kind) == "EncodeText" ? "CopyText" : "CopyTextLn";
        const double enc = r[kind].BytesPerSecond / 1e6;
        const double cpy = r[copy].BytesPerSecond / 1e6;
        const double ratio = cpy > 0 ? enc / cpy : 0;
        table.Add({Format("%s, 40-byte GB2312+ASCII lines (MB/s out)", kind), Format("%.0f", enc),
                   "", ""});
        table.Add({Format("memcpy of the same output, line by line (MB/s)"), Format("%.0f", cpy),
                   "", ""});
        table.Add(
            {Format("%s / memcpy", kind), Format("%.2f", ratio), ">= 0.50", Verdict(ratio >= 0.5)});
    }
    for (const TListOp& op : ops) {
        double at[3] = {};
        for (int i = 0; i < 3; ++i)
            at[i] = r[Format("%s/%d", op.Name, sizes[i])].Seconds * 1e6;
        const bool fast = at[2] < 100;
        table.Add({Format("%s at 10 / 1,000 / 10,000 jobs (us)", op.Name),
                   Format("%.2f / %.2f / %.2f", at[0], at[1], at[2]), "< 100 us at 10,000",
                   Verdict(fast)});
    }
}

}  // namespace kestrane::bench
