// The owner-thread dispatcher on the platform's own loop: the hidden window's messages on
// Windows, the eventfd and KestraneDispatch on Linux.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ThreadTestUtil.h"
#include "common/TSyncHelper.h"
#include "rtl/Thread.h"

#if defined(_WIN32)
#include "WindowsApi_win32.h"
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include "kestrane.h"
#endif

using kestrane::TSyncHelper;
using kestrane::test::TLambdaThread;
using kestrane::test::TWakeCounter;
using kestrane::test::WaitUntil;
namespace rtl = kestrane::rtl;

namespace {

// The owner thread's event loop, seen from a test.
class Loop {
  public:
    explicit Loop(TSyncHelper& helper) : FHelper(helper) {}

    // A wake-up is waiting to be dispatched.
    bool Pending() {
#if defined(_WIN32)
        MSG msg;
        return PeekMessageW(&msg, Window(), TSyncHelper::WakeMessage, TSyncHelper::WakeMessage,
                            PM_NOREMOVE) != 0;
#else
        pollfd p{FHelper.EventFd(), POLLIN, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
#endif
    }

    // Dispatches one wake-up the way the host's loop would: one message (Windows), one
    // KestraneDispatch when the descriptor is readable (Linux). False when none was waiting.
    bool DispatchOne() {
#if defined(_WIN32)
        MSG msg;
        if (PeekMessageW(&msg, Window(), TSyncHelper::WakeMessage, TSyncHelper::WakeMessage,
                         PM_REMOVE) == 0) {
            return false;
        }
        DispatchMessageW(&msg);
        return true;
#else
        if (!Pending()) {
            return false;
        }
        FLastCount = KestraneDispatch();
        return true;
#endif
    }

#if defined(_WIN32)
    HWND Window() const {
        return static_cast<HWND>(FHelper.Window());
    }
#else
    int LastCount() const {
        return FLastCount;
    }
#endif

  private:
    TSyncHelper& FHelper;
#if !defined(_WIN32)
    int FLastCount = -2;
#endif
};

class Dispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        kestrane::CreateSyncHelper();
        ASSERT_NE(kestrane::SyncHelper(), nullptr);
        loop = std::make_unique<Loop>(*kestrane::SyncHelper());
    }
    void TearDown() override {
        loop.reset();
        kestrane::FreeSyncHelper();
    }
    TSyncHelper& Helper() { return *kestrane::SyncHelper(); }
    std::unique_ptr<Loop> loop;
};

// A worker that makes one request and records what came of it.
struct Requester {
    std::atomic<bool> stepRan{false};
    std::atomic<bool> stepOnOwner{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> aborted{false};
    std::string failure;  // read after WaitFor
    std::function<void()> step = [] {};
    TLambdaThread thread{[this](TLambdaThread& self) {
        try {
            self.Synchronize([this] {
                stepOnOwner = rtl::IsOwnerThread();
                stepRan = true;
                step();
            });
        } catch (const rtl::TSyncAborted&) {
            aborted = true;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        returned = true;
    }};
};

TEST_F(Dispatch, TwoRequestsAreServedByOneDrain) {
    TWakeCounter wakes(Helper());
    Requester a, b;
    a.thread.Resume();
    b.thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(2));
    EXPECT_FALSE(a.stepRan || b.stepRan);

    ASSERT_TRUE(loop->DispatchOne());
    EXPECT_TRUE(a.stepRan);
    EXPECT_TRUE(b.stepRan);
    EXPECT_TRUE(a.stepOnOwner);
    EXPECT_TRUE(b.stepOnOwner);
#if defined(_WIN32)
    // Each request posted a message; the second finds nothing to do.
    ASSERT_TRUE(loop->Pending());
    ASSERT_TRUE(loop->DispatchOne());
#else
    EXPECT_EQ(loop->LastCount(), 2);
    EXPECT_EQ(KestraneDispatch(), 0);
#endif
    EXPECT_FALSE(loop->Pending());
    a.thread.WaitFor();
    b.thread.WaitFor();
    EXPECT_TRUE(a.returned && b.returned);
    EXPECT_EQ(a.failure, "");
    EXPECT_FALSE(a.aborted || b.aborted);
}

#if !defined(_WIN32)
// Printers that started together ask together every poll: a drain then serves a hundred
// requests, and each served request must wake its own worker only. Waking every waiter each
// time made such a drain cost thousands of context switches.
TEST_F(Dispatch, ServingARequestWakesOnlyItsOwnWorker) {
    constexpr int Workers = 100;
    TWakeCounter wakes(Helper());
    std::vector<std::unique_ptr<Requester>> requesters;
    for (int i = 0; i < Workers; ++i) {
        requesters.push_back(std::make_unique<Requester>());
        // A step takes a moment, as a list operation with its callbacks does: long enough
        // for woken workers to look at their request and go back to sleep.
        requesters.back()->step = [] {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        };
        requesters.back()->thread.Resume();
    }
    ASSERT_TRUE(wakes.WaitFor(Workers));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all of them waiting
    auto switches = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_nvcsw;
    };
    const long before = switches();
    ASSERT_TRUE(loop->DispatchOne());
    EXPECT_EQ(loop->LastCount(), Workers);
    for (auto& r : requesters)
        r->thread.WaitFor();
    const long during = switches() - before;
    // Each worker wakes once or twice (its step was served, then it ends) and the owner thread
    // sleeps in each step: a few per worker. Waking all waiters per request costs about
    // Workers * Workers / 2.
    EXPECT_LT(during, 6 * Workers);
    for (auto& r : requesters)
        EXPECT_TRUE(r->stepRan && r->returned);
}
#endif

