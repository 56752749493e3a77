// What the host's pieces know of the window that stands for the program:
// the owner of their message boxes, and where workers post their requests.
// The window installs itself; workers never touch it in any other way.
#pragma once

#include <windows.h>

#include <atomic>

namespace telora {

class WindowLink {
public:
    void Attach(HWND window) { window_.store(window); }
    void Detach() { window_.store(nullptr); }
    // Null while no window exists: message boxes then have no owner.
    HWND window() const { return window_.load(); }
    // Fails quietly without a window: nobody is there to act on it.
    bool Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
        const HWND target = window_.load();
        return target != nullptr && ::PostMessageW(target, message, wParam, lParam) != 0;
    }

private:
    std::atomic<HWND> window_{nullptr};
};

}  // namespace telora
