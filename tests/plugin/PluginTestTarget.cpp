// A window for the plug-in's tests to aim at from another process. Its title
// is the command line it was started with (so a test can see what a launch
// passed), and it signals "TeloraTestTargetInput" whenever it receives a key
// or mouse message (so a test knows that input, and any hook on the way,
// has arrived).
#include <windows.h>

#include "common/Handles.h"

namespace {

constexpr wchar_t kWindowClass[] = L"TeloraTestTarget";
constexpr wchar_t kInputEvent[] = L"TeloraTestTargetInput";

telora::UniqueHandle g_inputEvent;

LRESULT CALLBACK TargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_MOUSEMOVE:
        if (g_inputEvent) ::SetEvent(g_inputEvent.get());
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
    g_inputEvent.reset(::OpenEventW(EVENT_MODIFY_STATE, FALSE, kInputEvent));
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = TargetProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    ::RegisterClassW(&windowClass);
    const HWND window = ::CreateWindowExW(0, kWindowClass, commandLine, WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                                          nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
