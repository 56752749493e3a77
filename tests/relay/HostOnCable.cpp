#include "tests/relay/HostOnCable.h"

#include <cstdio>

#include "common/Handles.h"
#include "host/protocol/ProtocolState.h"

namespace telora::testing {

namespace {

struct Job {
    void (*call)(void*);
    void* argument;
};

// A thread routine is stdcall on 32-bit x86, which a lambda cannot be.
DWORD WINAPI RunJob(void* p) {
    auto* j = static_cast<Job*>(p);
    j->call(j->argument);
    return 0;
}

}  // namespace

void MustReturnWithin(DWORD milliseconds, void (*call)(void*), void* argument) {
    Job job{call, argument};
    UniqueHandle thread(::CreateThread(nullptr, 0, RunJob, &job, 0, nullptr));
    ASSERT_TRUE(thread);
    if (::WaitForSingleObject(thread.get(), milliseconds) == WAIT_OBJECT_0) return;
    // The call is stuck and holds the objects the teardown would need: end
    // the run here rather than let it hang until the suite's time-out.
    std::fprintf(stderr, "FAILED: a call that must return was still blocked after %lu ms\n", milliseconds);
    std::fflush(stderr);
    ::ExitProcess(3);
}

void HostOnCable::SetUp() {
    ResetProtocolWords();
    LinkOnCable::SetUp();
    if (HasFatalFailure()) return;
    dialog_.serialLink = &link_;
    SetTheHostDialog(&dialog_);
}

void HostOnCable::TearDown() {
    if (dialog_.readerThread.recorded()) dialog_.StopReader();
    if (dialog_.listingThread.recorded()) {
        Protocol().ListingStop.store(1);
        dialog_.listingThread.WaitAndClear();
    }
    dialog_.CloseSlideTextChannel();
    SetTheHostDialog(nullptr);
    LinkOnCable::TearDown();
    ResetProtocolWords();
}

}  // namespace telora::testing
