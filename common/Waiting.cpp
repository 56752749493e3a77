/*
 * Keeps a per-thread flag that ServingWindows sets and restores, and sends both public waits
 * through one loop. A thread without the flag waits plainly. A thread with it wakes for messages
 * too and dispatches each queued one between wake-ups, until an object is signalled, the time runs
 * out or the wait fails.
 */
#include "common/Waiting.h"

namespace telora {
namespace {

thread_local bool servesWindows = false;

}  // namespace

// Saving the earlier value lets nested ServingWindows scopes unwind to the outer state.
ServingWindows::ServingWindows() : previous_(servesWindows) { servesWindows = true; }

ServingWindows::~ServingWindows() { servesWindows = previous_; }

bool ThreadServesWindows() { return servesWindows; }

namespace {

// WAIT_OBJECT_0 + index, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitServing(const HANDLE* objects, DWORD count, DWORD timeoutMs) {
    if (!servesWindows) return ::WaitForMultipleObjects(count, objects, FALSE, timeoutMs);
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    DWORD result = WAIT_TIMEOUT;
    bool quit = false;
    WPARAM quitCode = 0;
    for (;;) {
        DWORD wait = INFINITE;
        if (timeoutMs != INFINITE) {
            const ULONGLONG now = ::GetTickCount64();
            // The remaining time comes from a fixed deadline on each round, so dispatching does
            // not stretch the wait: 500 ms with 200 already spent leaves 300.
            wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        // MWMO_INPUTAVAILABLE makes the call return for messages already queued, not only for ones
        // that arrive during the wait.
        const DWORD woke = ::MsgWaitForMultipleObjectsEx(count, objects, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke < WAIT_OBJECT_0 + count || woke == WAIT_TIMEOUT || woke == WAIT_FAILED) {
            result = woke;
            break;
        }
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                // WM_QUIT is held back rather than dispatched, so draining goes on; it is posted
                // again once the wait ends.
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
    return result;
}

}  // namespace

bool WaitForObject(HANDLE object, DWORD timeoutMs) { return WaitServing(&object, 1, timeoutMs) == WAIT_OBJECT_0; }

DWORD WaitForAnyObject(const HANDLE* objects, DWORD count) {
    return WaitServing(objects, count, INFINITE) - WAIT_OBJECT_0;
}

}  // namespace telora
