// The books of a long run: every job the host committed, what the library reported about it,
// and what the virtual printers printed. Check() holds them against each other:
//
//  - every committed job ends exactly once: printed and reported done once, withdrawn by
//    RemoveJob, or still queued at the end (shown by withdrawing it then); an expiry would
//    need its own two events (no job of a run can expire: the shortest validity is 2 h);
//  - a job is reported done only after its printer printed it whole and then answered the
//    status request that came next with ready or near end (a late answer to a request before
//    the copy does not count for it: the printer answers in order);
//  - a job the printer confirmed is not sent again, and is reported done; an answer that came
//    only after the driver had stopped waiting for it (a late answer), or one to a later
//    request after the first went unanswered, confirms a copy on paper, but the driver could
//    not match it to the copy's own request: that job may be printed again;
//  - a withdrawn job was never confirmed and never reported done.
//
// Each job's text carries its id (#id#), so its copies can be found in the transcripts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrane::e2e {

class THost;

namespace soak {

struct Job {
    int32_t Id = 0;
    uint16_t Type = 0;
    uint16_t Printer = 0;
    uint16_t Backup = 0;
    bool Empty = false;  // no bytes: done without anything sent
    size_t Lines = 0;    // text lines after the tag; 0: a few, following from the id
    bool Removed = false;
    bool Swept = false;  // still queued at the end
    int Done = 0;
    std::vector<std::string> DoneNames;
};

// Composes job id through the host's exports (the content follows from the id) and commits
// it; returns CommitJob's result.
int32_t ComposeAndCommit(THost& host, const Job& job);

// The transcript lines a whole copy of the job leaves, marks stripped.
std::vector<std::string> ExpectedLines(const Job& job);

// The name of the done event of a job type.
std::string DoneName(uint16_t type);

// A transcript line without its colour and height marks.
std::string StripMarks(const std::string& line);

struct Figures {
    size_t Committed = 0, Printed = 0, Removed = 0, Swept = 0, Expired = 0, Lost = 0;
    size_t Copies = 0;         // whole copies found on paper
    size_t Confirmed = 0;      // of them, followed by a ready or near-end answer
    size_t ConfirmedLate = 0;  // of them by a late answer or after an unanswered request
    size_t Retried = 0;        // copies the printer failed (sent again later or withdrawn)
};

class Ledger {
  public:
    Job& Add(const Job& job);  // a committed job
    Job* Find(int32_t id);
    std::map<int32_t, Job>& Jobs() { return FJobs; }

    // An event as the host received it.
    void Event(const std::string& name, int32_t value);
    size_t EventCount(const std::string& name) const;

    // Holds the books against the printers' transcripts (printer number -> lines); returns
    // the violations found, empty when everything is accounted for.
    std::vector<std::string> Check(const std::map<int, std::vector<std::string>>& transcripts);
    const Figures& Result() const { return FFigures; }
    // Whole copies of a job found on paper by the last Check.
    int Copies(int32_t id) const {
        const auto it = FCopies.find(id);
        return it == FCopies.end() ? 0 : it->second;
    }

  private:
    // What the transcripts show of each job: its whole copies, the ones of them confirmed in
    // time and those confirmed late (by the answer to the request after the copy only after
    // the driver had stopped waiting for it, or by the answer to a later request when the
    // first went unanswered; the driver cannot tell either from a printer that lost the end
    // of the copy with the request, a power cycle, so it prints the job again: a second copy
    // is allowed then, never a lost one), and whether a printer was sent a copy again after
    // it had confirmed one.
    struct TPaperCounts {
        std::map<int32_t, int> Confirmed, Late, Copies;
        std::map<int32_t, bool> SentAfterConfirmed;
    };

    // The whole copies in one printer's transcript, and how each was confirmed.
    void ReadTranscript(int printer, const std::vector<std::string>& raw, TPaperCounts& paper,
                        Figures& f, std::vector<std::string>& bad);
    // One committed job held against what the printers printed and the events said.
    void CheckJob(int32_t id, const Job& job, TPaperCounts& paper,
                  const std::map<int, std::vector<std::string>>& transcripts, Figures& f,
                  std::vector<std::string>& bad) const;
    std::string CopiesSeen(const std::map<int, std::vector<std::string>>& transcripts,
                           const Job& job) const;

    std::map<int32_t, Job> FJobs;
    std::map<std::string, size_t> FEventCounts;
    std::vector<std::string> FUnknownDone;
    Figures FFigures;
    std::map<int32_t, int> FCopies;
};

}  // namespace soak
}  // namespace kestrane::e2e
