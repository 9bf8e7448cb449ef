// What the thread layer needs of the platform: start a thread, know when it has left our code,
// reap it. One implementation per platform (Thread_win32.cpp, Thread_posix.cpp).
#pragma once

#include "rtl/Thread.h"

namespace kestrane::rtl::detail {

// Registers a new thread, stores its record in *slot (a field of the thread object) and then
// starts it running RunThreadBody(thread): once started, a thread that frees itself may be
// gone at any moment, so nothing may be written to the object afterwards. The registry owns
// the record; it outlives the thread object when the thread frees itself. Throws
// std::system_error, leaving *slot untouched.
void StartThread(TThread* thread, TThreadRecord** slot);

// From another thread: waits until the thread has left library code, then forgets it.
void JoinThread(TThreadRecord* record);

}  // namespace kestrane::rtl::detail
