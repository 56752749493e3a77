// How one thread waits for another. A thread that owns windows must keep
// serving them while it waits: a worker may be sending one of them a message
// (a message box it owns, EnableWindow, SetWindowText) and would otherwise
// wait for its waiter forever.
#pragma once

#include <windows.h>

namespace telora {

// Marks the calling thread, for the object's lifetime, as one whose windows
// are served during every wait of WaitForObject.
class ServingWindows {
public:
    ServingWindows();
    ~ServingWindows();
    ServingWindows(const ServingWindows&) = delete;
    ServingWindows& operator=(const ServingWindows&) = delete;

private:
    bool previous_;
};

bool ThreadServesWindows();

// Returns once the object is signalled (true) or the time has passed
// (false). On a thread that serves windows the thread's sent and posted
// messages are dispatched meanwhile; a WM_QUIT taken on the way is posted
// again afterwards, for the loop that owns it.
bool WaitForObject(HANDLE object, DWORD timeoutMs = INFINITE);

// The same for the first of several objects (at most 63): its index.
DWORD WaitForAnyObject(const HANDLE* objects, DWORD count);

}  // namespace telora
