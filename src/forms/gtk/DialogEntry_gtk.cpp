// The dialog module's two entries (forms/DialogModule.h): the GTK side of ShowProperties, and
// the release of the message font at the library's unload.
#include <gtk/gtk.h>

#include "forms/DialogModule.h"
#include "forms/gtk/TPrnPropertyForm_gtk.h"

namespace kestrane::forms::gtk {

namespace {

// ITestLibrary on the library's exports as the library handed them over.
class THostLibrary final : public ITestLibrary {
  public:
    explicit THostLibrary(const TKestraneDialogHost& host) : FHost(host) {}
    int32_t AddPrinter(uint16_t printerNo) override { return FHost.AddPrinter(printerNo); }
    int32_t RemovePrinter(uint16_t printerNo) override { return FHost.RemovePrinter(printerNo); }
    uint16_t TransmitPrinterStatus(uint16_t printerNo) override {
        return FHost.TransmitPrinterStatus(printerNo);
    }
    int32_t BeginJob(uint16_t printerNo, uint16_t backupNo, int32_t jobId, uint16_t jobType,
                     uint16_t hours) override {
        return FHost.BeginJob(printerNo, backupNo, jobId, jobType, hours);
    }
    int32_t PrintLineLn(const char* text, uint16_t len, uint16_t mode, uint16_t red) override {
        return FHost.PrintLineLn(text, len, mode, red);
    }
    int32_t FeedPaper(uint16_t lines) override { return FHost.FeedPaper(lines); }
    int32_t NewPage() override { return FHost.NewPage(); }
    int32_t CommitJob() override { return FHost.CommitJob(); }
    int32_t InitCallbackEx(int32_t context, TDriverCallback callback) override {
        return FHost.InitCallbackEx(context, callback);
    }

  private:
    const TKestraneDialogHost& FHost;
};

bool GGtkTried = false;

bool InitGtk() {
    // A host that runs GTK itself has initialised it already, and chosen its own settings.
    if (!GGtkTried && gdk_display_get_default() == nullptr) {
        // The host's window is an X11 one; and a driver leaves the process' locale alone.
        gdk_set_allowed_backends("x11");
        gtk_disable_setlocale();
    }
    GGtkTried = true;
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

}  // namespace

}  // namespace kestrane::forms::gtk

extern "C" __attribute__((visibility("default"))) int32_t KestraneShowDialog(
    const TKestraneDialogHost* host, uint32_t xid) {
    using namespace kestrane::forms;
    try {
        if (host == nullptr || host->Size != sizeof(TKestraneDialogHost))
            return 0;
        // One dialog at a time: a second one would take the callback registration from the
        // first and leave none when it closed.
        if (OpenPropertyForm() != nullptr)
            return 0;
        if (!gtk::InitGtk())
            return 0;
        gtk::THostLibrary library(*host);
        gtk::TPrnPropertyForm form(library, *host);  // FormCreate here, FormDestroy always
        form.SetOwner(xid);
        form.CenterOnWindow(xid);
        form.ShowModal();
        return -1;
    } catch (...) {
        return 0;
    }
}

extern "C" __attribute__((visibility("default"))) void KestraneFreeDialogFont(void) {
    kestrane::forms::gtk::FreeMessageFont();
}
