#include "Ledger.h"

#include <cstdlib>
#include <deque>
#include <optional>

#include "Host.h"

namespace kestrane::e2e::soak {

namespace {

const char* const DoneNames[] = {"ue_donejone",       "ue_donedeljob",     "ue_donetckjob",
                                 "ue_doneposjob",     "ue_donecstjob",     "ue_donedelcopyjob",
                                 "ue_donetckcopyjob", "ue_doneposcopyjob", "ue_donecstcopyjob"};

const std::string Kitchen = "\xB3\xF8\xB7\xBF";              // GB2312
const std::string KitchenUtf8 = "\xE5\x8E\xA8\xE6\x88\xBF";  // the same two characters

bool IsDoneName(const std::string& name) {
    for (const char* n : DoneNames)
        if (name == n)
            return true;
    return false;
}

std::string Tag(int32_t id) {
    return "JOB #" + std::to_string(id) + "#";
}

size_t LinesOf(const Job& job) {
    return job.Lines > 0 ? job.Lines : size_t(job.Id % 3) + 1;
}
size_t FeedsOf(const Job& job) {
    return size_t(job.Id % 3);
}
std::string LineText(const Job& job, size_t i, const std::string& kitchen) {
    // Appended piece by piece: GCC 12 at -O2 takes the chain of operator+ on temporaries for
    // an overlapping copy (-Wrestrict), a false alarm that breaks a warnings-as-errors build.
    std::string text = "L";
    text += std::to_string(i);
    text += ' ';
    text += kitchen;
    text.append(size_t(job.Id * 7 % 30), 'x');
    return text;
}

// Whether a status answer lets a job count as printed: ready or near end (paper out wins).
bool AnswerAccepts(unsigned byte) {
    if (byte == 0)
        return true;
    if (byte & 0x04)
        return false;
    return (byte & 0x01) != 0;
}

// The id in a line that ends with a job's first line, or -1.
int64_t TaggedId(const std::string& line) {
    if (line.empty() || line.back() != '#')
        return -1;
    const size_t open = line.rfind("JOB #");
    if (open == std::string::npos)
        return -1;
    const std::string digits = line.substr(open + 5, line.size() - open - 6);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::strtoll(digits.c_str(), nullptr, 10);
}

}  // namespace

std::string DoneName(uint16_t type) {
    return DoneNames[type >= 1 && type <= 8 ? type : 0];
}

std::string StripMarks(const std::string& line) {
    std::string out = line;
    for (const char* mark : {"[red]", "[black]", "[2h]", "[1h]"}) {
        const std::string m = mark;
        for (size_t at = out.find(m); at != std::string::npos; at = out.find(m, at))
            out.erase(at, m.size());
    }
    return out;
}

int32_t ComposeAndCommit(THost& host, const Job& job) {
    // Validity 24 h for some: long enough never to run out during a run, but a real expiry
    // time for the list to test against.
    if (host.Begin(job.Printer, job.Backup, job.Id, job.Type, job.Id % 5 == 0 ? 24 : 0) != -1)
        return 0;
    if (!job.Empty) {
        if (host.Line(Tag(job.Id), 0) != -1)
            return 0;
        for (size_t i = 1; i <= LinesOf(job); ++i)
            if (host.Line(LineText(job, i, Kitchen), uint16_t((job.Id + i) % 2)) != -1)
                return 0;
        if (host.Feed(uint16_t(FeedsOf(job))) != -1 || host.Cut() != -1)
            return 0;
    }
    return host.Commit();
}

std::vector<std::string> ExpectedLines(const Job& job) {
    std::vector<std::string> lines{Tag(job.Id)};
    for (size_t i = 1; i <= LinesOf(job); ++i)
        lines.push_back(LineText(job, i, KitchenUtf8));
    for (size_t i = 0; i < FeedsOf(job) + 10; ++i)
        lines.push_back("");
    lines.push_back("--- cut ---");
    return lines;
}

Job& Ledger::Add(const Job& job) {
    return FJobs[job.Id] = job;
}

Job* Ledger::Find(int32_t id) {
    const auto it = FJobs.find(id);
    return it == FJobs.end() ? nullptr : &it->second;
}

void Ledger::Event(const std::string& name, int32_t value) {
    ++FEventCounts[name];
    if (!IsDoneName(name))
        return;
    if (Job* job = Find(value)) {
        ++job->Done;
        job->DoneNames.push_back(name);
    } else {
        FUnknownDone.push_back(name + " " + std::to_string(value));
    }
}

size_t Ledger::EventCount(const std::string& name) const {
    const auto it = FEventCounts.find(name);
    return it == FEventCounts.end() ? 0 : it->second;
}

// Where a job's copies start on each printer and the printer's own marks (answers, states,
// power, line) over the copy's length and a little after: what a violation is read against.
std::string Ledger::CopiesSeen(const std::map<int, std::vector<std::string>>& transcripts,
                               const Job& job) const {
    std::string out;
    const size_t span = ExpectedLines(job).size() + 8;
    for (const auto& [printer, lines] : transcripts) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (TaggedId(StripMarks(lines[i])) != job.Id)
                continue;
            out += "\n  printer " + std::to_string(printer) + " line " + std::to_string(i) + ":";
            for (size_t k = i + 1; k < lines.size() && k <= i + span; ++k) {
                const std::string line = StripMarks(lines[k]);
                if (line.starts_with("["))
                    out += " +" + std::to_string(k - i) + " " + line;
            }
        }
    }
    return out.empty() ? "\n  (no copy on any printer)" : out;
}

