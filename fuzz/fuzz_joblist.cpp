// The job list under random operation sequences, held against a plain model: a vector of
// records in commit order with their waiting flags. Operations: add, next job for a printer
// (with expiry), finish and give back the record a worker holds, remove by pair (with and
// without force), move the tick (across its wrap too), change a printer's status or take it
// away. The host's callback may re-enter the list from an expiry event (remove, add).
//
// After each operation the real list must equal the model, record by record. A NextJob is
// checked by what it must guarantee rather than by retracing its walk: every record that was
// there at the start of the pass, still there, waiting and expired is gone, nothing that was
// held or valid is gone, each drop brought its two events with the asking printer's number, and the
// record handed out is the one the own-then-backup rule picks from what is left.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "device/SerialApi.h"
#include "driver/HostCallback.h"
#include "driver/Registration.h"
#include "driver/TPrn.h"
#include "kestrane.h"
#include "rtl/Tick.h"

using namespace kestrane;
using kestrane::fuzz::Fail;

namespace {

uint32_t GNow = 0;
uint32_t Now() {
    return GNow;
}

struct TModel {
    const TPrintJob* Rec;
    uint16_t Printer, Backup;
    int32_t Id;
    uint16_t Type;
    bool Waiting;
    uint32_t Start, Expire;
};

std::vector<TModel> GModel;
fuzz::TInput* GIn = nullptr;
struct TEvent {
    std::string Name;
    int32_t Value;
};
std::vector<TEvent> GEvents;
bool GReenter = false;
int GReentries = 0;
uint16_t GStatus[6];  // printers 1..5: 0xFFFF absent
TPrn* GPrinters[6];

// The exports act on the library's one driver; the run looks into its job list.
TJobList& JobList() {
    return Driver().Jobs();
}

bool Expired(const TModel& m, uint32_t now) {
    if (m.Expire == 0)
        return false;
    if (m.Expire >= m.Start)
        return now > m.Expire;
    return now > m.Expire && now < m.Start;
}

bool Unavailable(uint16_t n) {
    return n < 1 || n > 5 || GStatus[n] == 0xFFFF || GStatus[n] > 1;
}

void CheckSame() {
    TJobList& list = JobList();
    if (list.Count() != GModel.size())
        Fail("list length differs from the model");
    for (size_t i = 0; i < GModel.size(); ++i) {
        const TPrintJob* r = list.At(i);
        const TModel& m = GModel[i];
        if (r != m.Rec || r->PrinterNo != m.Printer || r->BackupNo != m.Backup ||
            r->JobId != m.Id || r->JobType != m.Type || (r->Waiting != 0) != m.Waiting ||
            r->StartTick != m.Start || r->ExpireTick != m.Expire)
            Fail("record differs from the model");
    }
}

void AddJob(fuzz::TInput& in) {
    auto* job = new TPrintJob{};
    job->PrinterNo = uint16_t(in.Byte() % 7);  // 0 and 6: no such printer
    job->BackupNo = uint16_t(in.Byte() % 7);
    job->JobId = in.Byte() % 4;  // few ids: pairs repeat
    job->JobType = uint16_t(in.Byte() % 3);
    job->DataLen = uint16_t(in.Byte() % 5);
    job->Data = job->DataLen ? new uint8_t[job->DataLen]() : nullptr;
    job->Waiting = 1;
    const uint8_t kind = in.Byte();
    job->StartTick = kind & 1 ? GNow : GNow - in.Word();
    job->ExpireTick = kind & 2 ? 0 : job->StartTick + (uint32_t(in.Word()) << (kind >> 4));
    if (!JobList().Add(job))
        Fail("Add refused");
    GModel.push_back({job, job->PrinterNo, job->BackupNo, job->JobId, job->JobType, true,
                      job->StartTick, job->ExpireTick});
}

// Remove by pair, on list and model alike; returns whether both agreed.
void RemovePair(int32_t id, uint16_t type, bool force) {
    bool want = false;
    for (size_t i = 0; i < GModel.size(); ++i) {
        if (GModel[i].Id != id || GModel[i].Type != type)
            continue;
        if (force || GModel[i].Waiting) {
            GModel.erase(GModel.begin() + long(i));
            want = true;
        }
        break;
    }
    if (JobList().Remove(id, type, force) != want)
        Fail("Remove result differs from the model");
}

// Records present when the pass under way started (all of them the pass must look at), and
// how many records it dropped so far.
std::vector<const TPrintJob*> GBefore;
size_t GDropped = 0;

bool InList(const TPrintJob* rec) {
    for (size_t i = 0; i < JobList().Count(); ++i)
        if (JobList().At(i) == rec)
            return true;
    return false;
}

// Takes the records the expiry pass has dropped out of the model, checking each may go.
void Reconcile() {
    std::vector<TModel> left;
    for (const TModel& m : GModel) {
        if (InList(m.Rec)) {
            left.push_back(m);
            continue;
        }
        // A record the host added from an event may go in the same pass if it has expired
        // already; the pass need not reach it.
        if (!m.Waiting || !Expired(m, GNow))
            Fail("NextJob dropped a record that had not expired or was held");
        ++GDropped;
    }
    GModel = left;
}

int32_t KESTRANE_CALL Callback(int32_t, int32_t value, const char* name) {
    GEvents.push_back({name, value});
    // The host calls back into the list from inside the expiry pass.
    if (GReenter && GIn != nullptr && std::string(name) == "ue_getjob") {
        Reconcile();
        const uint8_t what = GIn->Byte();
        if (what % 3 == 1) {
            ++GReentries;
            RemovePair(GIn->Byte() % 4, uint16_t(GIn->Byte() % 3), false);
        } else if (what % 3 == 2) {
            ++GReentries;
            AddJob(*GIn);
        }
    }
    return 0;
}

void NextJob(uint16_t asking) {
    GBefore.clear();
    for (const TModel& m : GModel)
        GBefore.push_back(m.Rec);
    GDropped = 0;
    GEvents.clear();
    const TPrintJob* got = JobList().NextJob(asking);
    Reconcile();
    for (const TModel& m : GModel) {
        bool old = false;
        for (const TPrintJob* b : GBefore)
            old = old || b == m.Rec;
        if (old && m.Waiting && Expired(m, GNow))
            Fail("NextJob left an expired waiting record");
    }
    size_t pairs = 0;
    for (size_t i = 0; i < GEvents.size(); ++i) {
        if (GEvents[i].Name != "ue_getjob" || i + 1 >= GEvents.size() ||
            GEvents[i + 1].Name != "ue_donejob" || GEvents[i].Value != asking ||
            GEvents[i + 1].Value != asking)
            Fail("expiry events out of shape");
        ++pairs, ++i;
    }
    if (pairs != GDropped)
        Fail("not one event pair per dropped record");
    // The pick, by the rule, from what is left.
    const TModel* want = nullptr;
    for (const TModel& m : GModel)
        if (!want && m.Waiting && m.Printer == asking)
            want = &m;
    for (const TModel& m : GModel)
        if (!want && m.Waiting && m.Backup == asking && Unavailable(m.Printer))
            want = &m;
    if ((want ? want->Rec : nullptr) != got)
        Fail("NextJob handed out another record than the rule picks");
    for (TModel& m : GModel)
        if (m.Rec == got)
            m.Waiting = false;
}

// The model's index of the i-th held record, or -1.
long Held(uint8_t pick) {
    std::vector<long> held;
    for (size_t i = 0; i < GModel.size(); ++i)
        if (!GModel[i].Waiting)
            held.push_back(long(i));
    return held.empty() ? -1 : held[pick % held.size()];
}

struct TSetup {
    TSetup() {
        rtl::SetTickSource(&Now);
        InitCallbackEx(0, &Callback);
        for (uint16_t n = 1; n <= 5; ++n) {
            // Never started: only its status is read.
            GPrinters[n] = new TPrn(Driver().Jobs(), Driver().Events(), n,
                                    std::make_shared<TPrinterPort>(VastrelSerialApi(), n));
            GStatus[n] = 0xFFFF;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TSetup GSetup;
    fuzz::TInput in(data, size);
    GIn = &in;
    GNow = in.Long();
    int ops = 0;
    while (!in.Empty() && ops++ < 200) {
        const uint8_t op = in.Byte();
        switch (op % 9) {
            case 0:
            case 1:
                AddJob(in);
                break;
            case 2:
                GReenter = op & 0x80;
                NextJob(uint16_t(in.Byte() % 7));
                GReenter = false;
                break;
            case 3: {
                const long i = Held(in.Byte());
                if (i < 0)
                    break;
                if (!JobList().Finish(GModel[size_t(i)].Rec))
                    Fail("Finish of a held record failed");
                GModel.erase(GModel.begin() + i);
                break;
            }
            case 4: {
                const long i = Held(in.Byte());
                if (i < 0)
                    break;
                if (!JobList().Requeue(GModel[size_t(i)].Rec))
                    Fail("Requeue of a held record failed");
                GModel[size_t(i)].Waiting = true;
                break;
            }
            case 5:
                RemovePair(in.Byte() % 4, uint16_t(in.Byte() % 3), false);
                break;
            case 6: {
                // Forced removal frees held records too; only the list's owner would do that,
                // and no worker of this run holds a record any more afterwards.
                RemovePair(in.Byte() % 4, uint16_t(in.Byte() % 3), true);
                break;
            }
            case 7:
                GNow += op & 0x80 ? in.Long() : in.Word();
                break;
            case 8: {
                const uint16_t n = uint16_t(1 + in.Byte() % 5);
                const uint8_t s = in.Byte() % 6;
                const uint16_t codes[] = {0, 1, 4, 99, 100, 0xFFFF};
                GStatus[n] = codes[s];
                if (codes[s] == 0xFFFF) {
                    Driver().Printers().Set(n, nullptr);
                } else {
                    GPrinters[n]->FStatus = codes[s];
                    Driver().Printers().Set(n, GPrinters[n]);
                }
                break;
            }
        }
        CheckSame();
    }
    GIn = nullptr;
    // Freeing the list frees every record without events.
    GEvents.clear();
    JobList().Clear();
    GModel.clear();
    if (!GEvents.empty())
        Fail("events while freeing the list");
    return 0;
}
