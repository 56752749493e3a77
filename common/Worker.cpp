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
    // Taken by whoever counts the thread out of LiveThreads: the thread as its
    // body returns, or the terminator once a termination has taken effect.
    std::atomic<bool> countedOut{false};
    // The module the thread holds, or null.
    HMODULE heldModule = nullptr;
    // The thread's own share of this record; freed by the thread itself, or
    // by the terminator of a thread that never got to do so.
    std::shared_ptr<Run>* threadShare = nullptr;
};

Worker::~Worker() {
    RequestStop();
    Join();
}

DWORD WINAPI Worker::Trampoline(void* parameter) {
    HMODULE heldModule = nullptr;
    DWORD result = 0;
    {
        // The thread's own share keeps the flag and the event alive even
        // after its owner has forgotten it.
        std::unique_ptr<std::shared_ptr<Run>> share(static_cast<std::shared_ptr<Run>*>(parameter));
        Run& run = **share;
        heldModule = run.heldModule;
        try {
            result = run.body(run.stop);
        } catch (...) {
            result = 0;
        }
        run.result = result;
        if (!run.countedOut.exchange(true)) liveThreads.fetch_sub(1);
        // Whoever waits for the exit event may destroy what the body used as
        // soon as it is set.
        ::SetEvent(run.exitEvent.get());
    }
    // The module goes only with the thread: the code running here is its.
    if (heldModule) ::FreeLibraryAndExitThread(heldModule, result);
    return result;
}

bool Worker::Start(Body body) { return Start(std::move(body), Options{}); }

bool Worker::Start(Body body, const Options& options) {
    std::lock_guard<std::mutex> hold(lock_);
    if (run_ || retired_) return false;

    auto run = std::make_shared<Run>();
    run->body = std::move(body);
    run->exitEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, options.exitEventName));
    if (!run->exitEvent) return false;
    // A named event that still exists keeps the state its last user left.
    ::ResetEvent(run->exitEvent.get());

    if (options.holdsItsModule &&
        !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&Worker::Trampoline)),
                              &run->heldModule)) {
        return false;
    }

    auto* share = new std::shared_ptr<Run>(run);
    run->threadShare = share;
    // Suspended, so the priority holds from the thread's first instruction.
    HANDLE thread = ::CreateThread(nullptr, 0, &Worker::Trampoline, share, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        if (run->heldModule) ::FreeLibrary(run->heldModule);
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

void Worker::Retire() {
    std::lock_guard<std::mutex> hold(lock_);
    retired_ = true;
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

void Worker::RaiseStop(Run& run, Signal* abortIo, std::initializer_list<HANDLE> wake) {
    // The order matters: the thread tests its flag after every wake-up.
    run.stop.store(1);
    if (abortIo) abortIo->store(1);
    for (HANDLE event : wake) {
        if (event) ::SetEvent(event);
    }
}

DWORD Worker::Stop(Signal* abortIo, std::initializer_list<HANDLE> wake) {
    const auto run = current();
    if (!run) return kNotRecorded;
    RaiseStop(*run, abortIo, wake);
    return Join();
}

bool Worker::StopWithin(DWORD graceMs, std::initializer_list<HANDLE> wake) {
    const auto run = current();
    if (!run) return true;
    RaiseStop(*run, nullptr, wake);
    if (!WaitForObject(run->exitEvent.get(), graceMs)) return false;
    Join();
    return true;
}

bool Worker::Terminate(DWORD waitMs) {
    const auto run = current();
    if (!run) return true;
    // Past its body only the thread's exit is left, and a termination could
    // cut that in the middle of the loader's work.
    if (::WaitForSingleObject(run->exitEvent.get(), 0) == WAIT_OBJECT_0) {
        Join();
        return true;
    }
    ::TerminateThread(run->thread.get(), kNotRecorded);
    // TerminateThread only starts the termination.
    const bool ended = WaitForObject(run->thread.get(), waitMs);
    if (ended && !run->countedOut.exchange(true)) {
        liveThreads.fetch_sub(1);
        // The thread died holding its share; nobody else would free it.
        delete run->threadShare;
    }
    ForgetIfCurrent(run);
    return ended;
}

DWORD Worker::Join() {
    const auto run = current();
    if (!run) return kNotRecorded;
    WaitForObject(run->exitEvent.get());
    // The event is set just before the thread returns; its handle tells when
    // nothing of it runs any more.
    WaitForObject(run->thread.get());
    ForgetIfCurrent(run);
    return run->result.load();
}

void Worker::ForgetIfCurrent(const std::shared_ptr<Run>& run) {
    std::lock_guard<std::mutex> hold(lock_);
    if (run_ == run) run_.reset();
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
