// The one way into the window thread. Workers never touch a window: they
// post a callable here, and the window that stands for the program runs it
// on its own thread, in order. The window also owns the message boxes of the
// host's pieces.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace telora {

// Sent to the attached window; lParam owns a WindowTask.
inline constexpr UINT kMsgWindowTask = WM_APP + 30;

using WindowTask = std::function<void()>;

class WindowLink {
public:
    // The window runs every task it is posted from now on.
    void Attach(HWND window);
    // No task runs any more. Called on the window's thread as it goes: the
    // tasks still queued for it are freed without running.
    void Detach();
    // Null while no window exists: message boxes then have no owner.
    HWND window() const { return window_.load(); }

    // Runs the task on the window's thread, after everything posted before
    // it. False, and the task dropped, without a window: nobody is there to
    // act on it.
    bool Post(WindowTask task) const;

    // The window's side: runs the task that a kMsgWindowTask carries (or
    // only frees it, when the window no longer acts on requests).
    void RunPosted(LPARAM lParam, bool run = true) const;

private:
    // Held while a task is posted or the window detaches, so no task is
    // posted to a window that has begun to go.
    mutable std::mutex lock_;
    std::atomic<HWND> window_{nullptr};
};

}  // namespace telora
