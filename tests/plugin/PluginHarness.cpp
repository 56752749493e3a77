/*
 * Loads a plug-in DLL from the program folder and calls its dispatch export, and supplies
 * recording windows whose key and close messages all go into one shared list. RecordingWindow
 * registers its class by name, RecordingProc appends to RecordedEvents as messages are dispatched,
 * and PumpUntil is what dispatches them on the calling thread. FlushKeyboardInput injects a marker
 * key and pumps until its release is recorded, then strips the marker's entries from the list.
 */
#include "tests/plugin/PluginHarness.h"

#include <algorithm>
#include <ostream>
#include <set>

#include "tests/support/TestBed.h"

namespace telora::tests {
namespace {

// FlushKeyboardInput presses and releases this key as a marker; its entries are removed from the
// recorded list again afterwards.
constexpr BYTE kFlushKey = VK_F24;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP ||
        message == WM_CLOSE) {
        wchar_t name[128] = {};
        ::GetClassNameW(window, name, 128);
        // WM_CLOSE is stored with key 0, since its wParam carries no key; class names longer than
        // the buffer are cut short.
        RecordedEvents().push_back({name, message, message == WM_CLOSE ? 0 : wParam});
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void RegisterRecordingClass(const std::wstring& windowClass) {
    static std::set<std::wstring> registered;
    // Each class name is registered at most once per process; later windows of that class reuse
    // the registration.
    if (!registered.insert(windowClass).second) return;
    WNDCLASSW description{};
    description.lpfnWndProc = RecordingProc;
    description.hInstance = ::GetModuleHandleW(nullptr);
    description.lpszClassName = windowClass.c_str();
    ::RegisterClassW(&description);
}

}  // namespace

LoadedPlugin::LoadedPlugin(const wchar_t* fileName) {
    // The name is resolved against the program folder; if loading fails, module_ stays empty and
    // entry_ stays null.
    module_.reset(::LoadLibraryW((ProgramFolder() + L"\\" + fileName).c_str()));
    // Through void*: GetProcAddress's type says nothing about the real signature.
    if (module_) entry_ = reinterpret_cast<PluginDispatchFn>(reinterpret_cast<void*>(::GetProcAddress(module_.get(), kPluginExportName)));
}

int LoadedPlugin::Call(const std::wstring& text) const {
    // The length is in bytes and counts the terminating null: "AB" gives (2 + 1) * 2 = 6.
    return CallWithLength(text, static_cast<int>((text.size() + 1) * sizeof(wchar_t)));
}

int LoadedPlugin::CallWithLength(const std::wstring& text, int length) const {
    // -1 marks a missing entry point, apart from the plug-in's own 0 and 1 results.
    return entry_ ? entry_(text.c_str(), length) : -1;
}

void LoadedPlugin::Unload() {
    // Cleared first, so a later Call returns -1 instead of calling into the freed module.
    entry_ = nullptr;
    module_.reset();
}

std::ostream& operator<<(std::ostream& out, const WindowEvent& event) {
    // WM_SYSKEYDOWN and WM_SYSKEYUP both print as "sys".
    const char* what = event.message == WM_KEYDOWN   ? "down"
                       : event.message == WM_KEYUP   ? "up"
                       : event.message == WM_CLOSE   ? "close"
                                                     : "sys";
    return out << std::string(event.windowClass.begin(), event.windowClass.end()) << " " << what << " 0x" << std::hex
               << event.key << std::dec;
}

std::vector<WindowEvent>& RecordedEvents() {
    static std::vector<WindowEvent> events;
    return events;
}

RecordingWindow::RecordingWindow(const std::wstring& windowClass) {
    RegisterRecordingClass(windowClass);
    window_.reset(::CreateWindowExW(0, windowClass.c_str(), windowClass.c_str(), WS_POPUP | WS_VISIBLE, 500, 400,
                                    200, 150, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
}

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // The condition is tested after draining the queue and before the deadline check, so it is
        // tried at least once even with a zero timeout.
        if (condition()) return true;
        const ULONGLONG now = ::GetTickCount64();
        // Otherwise wait up to 20 ms, or less near the deadline, for new input before the next
        // round.
        if (now >= deadline) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)),
                                    QS_ALLINPUT);
    }
}

bool BringToForeground(HWND window) {
    return PumpUntil(
        [&] {
            ::SetForegroundWindow(window);
            // SetForegroundWindow is retried every round for up to five seconds, since a single
            // call may be refused.
            return ::GetForegroundWindow() == window;
        },
        5000);
}

bool FlushKeyboardInput() {
    ::keybd_event(kFlushKey, 0, 0, 0);
    ::keybd_event(kFlushKey, 0, KEYEVENTF_KEYUP, 0);
    auto& events = RecordedEvents();
    const auto isFlushKey = [](const WindowEvent& e) { return e.message != WM_CLOSE && e.key == kFlushKey; };
    const bool arrived = PumpUntil(
        [&] { return std::any_of(events.begin(), events.end(), [&](const WindowEvent& e) { return isFlushKey(e) && e.message == WM_KEYUP; }); },
        3000);
    events.erase(std::remove_if(events.begin(), events.end(), isFlushKey), events.end());
    return arrived;
}

}  // namespace telora::tests
