#include "plugin/RejectedCalls.h"

#include "common/StaticMessageFilter.h"

namespace telora {
namespace {

// The stop of the thread's current operation, or null.
thread_local HANDLE t_stopEvent = nullptr;

bool StoppingOnThisThread() { return t_stopEvent && ::WaitForSingleObject(t_stopEvent, 0) == WAIT_OBJECT_0; }

class Filter final : public StaticMessageFilter {
public:
    // The plug-in serves no objects of its own.
    DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
        return SERVERCALL_ISHANDLED;
    }
    DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD sinceFirstTryMs, DWORD rejectType) override {
        const DWORD pause = PauseBeforeRetry(rejectType, sinceFirstTryMs, StoppingOnThisThread());
        if (pause == kGiveUpCall) return kGiveUpCall;
        // COM waits only 100 ms and more itself; a shorter pause is waited
        // here, and the call is tried again at once.
        return WaitBeforeRetry(pause) ? 0 : kGiveUpCall;
    }
    // The thread's messages are served while it waits, as without a filter.
    DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }
};

Filter g_filter;

}  // namespace

bool IsRejectedCall(HRESULT result) { return result == RPC_E_CALL_REJECTED || result == RPC_E_SERVERCALL_RETRYLATER; }

DWORD PauseBeforeRetry(DWORD rejectType, ULONGLONG sinceFirstTryMs, bool stopping) {
    if (rejectType != SERVERCALL_RETRYLATER || stopping || sinceFirstTryMs >= kRejectedCallRetryMs) return kGiveUpCall;
    return kRejectedCallPauseMs;
}

IMessageFilter* RejectedCallFilter() { return &g_filter; }

RetriesEndWith::RetriesEndWith(HANDLE stopEvent) noexcept : previous_(t_stopEvent) { t_stopEvent = stopEvent; }
RetriesEndWith::~RetriesEndWith() { t_stopEvent = previous_; }

bool WaitBeforeRetry(DWORD pauseMs) {
    if (!t_stopEvent) {
        ::Sleep(pauseMs);
        return true;
    }
    return ::WaitForSingleObject(t_stopEvent, pauseMs) != WAIT_OBJECT_0;
}

DWORD PauseBeforeRetryOnThisThread(DWORD rejectType, ULONGLONG firstTryTick) {
    return PauseBeforeRetry(rejectType, ::GetTickCount64() - firstTryTick, StoppingOnThisThread());
}

}  // namespace telora
