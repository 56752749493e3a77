// The worker's stop with a grace time and its forced end, as the plug-in's
// capture thread is stopped: a thread that answers its stop ends in order,
// and one that does not is ended by force without leaving a record, a count
// or an orderly-end signal behind. And the retirement that ends its starts.
#include <gtest/gtest.h>

#include "common/Handles.h"
#include "common/Worker.h"

namespace telora {
namespace {

constexpr DWORD kStartWaitMs = 10000;

UniqueHandle NewEvent() { return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

// A handle of the test's own, valid after the worker has closed its record.
UniqueHandle Duplicate(HANDLE handle) {
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return UniqueHandle(copy);
}

bool IsSignalled(HANDLE object) { return ::WaitForSingleObject(object, 0) == WAIT_OBJECT_0; }

TEST(WorkerStopWithin, WakesAThreadBlockedOnAnEventAndReturnsAsSoonAsItHasEnded) {
    const LONG before = Worker::LiveThreads();
    Worker worker;
    const UniqueHandle waiting = NewEvent();
    const UniqueHandle wake = NewEvent();
    ASSERT_TRUE(waiting && wake);
    // Blocked where only the wake-up event reaches it, as a thread in a call
    // that knows nothing of the flag.
    ASSERT_TRUE(worker.Start([&](const StopFlag& stop) {
        ::SetEvent(waiting.get());
        ::WaitForSingleObject(wake.get(), INFINITE);
        return stop.raised() ? DWORD{1} : DWORD{0};
    }));
    ASSERT_EQ(::WaitForSingleObject(waiting.get(), kStartWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
    const UniqueHandle thread = Duplicate(worker.thread());

    // Without a limit: a stop that waited out its grace instead of the
    // thread's end would never return, and the test's time-out fails it.
    EXPECT_TRUE(worker.StopWithin(INFINITE, {wake.get()}));
    EXPECT_FALSE(worker.recorded());
    EXPECT_TRUE(IsSignalled(thread.get())) << "returned before the thread had ended";
    DWORD exitCode = 0;
    ASSERT_TRUE(::GetExitCodeThread(thread.get(), &exitCode));
    EXPECT_EQ(exitCode, 1u) << "the body did not see its stop flag raised";
    EXPECT_EQ(Worker::LiveThreads(), before);
}

TEST(WorkerTerminate, EndsAThreadThatIgnoresItsStopAndLeavesTheWorkerReusable) {
    const LONG before = Worker::LiveThreads();
    Worker worker;
    const UniqueHandle running = NewEvent();
    const UniqueHandle never = NewEvent();  // a call into a program that hangs
    ASSERT_TRUE(running && never);
    ASSERT_TRUE(worker.Start([&](const StopFlag&) {
        ::SetEvent(running.get());
        ::WaitForSingleObject(never.get(), INFINITE);
        return DWORD{0};
    }));
    ASSERT_EQ(::WaitForSingleObject(running.get(), kStartWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
    const UniqueHandle thread = Duplicate(worker.thread());
    const UniqueHandle exitEvent = Duplicate(worker.exitEvent());
    ASSERT_TRUE(thread && exitEvent);

    // The body never ends by itself, so the grace always runs out.
    EXPECT_FALSE(worker.StopWithin(50));
    EXPECT_TRUE(worker.recorded()) << "a thread still running was forgotten";
    EXPECT_TRUE(worker.Terminate(kStartWaitMs));
    EXPECT_FALSE(worker.recorded());
    EXPECT_TRUE(IsSignalled(thread.get()));
    EXPECT_FALSE(IsSignalled(exitEvent.get())) << "a thread ended by force reported an orderly end";
    EXPECT_EQ(Worker::LiveThreads(), before);

    // A new thread starts on the same worker and stops in order.
    ASSERT_TRUE(worker.Start([](const StopFlag& stop) {
        ::WaitForSingleObject(stop.event(), INFINITE);
        return DWORD{0};
    }));
    EXPECT_TRUE(worker.StopWithin(INFINITE));
    EXPECT_EQ(Worker::LiveThreads(), before);
}

// An owner that shuts down retires its workers before it joins them: a start
// that comes later (from a thread the owner does not join) is refused, and
// the thread running at the retirement is still the owner's to stop.
TEST(WorkerRetire, RefusesEveryLaterStartAndLeavesTheRunningThreadToItsStop) {
    const LONG before = Worker::LiveThreads();
    Worker worker;
    const auto waitForStop = [](const StopFlag& stop) {
        ::WaitForSingleObject(stop.event(), INFINITE);
        return DWORD{3};
    };
    ASSERT_TRUE(worker.Start(waitForStop));
    worker.Retire();
    EXPECT_TRUE(worker.recorded());
    EXPECT_EQ(worker.Stop(), 3u);
    EXPECT_FALSE(worker.Start(waitForStop)) << "a retired worker started a thread";
    EXPECT_FALSE(worker.recorded());
    EXPECT_EQ(Worker::LiveThreads(), before);
}

}  // namespace
}  // namespace telora