namespace {

// The answers of one transcript, each put back where its request stood. The printer answers
// in order: a late answer's line comes after whatever it printed meanwhile, and the request
// stood where its "answer late" line is; the answer lines it held back follow it, in order.
struct TAnswers {
    std::vector<int> Of;          // by line: the status byte answering the request there, or -1
    std::vector<bool> MovedAway;  // a late answer's own line, its answer put back
    std::vector<bool> Late;       // the request there was answered late
};

TAnswers PlaceAnswers(const std::vector<std::string>& lines) {
    TAnswers answers{std::vector<int>(lines.size(), -1), std::vector<bool>(lines.size(), false),
                     std::vector<bool>(lines.size(), false)};
    std::deque<size_t> owedLate;
    for (size_t j = 0; j < lines.size(); ++j) {
        unsigned byte = 0;
        if (lines[j] == "[status? answer late]") {
            owedLate.push_back(j);
        } else if (std::sscanf(lines[j].c_str(), "[status? -> 0x%x]", &byte) == 1) {
            if (owedLate.empty()) {
                answers.Of[j] = int(byte);
            } else {
                answers.Of[owedLate.front()] = int(byte);
                answers.Late[owedLate.front()] = true;
                owedLate.pop_front();
                answers.MovedAway[j] = true;
            }
        } else if (lines[j] == "[power off]" || lines[j] == "[hangup]" || lines[j] == "[drop]" ||
                   lines[j] == "[unplugged]" || lines[j].starts_with("[disconnected")) {
            owedLate.clear();  // the answers it owed are gone
        }
    }
    return answers;
}

// The line after a whole copy of a job (want: its lines) whose tag is line i; nothing when the
// copy was cut short. The paper may run out and come back while a copy prints (a long one
// above all): the copy stays whole as long as no line of it came while the paper was out.
std::optional<size_t> WholeCopyEnd(const std::vector<std::string>& lines, size_t i,
                                   const std::vector<std::string>& want) {
    size_t k = 1;
    size_t at = i + 1;
    bool paperGone = false;
    while (k < want.size() && at < lines.size()) {
        if (lines[at].starts_with("[state ")) {
            paperGone = lines[at] != "[state ready]" && lines[at] != "[state nearend]";
            ++at;
            continue;
        }
        if (paperGone || lines[at] != want[k])
            break;
        ++k;
        ++at;
    }
    if (k < want.size())
        return std::nullopt;
    return at;
}

enum class TConfirmation { None, InTime, Late };

// The copy that ends before line at counts as confirmed when the answer to the first request
// after it accepts it; no other output may come between (a request that went unanswered may,
// and so may the late answer to a request before the copy).
TConfirmation ConfirmationAfter(const std::vector<std::string>& lines, size_t at,
                                const TAnswers& answers) {
    size_t j = at;
    bool unanswered = false;
    while (j < lines.size() && (lines[j].starts_with("[state ") ||
                                lines[j] == "[status? no answer]" || answers.MovedAway[j])) {
        unanswered = unanswered || lines[j] == "[status? no answer]";
        ++j;
    }
    if (j < lines.size() && answers.Of[j] >= 0 && AnswerAccepts(unsigned(answers.Of[j])))
        return answers.Late[j] || unanswered ? TConfirmation::Late : TConfirmation::InTime;
    return TConfirmation::None;
}

}  // namespace

