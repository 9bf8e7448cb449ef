// ShowProperties on Linux: the GTK dialog lives in a module of its own (DialogModule.h),
// loaded on first use; here the library only decides whether there is a display at all and
// hands the module its exports.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "forms/Dialog.h"
#include "forms/DialogModule.h"
#include "kestrane.h"

namespace kestrane::forms {

namespace {

// Constant-initialised; the reference is never given back: the module is NODELETE anyway.
void* GDialogModule = nullptr;

const TKestraneDialogHost DialogHost = {
    sizeof(TKestraneDialogHost),
    &::AddPrinter,
    &::RemovePrinter,
    &::TransmitPrinterStatus,
    &::BeginJob,
    &::PrintLineLn,
    &::FeedPaper,
    &::NewPage,
    &::CommitJob,
    &::InitCallbackEx,
    &::KestraneDispatchFd,
    &::KestraneDispatch,
};

// The module sits beside this library, whatever the host's search path says.
std::string ModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr)
        return DialogModuleName;
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string(DialogModuleName)
                                      : self.substr(0, slash + 1) + DialogModuleName;
}

}  // namespace

void* DialogModuleEntry(const char* name, bool load) {
    if (GDialogModule == nullptr && load)
        GDialogModule = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    return GDialogModule != nullptr ? dlsym(GDialogModule, name) : nullptr;
}

// The font belongs to the dialog module, which outlives us; a library that never showed a
// dialog has not loaded the module and releases nothing.
void FreeMessageFont() {
    if (const auto free = reinterpret_cast<TKestraneFreeDialogFont>(
            DialogModuleEntry(FreeDialogFontEntry, false)))
        free();
}

bool ShowPropertiesDialog(int32_t window) {
    // Without a display nothing is loaded and nothing is shown.
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return false;
    const auto show =
        reinterpret_cast<TKestraneShowDialog>(DialogModuleEntry(ShowDialogEntry, true));
    if (show == nullptr)
        return false;
    // An X11 window id travels in the 32-bit argument.
    return show(&DialogHost, static_cast<uint32_t>(window)) != 0;
}

}  // namespace kestrane::forms
