// Our thread class: start, stop requests, timed waits, self-freeing threads and the wait for
// every thread to have left the library's code.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "ThreadTestUtil.h"
#include "rtl/LibraryGlobal.h"
#include "rtl/Sync.h"
#include "rtl/Thread.h"

#if !defined(_WIN32)
#include <dirent.h>
#endif

using kestrane::test::NowMs;
using kestrane::test::TLambdaThread;
using kestrane::test::WaitUntil;
namespace rtl = kestrane::rtl;

namespace {

TEST(Thread, MustBeCreatedSuspended) {
    struct Plain : rtl::TThread {
        Plain() : TThread(false) {}
        void Execute() override {}
    };
    EXPECT_THROW(Plain{}, std::invalid_argument);
}

TEST(Thread, NothingRunsBeforeResumeAndResumeStartsOnce) {
    std::atomic<int> runs{0};
    std::atomic<uint32_t> id{0};
    TLambdaThread t([&](TLambdaThread&) {
        id = rtl::CurrentThreadId();
        runs.fetch_add(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(runs.load(), 0);
    t.Resume();
    t.Resume();
    t.WaitFor();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_NE(id.load(), rtl::CurrentThreadId());
}

TEST(Thread, WaitForStopEndsAtOnceOnTerminate) {
    std::atomic<bool> waiting{false};
    std::atomic<int64_t> returnedAt{0};
    std::atomic<bool> result{false};
    TLambdaThread t([&](TLambdaThread& self) {
        waiting = true;
        result = self.WaitForStop(10000);
        returnedAt = NowMs();
    });
    t.Resume();
    ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // well inside the wait
    EXPECT_EQ(returnedAt.load(), 0);
    const int64_t terminatedAt = NowMs();
    t.Terminate();
    EXPECT_TRUE(t.Terminated());
    t.WaitFor();
    EXPECT_TRUE(result);
    EXPECT_LT(returnedAt.load() - terminatedAt, 50);
}

TEST(Thread, WaitForStopEndsOnWakeTimedWaitsWithoutAStop) {
    std::atomic<bool> waiting{false};
    std::atomic<bool> done{false};
    std::atomic<bool> result{true};
    std::atomic<int64_t> took{0};
    TLambdaThread t([&](TLambdaThread& self) {
        const int64_t start = NowMs();
        waiting = true;
        result = self.WaitForStop(10000);
        took = NowMs() - start;
        done = true;
    });
    t.Resume();
    ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Wakes only waits under way: repeat in case the thread had not quite begun its wait.
    ASSERT_TRUE(WaitUntil(
        [&] {
            rtl::WakeTimedWaits();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return done.load();
        },
        2000));
    t.WaitFor();
    EXPECT_FALSE(result);
    EXPECT_FALSE(t.Terminated());
    EXPECT_LT(took.load(), 1000);
}

TEST(Thread, WaitForStopLastsItsTime) {
    std::atomic<int64_t> took{0};
    std::atomic<bool> result{true};
    TLambdaThread t([&](TLambdaThread& self) {
        const int64_t start = NowMs();
        result = self.WaitForStop(80);
        took = NowMs() - start;
    });
    t.Resume();
    t.WaitFor();
    EXPECT_FALSE(result);
    EXPECT_GE(took.load(), 79);  // a coarse tick may round the start down by a millisecond
    EXPECT_LT(took.load(), 1000);
}

TEST(Thread, AfterTerminateEveryWaitReturnsAtOnce) {
    std::atomic<int64_t> took{-1};
    TLambdaThread t([&](TLambdaThread& self) {
        const int64_t start = NowMs();
        while (!self.WaitForStop(5000)) {
        }
        self.WaitForStop(5000);
        took = NowMs() - start;
    });
    t.Terminate();
    t.Resume();
    t.WaitFor();
    EXPECT_GE(took.load(), 0);
    EXPECT_LT(took.load(), 50);
}

// A self-freeing thread that reports its destruction.
struct Gone {
    std::atomic<bool> Destroyed{false};
    std::atomic<uint32_t> DestroyedOn{0};
};

class TSelfFreeing : public rtl::TThread {
  public:
    TSelfFreeing(Gone& gone, bool waitForStop) : TThread(true), FGone(gone), FWait(waitForStop) {
        FreeOnTerminate = true;
    }
    ~TSelfFreeing() override {
        FGone.DestroyedOn = rtl::CurrentThreadId();
        FGone.Destroyed = true;
    }

  protected:
    void Execute() override {
        while (FWait && !WaitForStop(60000)) {
        }
    }

  private:
    Gone& FGone;
    bool FWait;
};

TEST(Thread, FreeOnTerminateDeletesItselfOnItsOwnThread) {
    Gone gone;
    auto* t = new TSelfFreeing(gone, false);  // owns itself once started
    t->Resume();
    EXPECT_TRUE(rtl::WaitAllThreadsLeft(5000));
    EXPECT_TRUE(gone.Destroyed);
    EXPECT_NE(gone.DestroyedOn.load(), 0u);
    EXPECT_NE(gone.DestroyedOn.load(), rtl::CurrentThreadId());
}

TEST(Thread, WaitAllThreadsLeftIsBoundedWhileAThreadRuns) {
    Gone gone;
    auto* t = new TSelfFreeing(gone, true);
    t->Resume();
    const int64_t start = NowMs();
    EXPECT_FALSE(rtl::WaitAllThreadsLeft(100));
    const int64_t took = NowMs() - start;
    EXPECT_GE(took, 95);
    EXPECT_LT(took, 2000);
    EXPECT_FALSE(gone.Destroyed);

    t->Terminate();  // it deletes itself from here on
    EXPECT_TRUE(rtl::WaitAllThreadsLeft(5000));
    EXPECT_TRUE(gone.Destroyed);
}

TEST(Thread, ExceptionInExecuteEndsOnlyThatThread) {
    Gone gone;
    struct Thrower : TSelfFreeing {
        using TSelfFreeing::TSelfFreeing;
        void Execute() override { throw std::runtime_error("unhandled"); }
    };
    (new Thrower(gone, false))->Resume();
    EXPECT_TRUE(rtl::WaitAllThreadsLeft(5000));
    EXPECT_TRUE(gone.Destroyed);
}

#if !defined(_WIN32)
int ThreadsOfThisProcess() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            n += e->d_name[0] != '.';
        }
        closedir(d);
    }
    return n;
}

TEST(Thread, FinishedSelfFreeingThreadsAreJoined) {
    // A sanitizer starts a thread of its own beside the first one the process creates: one
    // thread started and joined first, so that the count holds only the test's threads,
    // whichever test ran before in this process.
    std::thread([] {}).join();
    const int before = ThreadsOfThisProcess();
    Gone gone[40];
    for (auto& g : gone) {
        (new TSelfFreeing(g, false))->Resume();
    }
    EXPECT_TRUE(rtl::WaitAllThreadsLeft(5000));
    for (auto& g : gone) {
        EXPECT_TRUE(g.Destroyed);
    }
    // Joined threads are gone from the process, not left as zombies holding their stacks.
    EXPECT_TRUE(WaitUntil([&] { return ThreadsOfThisProcess() <= before; }, 2000))
        << ThreadsOfThisProcess() << " threads, " << before << " before";
}
#endif

struct TCounted {
    static inline int GMade = 0;
    static inline int GFreed = 0;
    explicit TCounted(int value = 0) : Value(value) {
        if (value < 0)
            throw std::invalid_argument("negative");
        ++GMade;
    }
    ~TCounted() { ++GFreed; }
    TCounted(const TCounted&) = delete;
    TCounted& operator=(const TCounted&) = delete;
    int Value;
};

// Usable before any constructor has run, and nothing of it runs at process exit.
constinit rtl::TLibraryGlobal<TCounted> GCounted;
static_assert(std::is_trivially_destructible_v<rtl::TLibraryGlobal<TCounted>>);

TEST(LibraryGlobal, IsMadeOnFirstUseOnceAndFreedOnlyByFree) {
    TCounted::GMade = TCounted::GFreed = 0;
    EXPECT_EQ(GCounted.Find(), nullptr);
    TCounted& first = GCounted.Get(7);
    EXPECT_EQ(first.Value, 7);
    EXPECT_EQ(&GCounted.Get(8), &first);  // there already: the arguments make nothing
    EXPECT_EQ(GCounted.Find(), &first);
    EXPECT_EQ(TCounted::GMade, 1);
    EXPECT_EQ(TCounted::GFreed, 0);
    GCounted.Free();
    EXPECT_EQ(GCounted.Find(), nullptr);
    EXPECT_EQ(TCounted::GFreed, 1);
    GCounted.Free();  // nothing held: nothing freed
    EXPECT_EQ(TCounted::GFreed, 1);
    EXPECT_EQ(GCounted.Get().Value, 0);  // a new one after Free
    EXPECT_EQ(TCounted::GMade, 2);
    GCounted.Free();
}

TEST(LibraryGlobal, ResetTakesOwnershipAndFreesTheOneBefore) {
    TCounted::GMade = TCounted::GFreed = 0;
    GCounted.Get(1);
    GCounted.Reset(new TCounted(2));
    EXPECT_EQ(TCounted::GFreed, 1);
    ASSERT_NE(GCounted.Find(), nullptr);
    EXPECT_EQ(GCounted.Find()->Value, 2);
    GCounted.Free();
    EXPECT_EQ(TCounted::GFreed, 2);
}

TEST(LibraryGlobal, AFailedCreationLeavesNone) {
    EXPECT_THROW(GCounted.Get(-1), std::invalid_argument);
    EXPECT_EQ(GCounted.Find(), nullptr);
}

}  // namespace
