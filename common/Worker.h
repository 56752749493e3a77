// One thread: its record, its stop flag and its exit event. Every thread of
// the host and the plug-in's capture thread run as a Worker, so starting,
// stopping and forgetting a thread are written once.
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
        // The thread holds the module that this code is linked into and lets
        // go of it as its very last act: a library whose user may unload it
        // while the thread still runs must not lose its code under the thread.
        bool holdsItsModule = false;
    };

    Worker() = default;
    // Asks the thread to stop and waits for it: a body may use its owner.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // false when a thread is recorded already, or it could not be started.
    bool Start(Body body);
    bool Start(Body body, const Options& options);

    // From now on Start refuses: the owner is shutting down, and a thread
    // started after its last join would outlive what it uses. The thread
    // recorded already is left to the owner's stop and join.
    void Retire();

    bool recorded() const;
    bool stopRequested() const;
    void RequestStop();

    // The cooperative stop; returns the thread's result, or kNotRecorded.
    DWORD Stop(Signal* abortIo = nullptr, std::initializer_list<HANDLE> wake = {});
    // The same stop with a limit: raises the flag, sets the wake events and
    // waits up to graceMs for the end. true once the thread has ended (and is
    // forgotten, as after Join) or none is recorded; false while it still
    // runs, recorded and asked to stop.
    bool StopWithin(DWORD graceMs, std::initializer_list<HANDLE> wake = {});
    // Ends the recorded thread by force, waits up to waitMs for the
    // termination to take effect, and forgets it; true once nothing of it
    // runs. A thread whose body has returned already is joined instead.
    //
    // Only the plug-in uses this: its capture thread may be stuck in a call
    // into a hung PowerPoint, and the host's reader that stops it must not
    // wait for that call without end. The host's own threads block only in
    // waits that their stop wakes. A terminated thread leaves what it held as
    // it was: locks it took stay taken, its exit event is never set, and a
    // module it holds stays loaded. So this is for a thread that did not end
    // in its grace time, and for nothing else.
    bool Terminate(DWORD waitMs);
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
    static void RaiseStop(Run& run, Signal* abortIo, std::initializer_list<HANDLE> wake);
    void ForgetIfCurrent(const std::shared_ptr<Run>& run);

    mutable std::mutex lock_;
    std::shared_ptr<Run> run_;  // written under lock_, by the threads that start and stop
    bool retired_ = false;      // under lock_
};

}  // namespace telora
