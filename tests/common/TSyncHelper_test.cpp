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
        FLoop = std::make_unique<Loop>(*kestrane::SyncHelper());
    }
    void TearDown() override {
        FLoop.reset();
        kestrane::FreeSyncHelper();
    }
    TSyncHelper& Helper() { return *kestrane::SyncHelper(); }
    std::unique_ptr<Loop> FLoop;
};

// A worker that makes one request and records what came of it.
struct Requester {
    std::atomic<bool> StepRan{false};
    std::atomic<bool> StepOnOwner{false};
    std::atomic<bool> Returned{false};
    std::atomic<bool> Aborted{false};
    std::string Failure;  // read after WaitFor
    std::function<void()> Step = [] {};
    TLambdaThread Thread{[this](TLambdaThread& self) {
        try {
            self.Synchronize([this] {
                StepOnOwner = rtl::IsOwnerThread();
                StepRan = true;
                Step();
            });
        } catch (const rtl::TSyncAborted&) {
            Aborted = true;
        } catch (const std::exception& e) {
            Failure = e.what();
        }
        Returned = true;
    }};
};

TEST_F(Dispatch, TwoRequestsAreServedByOneDrain) {
    TWakeCounter wakes(Helper());
    Requester a, b;
    a.Thread.Resume();
    b.Thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(2));
    EXPECT_FALSE(a.StepRan || b.StepRan);

    ASSERT_TRUE(FLoop->DispatchOne());
    EXPECT_TRUE(a.StepRan);
    EXPECT_TRUE(b.StepRan);
    EXPECT_TRUE(a.StepOnOwner);
    EXPECT_TRUE(b.StepOnOwner);
#if defined(_WIN32)
    // Each request posted a message; the second finds nothing to do.
    ASSERT_TRUE(FLoop->Pending());
    ASSERT_TRUE(FLoop->DispatchOne());
#else
    EXPECT_EQ(FLoop->LastCount(), 2);
    EXPECT_EQ(KestraneDispatch(), 0);
#endif
    EXPECT_FALSE(FLoop->Pending());
    a.Thread.WaitFor();
    b.Thread.WaitFor();
    EXPECT_TRUE(a.Returned && b.Returned);
    EXPECT_EQ(a.Failure, "");
    EXPECT_FALSE(a.Aborted || b.Aborted);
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
        requesters.back()->Step = [] {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        };
        requesters.back()->Thread.Resume();
    }
    ASSERT_TRUE(wakes.WaitFor(Workers));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all of them waiting
    auto switches = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_nvcsw;
    };
    const long before = switches();
    ASSERT_TRUE(FLoop->DispatchOne());
    EXPECT_EQ(FLoop->LastCount(), Workers);
    for (auto& r : requesters)
        r->Thread.WaitFor();
    const long during = switches() - before;
    // Each worker wakes once or twice (its step was served, then it ends) and the owner thread
    // sleeps in each step: a few per worker. Waking all waiters per request costs about
    // Workers * Workers / 2.
    EXPECT_LT(during, 6 * Workers);
    for (auto& r : requesters)
        EXPECT_TRUE(r->StepRan && r->Returned);
}
#endif

TEST_F(Dispatch, RequestWaitsWhileTheOwnerThreadIsBusy) {
    TWakeCounter wakes(Helper());
    Requester a;
    a.Thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    // The owner thread is "inside an export": it does not dispatch.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(a.StepRan);
    EXPECT_FALSE(a.Returned);
    EXPECT_TRUE(FLoop->Pending());

    ASSERT_TRUE(FLoop->DispatchOne());
    EXPECT_TRUE(a.StepRan);
    a.Thread.WaitFor();
    EXPECT_TRUE(a.Returned);
}

TEST_F(Dispatch, FailingStepReleasesItsWorkerAndTheNextStepRuns) {
    TWakeCounter wakes(Helper());
    Requester a, b;
    a.Step = [] { throw std::runtime_error("paper jam"); };
    a.Thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    b.Thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(2));

    ASSERT_TRUE(FLoop->DispatchOne());  // must not throw into the loop
    a.Thread.WaitFor();
    b.Thread.WaitFor();
    EXPECT_EQ(a.Failure, "paper jam");
    EXPECT_TRUE(b.StepRan);
    EXPECT_EQ(b.Failure, "");
    EXPECT_FALSE(a.Aborted || b.Aborted);
}

