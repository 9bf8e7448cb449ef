// ITestLibrary on the library's own exports, called as a host calls them (the 16-bit
// arguments in their 32-bit slots).
#pragma once

#include "forms/model/TTestRun.h"

namespace kestrane::forms {

// Forwards each call of the test interface to the global function of the same name, passing
// arguments and result through unchanged. It holds no state of its own, so separate instances
// reach the same exports and a run behaves the same through either of them.
class TExportedLibrary final : public ITestLibrary {
  public:
    // The leading :: matters: inside the class the bare name finds this member first, and the call
    // would recurse without end.
    int32_t AddPrinter(uint16_t printerNo) override { return ::AddPrinter(printerNo); }
    int32_t RemovePrinter(uint16_t printerNo) override { return ::RemovePrinter(printerNo); }
    uint16_t TransmitPrinterStatus(uint16_t printerNo) override {
        return ::TransmitPrinterStatus(printerNo);
    }
    int32_t BeginJob(uint16_t printerNo, uint16_t backupNo, int32_t jobId, uint16_t jobType,
                     uint16_t hours) override {
        return ::BeginJob(printerNo, backupNo, jobId, jobType, hours);
    }
    int32_t PrintLineLn(const char* text, uint16_t len, uint16_t mode, uint16_t red) override {
        return ::PrintLineLn(text, len, mode, red);
    }
    int32_t FeedPaper(uint16_t lines) override { return ::FeedPaper(lines); }
    int32_t NewPage() override { return ::NewPage(); }
    int32_t CommitJob() override { return ::CommitJob(); }
    int32_t InitCallbackEx(int32_t context, TDriverCallback callback) override {
        return ::InitCallbackEx(context, callback);
    }
};

}  // namespace kestrane::forms