TEST_F(Dispatch, RequestWaitsWhileTheOwnerThreadIsBusy) {
    TWakeCounter wakes(Helper());
    Requester a;
    a.thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    // The owner thread is "inside an export": it does not dispatch.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(a.stepRan);
    EXPECT_FALSE(a.returned);
    EXPECT_TRUE(loop->Pending());

    ASSERT_TRUE(loop->DispatchOne());
    EXPECT_TRUE(a.stepRan);
    a.thread.WaitFor();
    EXPECT_TRUE(a.returned);
}

TEST_F(Dispatch, FailingStepReleasesItsWorkerAndTheNextStepRuns) {
    TWakeCounter wakes(Helper());
    Requester a, b;
    a.step = [] { throw std::runtime_error("paper jam"); };
    a.thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    b.thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(2));

    ASSERT_TRUE(loop->DispatchOne());  // must not throw into the loop
    a.thread.WaitFor();
    b.thread.WaitFor();
    EXPECT_EQ(a.failure, "paper jam");
    EXPECT_TRUE(b.stepRan);
    EXPECT_EQ(b.failure, "");
    EXPECT_FALSE(a.aborted || b.aborted);
}

TEST_F(Dispatch, RequestOnTheOwnerThreadRunsInlineAndPostsNothing) {
    TWakeCounter wakes(Helper());
    TLambdaThread never([](TLambdaThread&) {});  // not started: we call it from here
    bool ran = false;
    never.Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(wakes.Count(), 0);
    EXPECT_FALSE(loop->Pending());
    // A failure comes straight back, nothing is kept.
    EXPECT_THROW(never.Synchronize([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(loop->Pending());
}

TEST_F(Dispatch, RequestQueuedDuringADrainLeavesAWakeUp) {
    TWakeCounter wakes(Helper());
    Requester b;
    Requester a;
    // a's step runs on the owner thread; while it runs, b queues its request.
    a.step = [&] {
        b.thread.Resume();
        ASSERT_TRUE(wakes.WaitFor(2));
    };
    a.thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    ASSERT_TRUE(loop->DispatchOne());
    EXPECT_TRUE(a.stepRan);
    EXPECT_FALSE(b.stepRan);  // only what was queued when the drain began
#if !defined(_WIN32)
    EXPECT_EQ(loop->LastCount(), 1);
#endif
    EXPECT_TRUE(loop->Pending());  // no lost wake-up
    ASSERT_TRUE(WaitUntil([&] {
        loop->DispatchOne();
        return b.stepRan.load();
    }));
    b.thread.WaitFor();
    a.thread.WaitFor();
    EXPECT_TRUE(b.returned);
}

#if defined(_WIN32)
TEST_F(Dispatch, OtherMessagesGetTheDefaultWindowProcedure) {
    const HWND w = loop->Window();
    ASSERT_TRUE(IsWindow(w));
    EXPECT_EQ(SendMessageW(w, WM_USER + 5, 7, 9), DefWindowProcW(w, WM_USER + 5, 7, 9));
    // The default procedure keeps a window's text: only a real DefWindowProc call answers 5.
    ASSERT_TRUE(SetWindowTextW(w, L"hello"));
    EXPECT_EQ(SendMessageW(w, WM_GETTEXTLENGTH, 0, 0), 5);
    EXPECT_EQ(DefWindowProcW(w, WM_GETTEXTLENGTH, 0, 0), 5);
    wchar_t text[16] = {};
    EXPECT_EQ(SendMessageW(w, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(text)), 5);
    EXPECT_EQ(std::wstring(text), L"hello");
}

TEST_F(Dispatch, WakeMessagePostsWithZeroParameters) {
    TWakeCounter wakes(Helper());
    Requester a;
    a.thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, loop->Window(), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, 2357u);
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(msg.lParam, 0);
    EXPECT_FALSE(a.stepRan);
    DispatchMessageW(&msg);
    EXPECT_TRUE(a.stepRan);
    a.thread.WaitFor();
}
#else
TEST_F(Dispatch, DispatchFromAnotherThreadRunsNothing) {
    TWakeCounter wakes(Helper());
    Requester a;
    a.thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    int result = 0;
    std::thread other([&] { result = KestraneDispatch(); });
    other.join();
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(a.stepRan);
    EXPECT_TRUE(loop->Pending());
    EXPECT_EQ(KestraneDispatchFd(), Helper().EventFd());
    ASSERT_TRUE(loop->DispatchOne());
    EXPECT_EQ(loop->LastCount(), 1);
    a.thread.WaitFor();
}
#endif

TEST_F(Dispatch, ReleaseFailsWaitingAndLaterRequests) {
    TWakeCounter wakes(Helper());
    Requester a;
    a.thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    rtl::ReleaseAllSynchronize();
    ASSERT_TRUE(WaitUntil([&] { return a.returned.load(); }, 2000));
    EXPECT_TRUE(a.aborted);
    EXPECT_FALSE(a.stepRan);

    // Later requests fail at once, queue nothing and wake nobody.
    Requester b;
    b.thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return b.returned.load(); }, 2000));
    EXPECT_TRUE(b.aborted);
    EXPECT_EQ(wakes.Count(), 1);
    for (int i = 0; i < 10 && loop->DispatchOne(); ++i) {
    }
    EXPECT_FALSE(loop->Pending());
    EXPECT_FALSE(a.stepRan || b.stepRan);
}

