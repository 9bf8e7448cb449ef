// A test host for the property dialog under Wine: loads Kestrane.dll as a host does, opens the
// dialog through ShowProperties over a window of its own, and drives it from a timer of the
// same thread the way an operator would (pick the port, press the button, close it), while the
// dialog's own modal loop runs. What the log held when the dialog went away is taken by a CBT
// hook and compared with a successful run's.
//
//   dialog_host run    PORT RAWFILE   full run; a close asked for during the wait
//   dialog_host empty  PORT RAWFILE   the test text emptied first
//   dialog_host taken  PORT           the host added the printer itself first
//   dialog_host shot   PORT DIR       waits at DIR/<name>.ready / .done for screenshots
#include "WindowsApi_win32.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "TestLog.h"
#include "forms/model/PrnPropertyLayout.h"
#include "forms/model/TestTexts.h"
#include "forms/model/WideText.h"
#include "kestrane.h"

namespace {

using namespace kestrane::forms;
using namespace kestrane::forms::test;

using ShowPropertiesFn = int32_t(__stdcall*)(int32_t);
using PrinterFn = int32_t(__stdcall*)(uint32_t);

struct THost {
    std::string Scenario;
    uint16_t Port = 0;
    std::string File;  // raw bytes file, or the screenshot folder
    HWND Window = nullptr;
    HWND Dialog = nullptr;
    int Phase = 0;
    DWORD PhaseStart = 0;
    std::string FinalLog;  // memoResult when the dialog was destroyed
    std::vector<std::string> Failures;
    bool SawDisabledHost = false;
    bool SawDisabledButton = false;
    bool ClosePosted = false;
    bool ClosedEarly = false;
    RECT DialogRect{};
} GG;

void Fail(const std::string& what) {
    GG.Failures.push_back(what);
}

HWND Control(TPropertyControl c) {
    return GetDlgItem(GG.Dialog, ControlIdBase + int(c));
}

std::string Text(HWND w) {
    const int n = GetWindowTextLengthW(w);
    std::wstring s(size_t(n) + 1, L'\0');
    s.resize(size_t(GetWindowTextW(w, s.data(), n + 1)));
    return WideToUtf8(s);
}

BOOL CALLBACK FindDialog(HWND w, LPARAM) {
    wchar_t caption[64] = {};
    GetWindowTextW(w, caption, 64);
    if (IsWindowVisible(w) && WideToUtf8(caption) == PropertyFormCaption) {
        GG.Dialog = w;
        return FALSE;
    }
    return TRUE;
}

LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_DESTROYWND && GG.Dialog != nullptr && HWND(wParam) == GG.Dialog)
        GG.FinalLog = Text(Control(CtlMemoResult));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Touch(const std::string& path) {
    std::ofstream(path) << "1\n";
}

void NextPhase() {
    ++GG.Phase;
    GG.PhaseStart = GetTickCount();
}

DWORD InPhase() {
    return GetTickCount() - GG.PhaseStart;
}

bool LogEnds() {
    const TLog log = LogLines(Text(Control(CtlMemoResult)));
    return !log.empty() && log.back() == EndLine;
}

void SelectPortAndClick() {
    const HWND port = Control(CtlCbboxPort);
    SendMessageW(port, CB_SETCURSEL, WPARAM(GG.Port - 1), 0);
    SendMessageW(GG.Dialog, WM_COMMAND, MAKEWPARAM(ControlIdBase + CtlCbboxPort, CBN_SELCHANGE),
                 LPARAM(port));
    if (Text(port) != PortName(GG.Port))
        Fail("port box shows " + Text(port));
    PostMessageW(Control(CtlBtnTest), BM_CLICK, 0, 0);
}

