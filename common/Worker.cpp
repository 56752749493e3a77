#include "common/Worker.h"

#include <vector>

#include "common/Handles.h"
#include "common/Waiting.h"

namespace telora {
namespace {

std::atomic<LONG> liveThreads{0};

}  // namespace

struct Worker::Run {
    StopFlag stop;
    UniqueHandle exitEvent;
    UniqueHandle thread;
    Body body;
    std::atomic<DWORD> result{kNotRecorded};
};

Worker::~Worker() {
    RequestStop();
    Join();
}

DWORD WINAPI Worker::Trampoline(void* parameter) {
    // The thread's own share keeps the flag and the event alive even after
    // its owner has forgotten it.
    std::unique_ptr<std::shared_ptr<Run>> share(static_cast<std::shared_ptr<Run>*>(parameter));
    Run& run = **share;
    DWORD result = 0;
    try {
        result = run.body(run.stop);
    } catch (...) {
        result = 0;
    }
    run.result = result;
    liveThreads.fetch_sub(1);
    // The last act: whoever waits for the exit event may destroy what the
    // body used as soon as it is set.
    ::SetEvent(run.exitEvent.get());
    return result;
}

bool Worker::Start(Body body) { return Start(std::move(body), Options{}); }

bool Worker::Start(Body body, const Options& options) {
    std::lock_guard<std::mutex> hold(lock_);
    if (run_) return false;

    auto run = std::make_shared<Run>();
    run->body = std::move(body);
    run->exitEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, options.exitEventName));
    if (!run->exitEvent) return false;
    // A named event that still exists keeps the state its last user left.
    ::ResetEvent(run->exitEvent.get());

    auto* share = new std::shared_ptr<Run>(run);
    // Suspended, so the priority holds from the thread's first instruction.
    HANDLE thread = ::CreateThread(nullptr, 0, &Worker::Trampoline, share, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        delete share;
        return false;
    }
    ::SetThreadPriority(thread, options.priority);
    run->thread.reset(thread);
    run_ = run;
    liveThreads.fetch_add(1);
    ::ResumeThread(thread);
    return true;
}

std::shared_ptr<Worker::Run> Worker::current() const {
    std::lock_guard<std::mutex> hold(lock_);
    return run_;
}

bool Worker::recorded() const { return current() != nullptr; }

bool Worker::stopRequested() const {
    const auto run = current();
    return run && run->stop.load() != 0;
}

void Worker::RequestStop() {
    if (const auto run = current()) run->stop.store(1);
}

DWORD Worker::Stop(Signal* abortIo, std::initializer_list<HANDLE> wake) {
    const auto run = current();
    if (!run) return kNotRecorded;
    // The order matters: the thread tests its flag after every wake-up.
    run->stop.store(1);
    if (abortIo) abortIo->store(1);
    for (HANDLE event : wake) {
        if (event) ::SetEvent(event);
    }
    return Join();
}

DWORD Worker::Join() {
    const auto run = current();
    if (!run) return kNotRecorded;
    WaitForObject(run->exitEvent.get());
    // The event is set just before the thread returns; its handle tells when
    // nothing of it runs any more.
    WaitForObject(run->thread.get());
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (run_ == run) run_.reset();
    }
    return run->result.load();
}

bool Worker::WaitForEnd(DWORD milliseconds) const {
    const auto run = current();
    if (!run) return true;
    return WaitForObject(run->exitEvent.get(), milliseconds);
}

bool Worker::WaitForEndOr(std::initializer_list<HANDLE> events) const {
    const auto run = current();
    if (!run) return true;
    std::vector<HANDLE> objects{run->exitEvent.get()};
    for (HANDLE event : events) {
        if (event) objects.push_back(event);
    }
    ::WaitForMultipleObjects(static_cast<DWORD>(objects.size()), objects.data(), FALSE, INFINITE);
    return ::WaitForSingleObject(run->exitEvent.get(), 0) == WAIT_OBJECT_0;
}

void Worker::Forget() {
    std::lock_guard<std::mutex> hold(lock_);
    run_.reset();
}

HANDLE Worker::exitEvent() const {
    const auto run = current();
    return run ? run->exitEvent.get() : nullptr;
}

HANDLE Worker::thread() const {
    const auto run = current();
    return run ? run->thread.get() : nullptr;
}

DWORD Worker::result() const {
    const auto run = current();
    return run ? run->result.load() : kNotRecorded;
}

LONG Worker::LiveThreads() { return liveThreads.load(); }

}  // namespace telora