TEST(DispatchLifetime, DestroyedDispatcherLeavesNoHookAndNoWindow) {
    kestrane::CreateSyncHelper();
    TSyncHelper* helper = kestrane::SyncHelper();
    ASSERT_NE(helper, nullptr);
    const rtl::TWakeHook hook = rtl::WakeMainThread();
    EXPECT_EQ(hook.Object, helper);
    EXPECT_EQ(hook.Code, &TSyncHelper::WakeMain);
    EXPECT_TRUE(rtl::IsOwnerThread());
#if defined(_WIN32)
    const HWND w = static_cast<HWND>(helper->Window());
    ASSERT_TRUE(IsWindow(w));
#else
    const int fd = helper->EventFd();
    ASSERT_GE(fcntl(fd, F_GETFD), 0);
#endif
    kestrane::FreeSyncHelper();
    EXPECT_EQ(kestrane::SyncHelper(), nullptr);
    EXPECT_EQ(rtl::WakeMainThread().Object, nullptr);
    EXPECT_EQ(rtl::WakeMainThread().Code, nullptr);
#if defined(_WIN32)
    EXPECT_FALSE(IsWindow(w));
#else
    errno = 0;
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(KestraneDispatchFd(), -1);
    EXPECT_EQ(KestraneDispatch(), -1);
#endif
    // Without a dispatcher a worker's request fails at once instead of hanging.
    Requester a;
    a.thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return a.returned.load(); }, 2000));
    EXPECT_TRUE(a.aborted);
}

TEST(DispatchLifetime, NewDispatcherServesAgainAfterARelease) {
    for (int round = 0; round < 3; ++round) {
        kestrane::CreateSyncHelper();
        ASSERT_NE(kestrane::SyncHelper(), nullptr);
        Loop loop(*kestrane::SyncHelper());
        {
            TWakeCounter wakes(*kestrane::SyncHelper());
            Requester a;
            a.thread.Resume();
            ASSERT_TRUE(wakes.WaitFor(1));
            ASSERT_TRUE(loop.DispatchOne());
            a.thread.WaitFor();
            EXPECT_TRUE(a.stepRan);
            EXPECT_FALSE(a.aborted);
        }
        kestrane::FreeSyncHelper();
    }
}

}  // namespace