// One tick of the operator: runs inside whichever loop is dispatching (the dialog's modal
// loop, or the waits of a test run).
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (GG.Phase > 0 && GG.Dialog != nullptr && !IsWindow(GG.Dialog))
        return;
    if (GG.Window != nullptr && GG.Dialog != nullptr && !IsWindowEnabled(GG.Window))
        GG.SawDisabledHost = true;
    switch (GG.Phase) {
        case 0:  // the dialog shows up
            EnumThreadWindows(GetCurrentThreadId(), &FindDialog, 0);
            if (GG.Dialog == nullptr) {
                if (InPhase() > 10000) {
                    Fail("no dialog");
                    PostQuitMessage(1);
                }
                return;
            }
            GetWindowRect(GG.Dialog, &GG.DialogRect);
            if (GG.Scenario == "empty")
                SetWindowTextW(Control(CtlMemoTest), L"");
            NextPhase();
            if (GG.Scenario == "shot") {
                Touch(GG.File + "/open.ready");
                return;
            }
            SelectPortAndClick();
            return;
        case 1:
            if (GG.Scenario == "shot") {
                if (!FileExists(GG.File + "/open.done"))
                    return;
                SelectPortAndClick();
                NextPhase();
                return;
            }
            if (!IsWindowEnabled(Control(CtlBtnTest)))
                GG.SawDisabledButton = true;
            if (GG.Scenario == "run" && !GG.ClosePosted &&
                Text(Control(CtlMemoResult)).find(WaitLine) != std::string::npos) {
                // The operator closes the dialog during the wait: it must stay until the end.
                PostMessageW(GG.Dialog, WM_CLOSE, 0, 0);
                GG.ClosePosted = true;
                return;
            }
            if (GG.ClosePosted && !LogEnds() && !IsWindowVisible(GG.Dialog))
                GG.ClosedEarly = true;
            if (GG.Scenario != "run" && LogEnds()) {
                NextPhase();
                PostMessageW(GG.Dialog, WM_CLOSE, 0, 0);
            }
            if (InPhase() > 40000) {
                Fail("the run did not end");
                PostMessageW(GG.Dialog, WM_CLOSE, 0, 0);
            }
            return;
        case 2:
            if (GG.Scenario == "shot" && LogEnds()) {
                Touch(GG.File + "/after.ready");
                NextPhase();
            }
            return;
        case 3:
            if (FileExists(GG.File + "/after.done")) {
                NextPhase();
                PostMessageW(GG.Dialog, WM_CLOSE, 0, 0);
            }
            return;
        default:
            return;
    }
}

