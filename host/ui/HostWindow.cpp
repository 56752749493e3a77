/*
 * Creates the program's hidden top-level window and hands it to the core, then serves its
 * messages. The static window procedure recovers the object from the creation parameter kept in
 * the window's user data and passes messages to HandleMessage. That method starts or stops the
 * listing keep-alive timer and forwards its ticks to the core's listing. Other messages go to the
 * default procedure, except WM_CLOSE, which only posts the quit message.
 */
#include "host/ui/HostWindow.h"

namespace telora {
namespace {

const wchar_t kWindowClass[] = L"TeloraHostWindow";
const wchar_t kWindowTitle[] = L"Telora";

}  // namespace

HostWindow::~HostWindow() {
    // Detached first, so the core no longer holds the window while it is destroyed.
    core_.window.Detach();
    window_.reset();
}

bool HostWindow::Create(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &HostWindow::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(128));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    // A class already registered, for example by an earlier Create, counts as success.
    if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    // Never shown: it stands in for the main dialog.
    window_.reset(::CreateWindowExW(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                    320, 200, nullptr, nullptr, instance, this));
    if (!window_) return false;
    core_.window.Attach(window_.get());
    return true;
}

LRESULT CALLBACK HostWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE arrives inside CreateWindowExW, so storing the object here lets later creation
    // messages reach it.
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<HostWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Before WM_NCCREATE the user data is still zero, so self is null and the message falls
    // through.
    if (self && self->HandleMessage(message, wParam)) return 0;
    // WM_CLOSE never reaches DefWindowProcW, so the window is not destroyed here.
    if (message == WM_CLOSE) {
        // The exit sequence runs after the message loop, while the window still exists.
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

bool HostWindow::HandleMessage(UINT message, WPARAM wParam) {
    if (message == kMsgListingTimer) {
        // A nonzero wParam starts the timer and zero stops it.
        if (wParam) {
            ::SetTimer(window_.get(), kListingTimerId, kListingTimerPeriodMs, nullptr);
        } else {
            ::KillTimer(window_.get(), kListingTimerId);
        }
        return true;
    }
    if (message == WM_TIMER && wParam == kListingTimerId) {
        core_.listing.OnKeepAliveTick();
        return true;
    }
    return false;
}

}  // namespace telora
