#include <errno.h>
#include <iconv.h>
#include <pthread.h>
#include <stdio.h>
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

size_t Gb2312CharToUtf8(unsigned char lead, unsigned char trail, char* out) {
    if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE)
        return 0;
    // Opened per character: ticket text is traced only on request, and a shared descriptor
    // would need a lock, since any thread may write a line.
    const iconv_t cd = iconv_open("UTF-8", "GB2312");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char* in = pair;
    size_t inLeft = sizeof pair;
    char* o = out;
    size_t oLeft = 4;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || inLeft != 0)
        return 0;
    return static_cast<size_t>(o - out);
}

void ReportToSystem(const char* text) {
    fprintf(stderr, "%s\n", text);
    fflush(stderr);
}

}  // namespace kestrane::rtl
