// One host thread: its record, its stop flag and its exit event. Every
// thread of the host runs as a Worker, so starting, stopping and forgetting
// a thread are written once.
//
// The stop is cooperative: the stopper raises the flag (and abortIo when the
// thread may be blocked in a serial transfer), wakes the events the thread
// may wait on, then waits for the exit event that the thread sets on every
// way it ends. Forgetting a worker drops the record without waiting; the
// thread keeps its own share of the flag and the event, so it may still end
// safely afterwards. Every wait for a thread's end goes through
// WaitForObject, so a window thread keeps serving its windows meanwhile.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "common/Signal.h"

namespace telora {

// A worker's stop request; bodies poll it or sleep on it.
using StopFlag = Signal;

class Worker {
public:
    // The thread's work; it polls the flag and returns its result.
    using Body = std::function<DWORD(const StopFlag& stop)>;

    struct Options {
        int priority = THREAD_PRIORITY_NORMAL;
        // A named exit event, for threads whose end other processes may watch.
        const wchar_t* exitEventName = nullptr;
    };

    Worker() = default;
    // Asks the thread to stop and waits for it: a body may use its owner.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // false when a thread is recorded already, or it could not be started.
    bool Start(Body body);
    bool Start(Body body, const Options& options);

    bool recorded() const;
    bool stopRequested() const;
    void RequestStop();

    // The cooperative stop; returns the thread's result, or kNotRecorded.
    DWORD Stop(Signal* abortIo = nullptr, std::initializer_list<HANDLE> wake = {});
    // Waits for the recorded thread to end, then forgets it; its result, or
    // kNotRecorded.
    DWORD Join();
    // Waits up to the given time without forgetting (serving the thread's
    // windows, as every wait for a thread does); true once it has ended.
    bool WaitForEnd(DWORD milliseconds) const;
    // Waits, on a thread without windows, until the recorded thread ends or
    // one of the events is set, without forgetting it; true once it has
    // ended (or none is recorded).
    bool WaitForEndOr(std::initializer_list<HANDLE> events) const;
    // Clears the record without waiting.
    void Forget();

    // The recorded thread's exit event and thread handle; null while none is
    // recorded.
    HANDLE exitEvent() const;
    HANDLE thread() const;
    // The recorded thread's result once it has ended, else kNotRecorded.
    DWORD result() const;

    static constexpr DWORD kNotRecorded = 0xFFFFFFFF;

    // Threads of every Worker of the process whose body has not returned
    // yet, forgotten ones included.
    static LONG LiveThreads();

private:
    struct Run;
    static DWORD WINAPI Trampoline(void* run);
    std::shared_ptr<Run> current() const;

    mutable std::mutex lock_;
    std::shared_ptr<Run> run_;  // written under lock_, by the threads that start and stop
};

}  // namespace telora
