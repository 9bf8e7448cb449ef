// The library's twelve exports, in ordinal order. Each one only adapts the host's calling
// shape (16-bit arguments in 32-bit slots, -1/0 booleans, no exception past the export) onto
// the library's one driver, and traces the call.
#include "kestrane.h"

#include "device/EscPos.h"
#include "driver/Guard.h"
#include "driver/Registration.h"
#include "forms/Dialog.h"
#include "trace/Trace.h"

using namespace kestrane;

namespace {

// PrintLine and PrintLineLn: the same text, with or without the closing line feed.
int32_t PrintText(const char* name, bool lineFeed, const char* text, uint32_t len, uint32_t mode,
                  uint32_t red) {
    // A call that throws and a Text that returns false look alike to the host: both give 0.
    const int32_t result = Guarded([&] {
        return HostBool(Driver().Composition().Text(reinterpret_cast<const uint8_t*>(text),
                                                    Low16(len), Low16(mode), Low16(red), lineFeed));
    });
    // The text is traced with the same cut length the composition got: a len slot of 0x00010005
    // counts as 5 in both places.
    KTRACE_TEXT(text, Low16(len), "%s(len %u, mode %u, red %u) -> %ld", name, Low16(len),
                Low16(mode), Low16(red), static_cast<long>(result));
    return result;
}

}  // namespace

extern "C" {

int32_t KESTRANE_CALL AddPrinter(uint32_t printerNo) {
    // Cut once, so the driver and the trace name the same printer: a slot of 0xABCD0003 means
    // printer 3.
    const uint16_t n = Low16(printerNo);
    const int32_t result =
        Guarded([&] { return HostBool(Driver().AddPrinter(n, VastrelSerialApi())); });
    KTRACE("AddPrinter(%u) -> %d", n, result);
    return result;
}

int32_t KESTRANE_CALL RemovePrinter(uint32_t printerNo) {
    const uint16_t n = Low16(printerNo);
    // Kept outside the lambda because only the trace shows it. The host gets -1 whether or not a
    // printer was stopped; 0 means that the call threw.
    bool stopped = false;
    const int32_t result = Guarded([&] {
        stopped = Driver().RemovePrinter(n);
        return HostTrue;
    });
    KTRACE("RemovePrinter(%u) -> %d%s", n, result, stopped ? "" : " (no printer)");
    return result;
}

uint16_t KESTRANE_CALL TransmitPrinterStatus(uint32_t printerNo) {
    const uint16_t n = Low16(printerNo);
    // The failure value is given explicitly because Guarded's default is 0, which would reach the
    // host as a status; a throw must read as offline instead.
    const uint16_t status = Guarded([&] { return Driver().PrinterStatus(n); }, StatusOffline);
    KTRACE("TransmitPrinterStatus(%u) -> %u (%s)", n, status, StatusWords(status));
    return status;
}

int32_t KESTRANE_CALL BeginJob(uint32_t printerNo, uint32_t backupNo, int32_t jobId,
                               uint32_t jobType, uint32_t hours) {
    // Begin's outcome is not passed on: -1 says only that nothing was thrown. The job id keeps all
    // its 32 bits, while the other arguments are cut to 16.
    const int32_t result = Guarded([&] {
        Driver().Composition().Begin(Low16(printerNo), Low16(backupNo), jobId, Low16(jobType),
                                     Low16(hours));
        return HostTrue;
    });
    KTRACE("BeginJob(printer %u, backup %u, job %ld, type %u, hours %u) -> %ld", Low16(printerNo),
           Low16(backupNo), static_cast<long>(jobId), Low16(jobType), Low16(hours),
           static_cast<long>(result));
    return result;
}

int32_t KESTRANE_CALL CommitJob(void) {
    // Both start zeroed, so the trace prints defined values even when the body throws before
    // filling them.
    uint32_t bytes = 0;
    TPrintJob job{};
    const int32_t result = Guarded([&] {
        TDriver& driver = Driver();
        // Size and job are read before CommitJob, so the trace describes the composition as it
        // stood when the host committed it. Without a buffer the size counts as 0.
        const TFIFOBuffer* buffer = driver.Composition().Buffer();
        bytes = buffer != nullptr ? buffer->FSize : 0;
        job = driver.Composition().PendingJob();
        return HostBool(driver.CommitJob());
    });
    KTRACE("CommitJob() -> %ld (job %ld type %u for printer %u, backup %u, %lu bytes)",
           static_cast<long>(result), static_cast<long>(job.JobId), job.JobType, job.PrinterNo,
           job.BackupNo, static_cast<unsigned long>(bytes));
    return result;
}

int32_t KESTRANE_CALL RemoveJob(int32_t jobId, uint32_t jobType) {
    // The type is cut to 16 bits but the id is not, the same as in BeginJob, so a pair given there
    // names the same job here.
    const int32_t result =
        Guarded([&] { return HostBool(Driver().RemoveJob(jobId, Low16(jobType))); });
    KTRACE("RemoveJob(job %ld, type %u) -> %ld", static_cast<long>(jobId), Low16(jobType),
           static_cast<long>(result));
    return result;
}

int32_t KESTRANE_CALL FeedPaper(uint32_t lines) {
    // The cut wraps large counts: 65537 lines arrive as 1, and 65536 as 0.
    const int32_t result =
        Guarded([&] { return HostBool(Driver().Composition().Feed(Low16(lines))); });
    KTRACE("FeedPaper(%u) -> %ld", Low16(lines), static_cast<long>(result));
    return result;
}

int32_t KESTRANE_CALL NewPage(void) {
    const int32_t result = Guarded([] { return HostBool(Driver().Composition().NewPage()); });
    KTRACE("NewPage() -> %ld", static_cast<long>(result));
    return result;
}

int32_t KESTRANE_CALL PrintLine(const char* text, uint32_t len, uint32_t mode, uint32_t red) {
    // The name goes along so that the shared body's trace line tells which of the two exports was
    // called.
    return PrintText("PrintLine", false, text, len, mode, red);
}

int32_t KESTRANE_CALL PrintLineLn(const char* text, uint32_t len, uint32_t mode, uint32_t red) {
    return PrintText("PrintLineLn", true, text, len, mode, red);
}

int32_t KESTRANE_CALL InitCallbackEx(int32_t context, TDriverCallback callback) {
    // A null callback is accepted and also returns -1; the trace line tells the two cases apart.
    const int32_t result = Guarded([&] {
        Driver().SetCallback(context, callback);
        return HostTrue;
    });
    KTRACE("InitCallbackEx(%ld, %s) -> %d", static_cast<long>(context),
           callback ? "callback" : "null", result);
    return result;
}

int32_t KESTRANE_CALL ShowProperties(int32_t window) {
    // The window value goes through at full width, and a dialog that throws gives the host the
    // same 0 as one that returns false.
    return Guarded([&] { return HostBool(forms::ShowPropertiesDialog(window)); });
}

}  // extern "C"
