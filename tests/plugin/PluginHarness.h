// What the plug-in's tests share: the plug-in loaded into the test process,
// windows of chosen classes that record the messages they get, and a message
// pump that waits for them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "common/PluginContract.h"

namespace telora::tests {

// A plug-in module loaded from the build's bin folder; unloaded on destruction.
class LoadedPlugin {
public:
    explicit LoadedPlugin(const wchar_t* fileName = kPluginFileName);
    bool loaded() const { return entry_ != nullptr; }
    HMODULE module() const { return module_.get(); }
    // Calls the export with the text and its byte count, terminator included,
    // as the host passes a read.
    int Call(const std::wstring& text) const;
    int CallWithLength(const std::wstring& text, int length) const;
    void Unload();

private:
    UniqueLibrary module_;
    PluginDispatchFn entry_ = nullptr;
};

// One message a recording window received.
struct WindowEvent {
    std::wstring windowClass;
    UINT message;
    WPARAM key;
    bool operator==(const WindowEvent& o) const {
        return windowClass == o.windowClass && message == o.message && key == o.key;
    }
};
std::ostream& operator<<(std::ostream& out, const WindowEvent& event);

// Key and close messages of every recording window, in arrival order.
std::vector<WindowEvent>& RecordedEvents();

// A visible top-level window of the given class on the calling thread.
class RecordingWindow {
public:
    explicit RecordingWindow(const std::wstring& windowClass);
    HWND handle() const { return window_.get(); }

private:
    UniqueWindow window_;
};

// Dispatches the calling thread's messages until the condition holds or the
// time is up; returns the condition's last value.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// Makes the window the foreground window and waits until it is; a window
// just created may not take the focus at once.
bool BringToForeground(HWND window);

// Presses and releases a key that nobody uses, then pumps until it arrived:
// everything sent before it has been delivered by then. Its messages are
// removed from RecordedEvents().
bool FlushKeyboardInput();

}  // namespace telora::tests