std::wstring LibraryPath() {
    std::wstring path = L"Z:";
    for (const char* c = KESTRANE_LIBRARY_PATH; *c != 0; ++c)
        path += *c == '/' ? L'\\' : wchar_t(*c);
    return path;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void CheckRawBytes(const std::string& text) {
    const std::string raw = ReadFile(GG.File);
    size_t from = 0;
    for (int job = 1; job <= 5; ++job) {
        const std::string expected = ExpectedJobBytes(job, text);
        const size_t at = FindBytes(raw, expected, from);
        if (at == std::string::npos) {
            Fail("job " + std::to_string(job) + "'s bytes (" + std::to_string(expected.size()) +
                 ") not on the line after offset " + std::to_string(from));
            return;
        }
        from = at + expected.size();
    }
    // The fifth job ends with the cut.
    if (raw.find("\x1bi") == std::string::npos)
        Fail("no cut on the line");
    std::printf("raw bytes: %zu, all five jobs found in order\n", raw.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    GG.Scenario = argv[1];
    GG.Port = uint16_t(std::atoi(argv[2]));
    GG.File = argc > 3 ? argv[3] : "";

    const HMODULE library =
        LoadLibraryExW(LibraryPath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) {
        std::printf("cannot load Kestrane.dll: %lu\n", GetLastError());
        return 1;
    }
    const auto resolve = [&](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(library, name));
    };
    const auto showProperties = reinterpret_cast<ShowPropertiesFn>(resolve("ShowProperties"));
    const auto addPrinter = reinterpret_cast<PrinterFn>(resolve("AddPrinter"));
    const auto removePrinter = reinterpret_cast<PrinterFn>(resolve("RemovePrinter"));
    if (showProperties == nullptr || addPrinter == nullptr || removePrinter == nullptr ||
        resolve(MAKEINTRESOURCEA(12)) != reinterpret_cast<void*>(showProperties))
        Fail("ShowProperties is not export 12");

    // The host's own window, over which the dialog is centred.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KestraneTestHost";
    RegisterClassW(&wc);
    GG.Window = CreateWindowExW(0, wc.lpszClassName, L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                30, 700, 500, nullptr, nullptr, wc.hInstance, nullptr);

    if (GG.Scenario == "taken" && addPrinter(0xABCD0000u | GG.Port) != -1)
        Fail("the host could not add its own printer");

    const HHOOK hook = SetWindowsHookExW(WH_CBT, &CbtHook, nullptr, GetCurrentThreadId());
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &Tick);
    GG.PhaseStart = GetTickCount();
    const DWORD started = GetTickCount();
    // "taken": no window given, so the work area is where it is centred.
    const int32_t window =
        GG.Scenario == "taken" ? 0 : int32_t(reinterpret_cast<intptr_t>(GG.Window));
    const int32_t result = showProperties(window);
    const DWORD took = GetTickCount() - started;
    KillTimer(nullptr, timer);
    UnhookWindowsHookEx(hook);

    if (result != -1)
        Fail("ShowProperties gave " + std::to_string(result));
    if (IsWindow(GG.Dialog))
        Fail("the dialog outlived ShowProperties");
    if (GG.Window != nullptr && !IsWindowEnabled(GG.Window))
        Fail("the host window is still disabled");
    if (window != 0 && !GG.SawDisabledHost)
        Fail("the host window was not disabled while the dialog was open");

    // Centred: over the host's window, or over the work area.
    RECT over{};
    if (window != 0)
        GetWindowRect(GG.Window, &over);
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
    const LONG w = GG.DialogRect.right - GG.DialogRect.left;
    const LONG h = GG.DialogRect.bottom - GG.DialogRect.top;
    if (GG.DialogRect.left != over.left + (over.right - over.left - w) / 2 ||
        GG.DialogRect.top != over.top + (over.bottom - over.top - h) / 2)
        Fail("the dialog is not centred");

    const TLog log = LogLines(GG.FinalLog);
    std::printf("--- log (%zu lines, dialog open %lu ms) ---\n%s\n---\n", log.size(), took,
                GG.FinalLog.c_str());
    if (GG.Scenario == "run" || GG.Scenario == "empty") {
        for (const std::string& p : CheckSuccessLog(log, GG.Port))
            Fail(p);
        if (!GG.SawDisabledButton)
            Fail("btnTest was not disabled during the run");
        CheckRawBytes(GG.Scenario == "empty" ? "" : TestText("\r\n"));
    }
    if (GG.Scenario == "run") {
        if (!GG.ClosePosted)
            Fail("no close was asked for during the run");
        if (GG.ClosedEarly)
            Fail("the dialog closed before the run's end");
    }
    if (GG.Scenario == "taken") {
        const TLog expected = {StartLine, InitLine(PortName(GG.Port), false), EndLine};
        if (StepLines(log) != expected)
            Fail("the log of a taken port differs");
        removePrinter(GG.Port);
    }
    if (GG.Scenario == "shot" && (log.empty() || log.back() != EndLine))
        Fail("the screenshot run did not end");

    DestroyWindow(GG.Window);
    FreeLibrary(library);
    for (const std::string& f : GG.Failures)
        std::printf("FAILED: %s\n", f.c_str());
    std::printf("%s\n", GG.Failures.empty() ? "PASSED" : "FAILED");
    return GG.Failures.empty() ? 0 : 1;
}
