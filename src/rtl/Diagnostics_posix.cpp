#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "rtl/Diagnostics.h"

namespace kestrane::rtl {

struct TPlainThread {
    pthread_t Handle{};
    void (*Body)(void*) = nullptr;
    void* Arg = nullptr;
};

namespace {

void* PlainThreadProc(void* arg) {
    auto* thread = static_cast<TPlainThread*>(arg);
    thread->Body(thread->Arg);
    return nullptr;
}

}  // namespace

TPlainThread* StartPlainThread(void (*body)(void*), void* arg) {
    auto* thread = new (std::nothrow) TPlainThread;
    if (thread == nullptr)
        return nullptr;
    thread->Body = body;
    thread->Arg = arg;
    if (pthread_create(&thread->Handle, nullptr, &PlainThreadProc, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

bool JoinPlainThread(TPlainThread* thread, uint32_t /*ms*/) {
    // Inside dlclose nothing can keep the code mapped, so the thread must have ended before
    // the unload goes on: a join, however long the last write takes.
    pthread_join(thread->Handle, nullptr);
    delete thread;
    return true;
}

void ClearSystemError() {
    errno = 0;
}

int32_t LastSystemError() {
    return errno;
}

void SystemErrorText(int32_t code, char* out, size_t size) {
    if (size == 0)
        return;
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(code, out, size);
    if (text != out) {
        strncpy(out, text, size - 1);
        out[size - 1] = '\0';
    }
}

bool LocalCalendar(int64_t seconds, std::tm& out) {
    const time_t t = static_cast<time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

uint32_t ProcessId() {
    return static_cast<uint32_t>(getpid());
}

}  // namespace kestrane::rtl
