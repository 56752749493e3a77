/*
 * Runs a modeless dialog under a modal loop of its own. RunModal creates the window, disables the
 * owner and pumps messages until EndDialog sets the ending flag. Procedure binds the window to its
 * object at WM_INITDIALOG and unbinds it at WM_NCDESTROY. Dispatch sends each message to
 * OnMessage, then to control reflection, and returns the result the way the dialog manager
 * expects.
 */
#include "host/ui/DialogWindow.h"

#include "common/Waiting.h"
#include "host/ui/SkinControls.h"

namespace telora {
namespace {

// Messages whose result a dialog procedure returns itself instead of
// through DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT message) {
    switch (message) {
        case WM_INITDIALOG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
            return true;
        default:
            return false;
    }
}

}  // namespace

// After RunModal returns, window_ is already null, so this only destroys a window that is still
// alive.
DialogWindow::~DialogWindow() {
    if (window_) ::DestroyWindow(window_);
}

bool DialogWindow::PreTranslate(MSG&) { return false; }

void DialogWindow::EndDialog(INT_PTR result) {
    // A second call keeps the first result and neither hides the window nor posts again.
    if (ending_) return;
    ending_ = true;
    result_ = result;
    ::ShowWindow(window_, SW_HIDE);
    // Wakes the loop, which may be waiting for a message.
    ::PostMessageW(window_, WM_NULL, 0, 0);
}

INT_PTR DialogWindow::RunModal(HMODULE resources, UINT templateId, HWND owner) {
    // Reset, so that the same object can run modally again after an earlier run.
    ending_ = false;
    result_ = -1;
    if (!::CreateDialogParamW(resources, MAKEINTRESOURCEW(templateId), owner, &DialogWindow::Procedure,
                              reinterpret_cast<LPARAM>(this))) {
        return -1;
    }
    const bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
    // A handler may already have called EndDialog during WM_INITDIALOG; then the window is never
    // shown.
    if (!ending_) ::ShowWindow(window_, SW_SHOW);

    ServingWindows serving;
    MSG message;
    while (!ending_) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW failed before EndDialog ran, so -1 is returned.
        if (got == -1) break;
        if (got == 0) {
            // Someone asked the thread to quit: the dialog goes, and the
            // request stays for whoever runs a loop after us.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            if (!ending_) EndDialog(IDCANCEL);
            break;
        }
        // Runs before IsDialogMessageW, so keys a derived dialog swallows never become the dialog
        // manager's IDOK or IDCANCEL.
        if (PreTranslate(message)) continue;
        if (::IsDialogMessageW(window_, &message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // The owner is enabled again before the dialog goes, so that it can take back the activation.
    if (ownerWasEnabled) ::EnableWindow(owner, TRUE);
    if (window_) ::DestroyWindow(window_);
    return result_;
}

INT_PTR CALLBACK DialogWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<DialogWindow*>(lParam);
        self->window_ = window;
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
    }
    auto* self = reinterpret_cast<DialogWindow*>(::GetWindowLongPtrW(window, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find no object and get the default handling.
    if (!self) return FALSE;
    const INT_PTR answer = self->Dispatch(message, wParam, lParam);
    // From here on, later messages and the destructor no longer reach a destroyed handle.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(window, DWLP_USER, 0);
        self->window_ = nullptr;
    }
    return answer;
}

INT_PTR DialogWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    Reply reply = OnMessage(message, wParam, lParam);
    if (!reply) {
        LRESULT reflected = 0;
        // Neither the handler nor a skinned control took the message: FALSE leaves it to the
        // dialog manager.
        if (!ReflectToControl(message, wParam, lParam, reflected)) return FALSE;
        reply = reflected;
    }
    // For these messages the return value is the answer itself; all others return TRUE and leave
    // the result in DWLP_MSGRESULT.
    if (ReturnsResultDirectly(message)) return static_cast<INT_PTR>(*reply);
    ::SetWindowLongPtrW(window_, DWLP_MSGRESULT, *reply);
    return TRUE;
}

}  // namespace telora
