// The program's top-level window while it runs on one known port: hidden,
// titled "Telora", the owner of message boxes and of timer 1 (the listing's
// keep-alive), and closed by WM_CLOSE like any window.
#pragma once

#include <windows.h>

#include "common/Handles.h"
#include "host/protocol/HostCore.h"

namespace telora {

class HostWindow {
public:
    explicit HostWindow(HostCore& core) : core_(core) {}
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Creates the window and installs it as the core's window.
    bool Create(HINSTANCE instance);
    HWND handle() const { return window_.get(); }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool HandleMessage(UINT message, WPARAM wParam);

    HostCore& core_;
    UniqueWindow window_;
};

}  // namespace telora
