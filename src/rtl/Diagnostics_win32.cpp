// The trace's thread is started with CreateThread so that its procedure is ours: its last step
// signals "left" (returning straight into ExitThread, see ThreadExit_win32.h), and the unload
// waits on that event, never on the thread handle (which would deadlock under the loader lock).
#include "WindowsApi_win32.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "rtl/Diagnostics.h"
#include "rtl/ThreadExit_win32.h"

namespace kestrane::rtl {

struct TPlainThread {
    HANDLE Entered = nullptr;
    HANDLE Left = nullptr;
    void (*Body)(void*) = nullptr;
    void* Arg = nullptr;
};

namespace {

// Bound of the wait for a new thread to begin running our code.
constexpr DWORD StartWaitMs = 5000;

void FreeRecord(TPlainThread* thread) {
    if (thread->Entered != nullptr)
        CloseHandle(thread->Entered);
    if (thread->Left != nullptr)
        CloseHandle(thread->Left);
    delete thread;
}

DWORD WINAPI PlainThreadProc(LPVOID arg) {
    auto* thread = static_cast<TPlainThread*>(arg);
    // Copied first: the joiner frees the record as soon as the event is signalled.
    const HANDLE left = thread->Left;
    SetEvent(thread->Entered);
    thread->Body(thread->Arg);
    detail::SignalAndExitThread(left);
}

}  // namespace

TPlainThread* StartPlainThread(void (*body)(void*), void* arg) {
    auto* thread = new (std::nothrow) TPlainThread;
    if (thread == nullptr)
        return nullptr;
    thread->Body = body;
    thread->Arg = arg;
    thread->Entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread->Left = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    detail::PrepareThreadExit();
    HANDLE handle = nullptr;
    if (thread->Entered != nullptr && thread->Left != nullptr)
        handle = CreateThread(nullptr, 0, &PlainThreadProc, thread, 0, nullptr);
    if (handle == nullptr) {
        FreeRecord(thread);
        return nullptr;
    }
    CloseHandle(handle);
    // Until it has passed the loader the thread could neither run nor be waited for under
    // the loader lock; once it runs our code the unload's wait covers it.
    WaitForSingleObject(thread->Entered, StartWaitMs);
    return thread;
}

bool JoinPlainThread(TPlainThread* thread, uint32_t ms) {
    if (WaitForSingleObject(thread->Left, ms) != WAIT_OBJECT_0)
        return false;
    FreeRecord(thread);
    return true;
}

void ClearSystemError() {
    SetLastError(0);
}

int32_t LastSystemError() {
    return static_cast<int32_t>(GetLastError());
}

void SystemErrorText(int32_t code, char* out, size_t size) {
    if (size == 0)
        return;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, out, static_cast<DWORD>(size), nullptr);
    if (n == 0) {
        std::snprintf(out, size, "error %ld", static_cast<long>(code));
        return;
    }
    // The system's texts end in CR LF (and often a full stop); a trace line must not.
    size_t len = std::strlen(out);
    while (len > 0 && (out[len - 1] == '\r' || out[len - 1] == '\n' || out[len - 1] == '.' ||
                       out[len - 1] == ' '))
        out[--len] = '\0';
}

bool LocalCalendar(int64_t seconds, std::tm& out) {
    const __time64_t t = static_cast<__time64_t>(seconds);
    return _localtime64_s(&out, &t) == 0;
}

uint32_t ProcessId() {
    return GetCurrentProcessId();
}

size_t Gb2312CharToUtf8(unsigned char lead, unsigned char trail, char* out) {
    if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE)
        return 0;
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    wchar_t wide[2] = {};
    constexpr UINT CodePage = 936;
    const int w = MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, pair, 2, wide, 2);
    if (w != 1)
        return 0;
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, 1, out, 4, nullptr, nullptr);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void ReportToSystem(const char* text) {
    char line[512];
    std::snprintf(line, sizeof line, "%s\n", text);
    OutputDebugStringA(line);
}

}  // namespace kestrane::rtl