void Ledger::ReadTranscript(int printer, const std::vector<std::string>& raw, TPaperCounts& paper,
                            Figures& f, std::vector<std::string>& bad) {
    std::map<int32_t, bool> confirmedHere;
    std::vector<std::string> lines;
    lines.reserve(raw.size());
    for (const std::string& l : raw)
        lines.push_back(StripMarks(l));
    const TAnswers answers = PlaceAnswers(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int64_t id = TaggedId(lines[i]);
        if (id < 0)
            continue;
        const Job* job = Find(int32_t(id));
        if (job == nullptr) {
            bad.push_back("printer " + std::to_string(printer) + " printed job " +
                          std::to_string(id) + ", which was never committed");
            continue;
        }
        const std::optional<size_t> at = WholeCopyEnd(lines, i, ExpectedLines(*job));
        if (!at)
            continue;  // cut short: the line dropped under it
        ++f.Copies;
        ++paper.Copies[job->Id];
        if (confirmedHere[job->Id])
            paper.SentAfterConfirmed[job->Id] = true;
        switch (ConfirmationAfter(lines, *at, answers)) {
            case TConfirmation::None:
                break;
            case TConfirmation::Late:
                ++f.Confirmed;
                ++f.ConfirmedLate;
                ++paper.Late[job->Id];
                break;
            case TConfirmation::InTime:
                ++f.Confirmed;
                ++paper.Confirmed[job->Id];
                confirmedHere[job->Id] = true;
                break;
        }
    }
}

void Ledger::CheckJob(int32_t id, const Job& job, TPaperCounts& paper,
                      const std::map<int, std::vector<std::string>>& transcripts, Figures& f,
                      std::vector<std::string>& bad) const {
    const std::string j = "job " + std::to_string(id) + ": ";
    ++f.Committed;
    f.Printed += job.Done > 0;
    f.Removed += job.Removed;
    f.Swept += job.Swept;
    const int c = paper.Confirmed[id];
    const int onPaper = c + paper.Late[id];
    if (paper.Copies[id] > onPaper)
        f.Retried += size_t(paper.Copies[id] - onPaper);
    if (job.Done > 1)
        bad.push_back(j + "reported done " + std::to_string(job.Done) + " times");
    for (const std::string& name : job.DoneNames)
        if (name != DoneName(job.Type))
            bad.push_back(j + "type " + std::to_string(job.Type) + " reported as " + name);
    if (job.Empty && paper.Copies[id] > 0)
        bad.push_back(j + "has no bytes but was printed");
    if (job.Done > 0 && !job.Empty && onPaper == 0)
        bad.push_back(j + "reported done, but no printer confirmed a whole copy" +
                      CopiesSeen(transcripts, job));
    if (c > 1 || paper.SentAfterConfirmed[id])
        bad.push_back(j + "sent again after the printer had confirmed it (" + std::to_string(c) +
                      " confirmed copies, " + std::to_string(paper.Late[id]) + " confirmed late)");
    if (c > 0 && job.Done == 0)
        bad.push_back(j + "confirmed by the printer but never reported done");
    if (job.Removed && (job.Done > 0 || c > 0))
        bad.push_back(j + "withdrawn by RemoveJob, yet printed or reported done");
    const int ends = (job.Done > 0) + job.Removed + job.Swept;
    if (ends == 0) {
        ++f.Lost;
        bad.push_back(j + "lost: neither printed, withdrawn nor queued at the end");
    } else if (ends > 1) {
        bad.push_back(j + "ended more than once");
    }
}

std::vector<std::string> Ledger::Check(const std::map<int, std::vector<std::string>>& transcripts) {
    std::vector<std::string> bad;
    Figures f;
    TPaperCounts paper;
    for (const auto& [printer, raw] : transcripts)
        ReadTranscript(printer, raw, paper, f, bad);
    for (const std::string& u : FUnknownDone)
        bad.push_back("done event for a job never committed: " + u);
    f.Expired = EventCount("ue_donejob");
    if (f.Expired != 0)
        bad.push_back(std::to_string(f.Expired) +
                      " expiry events, but no job of this run could expire");
    for (const auto& [id, job] : FJobs)
        CheckJob(id, job, paper, transcripts, f, bad);
    FFigures = f;
    FCopies = paper.Copies;
    return bad;
}

}  // namespace kestrane::e2e::soak