TEST_F(Dispatch, RequestOnTheOwnerThreadRunsInlineAndPostsNothing) {
    TWakeCounter wakes(Helper());
    TLambdaThread never([](TLambdaThread&) {});  // not started: we call it from here
    bool ran = false;
    never.Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(wakes.Count(), 0);
    EXPECT_FALSE(FLoop->Pending());
    // A failure comes straight back, nothing is kept.
    EXPECT_THROW(never.Synchronize([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(FLoop->Pending());
}

TEST_F(Dispatch, RequestQueuedDuringADrainLeavesAWakeUp) {
    TWakeCounter wakes(Helper());
    Requester b;
    Requester a;
    // a's step runs on the owner thread; while it runs, b queues its request.
    a.Step = [&] {
        b.Thread.Resume();
        ASSERT_TRUE(wakes.WaitFor(2));
    };
    a.Thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    ASSERT_TRUE(FLoop->DispatchOne());
    EXPECT_TRUE(a.StepRan);
    EXPECT_FALSE(b.StepRan);  // only what was queued when the drain began
#if !defined(_WIN32)
    EXPECT_EQ(FLoop->LastCount(), 1);
#endif
    EXPECT_TRUE(FLoop->Pending());  // no lost wake-up
    ASSERT_TRUE(WaitUntil([&] {
        FLoop->DispatchOne();
        return b.StepRan.load();
    }));
    b.Thread.WaitFor();
    a.Thread.WaitFor();
    EXPECT_TRUE(b.Returned);
}

#if defined(_WIN32)
TEST_F(Dispatch, OtherMessagesGetTheDefaultWindowProcedure) {
    const HWND w = FLoop->Window();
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
    a.Thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, FLoop->Window(), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, 2357u);
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_EQ(msg.lParam, 0);
    EXPECT_FALSE(a.StepRan);
    DispatchMessageW(&msg);
    EXPECT_TRUE(a.StepRan);
    a.Thread.WaitFor();
}
#else
TEST_F(Dispatch, DispatchFromAnotherThreadRunsNothing) {
    TWakeCounter wakes(Helper());
    Requester a;
    a.Thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    int result = 0;
    std::thread other([&] { result = KestraneDispatch(); });
    other.join();
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(a.StepRan);
    EXPECT_TRUE(FLoop->Pending());
    EXPECT_EQ(KestraneDispatchFd(), Helper().EventFd());
    ASSERT_TRUE(FLoop->DispatchOne());
    EXPECT_EQ(FLoop->LastCount(), 1);
    a.Thread.WaitFor();
}
#endif

TEST_F(Dispatch, ReleaseFailsWaitingAndLaterRequests) {
    TWakeCounter wakes(Helper());
    Requester a;
    a.Thread.Resume();
    ASSERT_TRUE(wakes.WaitFor(1));
    rtl::ReleaseAllSynchronize();
    ASSERT_TRUE(WaitUntil([&] { return a.Returned.load(); }, 2000));
    EXPECT_TRUE(a.Aborted);
    EXPECT_FALSE(a.StepRan);

    // Later requests fail at once, queue nothing and wake nobody.
    Requester b;
    b.Thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return b.Returned.load(); }, 2000));
    EXPECT_TRUE(b.Aborted);
    EXPECT_EQ(wakes.Count(), 1);
    for (int i = 0; i < 10 && FLoop->DispatchOne(); ++i) {
    }
    EXPECT_FALSE(FLoop->Pending());
    EXPECT_FALSE(a.StepRan || b.StepRan);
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
    a.Thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return a.Returned.load(); }, 2000));
    EXPECT_TRUE(a.Aborted);
}

TEST(DispatchLifetime, NewDispatcherServesAgainAfterARelease) {
    for (int round = 0; round < 3; ++round) {
        kestrane::CreateSyncHelper();
        ASSERT_NE(kestrane::SyncHelper(), nullptr);
        Loop loop(*kestrane::SyncHelper());
        {
            TWakeCounter wakes(*kestrane::SyncHelper());
            Requester a;
            a.Thread.Resume();
            ASSERT_TRUE(wakes.WaitFor(1));
            ASSERT_TRUE(loop.DispatchOne());
            a.Thread.WaitFor();
            EXPECT_TRUE(a.StepRan);
            EXPECT_FALSE(a.Aborted);
        }
        kestrane::FreeSyncHelper();
    }
}

}  // namespace
