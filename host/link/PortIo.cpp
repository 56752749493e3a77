/*
 * Runs one overlapped read or write through a shared helper that starts the call, then waits on
 * the thread's transfer event together with the optional abort event under a time limit. A
 * transfer cut off by abort or limit is cancelled and waited for before returning. QueuedInput
 * asks the driver how many bytes the receive queue holds.
 */
#include "host/link/PortIo.h"

namespace telora {
namespace {

template <typename Start>
IoResult Transfer(HANDLE port, Start start, DWORD* transferred, const TransferEvent& done, HANDLE abortEvent,
                  DWORD limitMs) {
    *transferred = 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.event.get();
    // A TransferEvent whose CreateEventW failed has no handle, so nothing is started.
    if (!overlapped.hEvent) return IoResult::kFailed;
    // The call resets the event itself when it starts the transfer.
    if (start(&overlapped)) {
        ::GetOverlappedResult(port, &overlapped, transferred, FALSE);
        return IoResult::kDone;
    }
    if (::GetLastError() != ERROR_IO_PENDING) return IoResult::kFailed;

    const HANDLE waits[] = {overlapped.hEvent, abortEvent};
    // Without an abort event only the transfer's own event is waited on, and the null second slot
    // is ignored.
    const DWORD woke = ::WaitForMultipleObjects(abortEvent ? 2 : 1, waits, FALSE, limitMs);
    if (woke == WAIT_OBJECT_0) {
        if (::GetOverlappedResult(port, &overlapped, transferred, FALSE)) return IoResult::kDone;
        // A read that timed out under the port's own time-outs.
        return ::GetLastError() == ERROR_TIMEOUT ? IoResult::kDone : IoResult::kFailed;
    }
    // Cancelled, then waited for: the buffer must not be written after we return.
    ::CancelIo(port);
    ::GetOverlappedResult(port, &overlapped, transferred, TRUE);
    // Index 1 woke means the abort; the time limit passing or a failed wait both end up reported
    // as stalled.
    return woke == WAIT_OBJECT_0 + 1 ? IoResult::kAborted : IoResult::kStalled;
}

}  // namespace

IoResult ReadPort(HANDLE port, void* buffer, DWORD size, DWORD* transferred, const TransferEvent& done,
                  HANDLE abortEvent, DWORD limitMs) {
    return Transfer(
        port, [&](OVERLAPPED* overlapped) { return ::ReadFile(port, buffer, size, nullptr, overlapped) != 0; },
        transferred, done, abortEvent, limitMs);
}

IoResult WritePort(HANDLE port, const void* data, DWORD size, DWORD* transferred, const TransferEvent& done,
                   HANDLE abortEvent, DWORD limitMs) {
    return Transfer(
        port, [&](OVERLAPPED* overlapped) { return ::WriteFile(port, data, size, nullptr, overlapped) != 0; },
        transferred, done, abortEvent, limitMs);
}

DWORD QueuedInput(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    // A failed query reads as an empty queue.
    return ::ClearCommError(port, &errors, &status) ? status.cbInQue : 0;
}

}  // namespace telora
