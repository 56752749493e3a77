// PowerPoint serves automation on its one window thread, and while that
// thread is busy (exporting a slide, in a dialog) Office's message filter
// refuses incoming calls: "retry later". Every thread that calls PowerPoint
// tries a refused call again for a bounded time before it counts as failed;
// a thread that is being stopped gives up at once.
//
// On Windows the retries run inside COM, through the message filter that
// every automation operation registers on its thread (OleUse). COM in Wine 8
// never asks a client's filter and fails the call at once; the automation
// layer then retries it itself, within the same bound from the first try.
#pragma once

#include <windows.h>
#include <objidl.h>

namespace telora {

// A busy PowerPoint gets this long to answer: an export takes up to a few
// hundred milliseconds.
inline constexpr DWORD kRejectedCallRetryMs = 2000;
// Between two tries of a refused call.
inline constexpr DWORD kRejectedCallPauseMs = 10;
inline constexpr DWORD kGiveUpCall = 0xFFFFFFFF;

// The results of a call that PowerPoint's filter refused.
bool IsRejectedCall(HRESULT result);

// How long to wait before trying a refused call again, or kGiveUpCall: only
// "retry later" is tried again (a plain rejection is final), and only while
// the bound since the first try lasts and the thread is not being stopped.
DWORD PauseBeforeRetry(DWORD rejectType, ULONGLONG sinceFirstTryMs, bool stopping);

// The message filter that OleUse registers: it retries refused calls by the
// rule above and leaves everything else as COM's default filter does.
IMessageFilter* RejectedCallFilter();

// For the scope of the object, a retry on this thread ends as soon as the
// event is set (the thread's stop): the stop of a thread must not wait for
// a busy PowerPoint.
class RetriesEndWith {
public:
    explicit RetriesEndWith(HANDLE stopEvent) noexcept;
    ~RetriesEndWith();
    RetriesEndWith(const RetriesEndWith&) = delete;
    RetriesEndWith& operator=(const RetriesEndWith&) = delete;

private:
    HANDLE previous_;
};

// Waits the pause on this thread (ended early by its stop); false when the
// thread is being stopped.
bool WaitBeforeRetry(DWORD pauseMs);
// The rule above for this thread's call that started at firstTryTick.
DWORD PauseBeforeRetryOnThisThread(DWORD rejectType, ULONGLONG firstTryTick);

// Calls call() until it is not refused, or the retries end; its last result.
template <typename Call>
HRESULT RetryingRejectedCalls(Call call) {
    const ULONGLONG firstTry = ::GetTickCount64();
    for (;;) {
        const HRESULT result = call();
        if (!IsRejectedCall(result)) return result;
        const DWORD pause = PauseBeforeRetryOnThisThread(SERVERCALL_RETRYLATER, firstTry);
        if (pause == kGiveUpCall || !WaitBeforeRetry(pause)) return result;
    }
}

}  // namespace telora
