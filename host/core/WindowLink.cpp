/*
 * Hands callables to one window's thread as kMsgWindowTask messages. The lParam owns the heap
 * task, and whoever takes the message frees it. Post and Detach share one lock, so after Detach
 * clears the window no later post can reach it.
 */
#include "host/core/WindowLink.h"

#include <memory>

namespace telora {

void WindowLink::Attach(HWND window) {
    std::lock_guard<std::mutex> hold(lock_);
    window_.store(window);
}

void WindowLink::Detach() {
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        window = window_.exchange(nullptr);
    }
    if (!window) return;
    MSG message;
    // Tasks still queued are taken back and freed without running; no handler would free them any
    // more.
    while (::PeekMessageW(&message, window, kMsgWindowTask, kMsgWindowTask, PM_REMOVE)) {
        std::unique_ptr<WindowTask> dropped(reinterpret_cast<WindowTask*>(message.lParam));
    }
}

bool WindowLink::Post(WindowTask task) const {
    if (!task) return false;
    auto owned = std::make_unique<WindowTask>(std::move(task));
    std::lock_guard<std::mutex> hold(lock_);
    const HWND target = window_.load();
    // When the post fails, owned still holds the task and frees it here.
    if (!target || !::PostMessageW(target, kMsgWindowTask, 0, reinterpret_cast<LPARAM>(owned.get()))) return false;
    owned.release();
    return true;
}

void WindowLink::RunPosted(LPARAM lParam, bool run) const {
    std::unique_ptr<WindowTask> task(reinterpret_cast<WindowTask*>(lParam));
    // The task is freed in every case and runs only when asked to and while a window is attached.
    if (run && task && window_.load() != nullptr) (*task)();
}

}  // namespace telora
