/*
 * Waits on one handle. On a thread marked by a ServingWindows scope, it keeps dispatching that
 * thread's messages while it waits, so its windows keep working. Scopes nest: each one restores
 * the mark it found.
 */
#include "host/core/Waiting.h"

namespace telora {
namespace {

thread_local bool servesWindows = false;

}  // namespace

ServingWindows::ServingWindows() : previous_(servesWindows) { servesWindows = true; }

ServingWindows::~ServingWindows() { servesWindows = previous_; }

bool ThreadServesWindows() { return servesWindows; }

void WaitForObject(HANDLE object) {
    if (!servesWindows) {
        ::WaitForSingleObject(object, INFINITE);
        return;
    }
    bool quit = false;
    WPARAM quitCode = 0;
    for (;;) {
        // MWMO_INPUTAVAILABLE also wakes for input that was already queued before the wait began.
        const DWORD woke = ::MsgWaitForMultipleObjectsEx(1, &object, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // A WM_QUIT does not end the wait. It is held back and posted again after the wait,
            // whether the object was signaled or the wait failed, so the outer loop still ends.
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                continue;
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
}

}  // namespace telora
