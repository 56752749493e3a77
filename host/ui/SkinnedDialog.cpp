/*
 * Gives every skinned dialog its shared handling. The dialog's own handler sees each message
 * first, and whatever it leaves gets the bitmap face, caption-less dragging and the pointer shape.
 * Helpers attach skinned labels and buttons and place controls in pixels.
 */
#include "host/ui/SkinnedDialog.h"

#include "host/ui/SkinFonts.h"

namespace telora {
namespace {

// System command that moves the window as if its caption were dragged.
constexpr WPARAM kDragMove = SC_MOVE | HTCAPTION;

}  // namespace

DialogWindow::Reply SkinnedDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // A reply from the dialog's own handler ends the message here.
    if (Reply own = OnDialogMessage(message, wParam, lParam)) return own;
    switch (message) {
        case WM_ERASEBKGND:
            return OnEraseBackground(reinterpret_cast<HDC>(wParam));
        // A press on the face starts the system move loop as if the caption were dragged, and the
        // press itself is then left to default handling.
        case WM_LBUTTONDOWN:
            ::SendMessageW(handle(), WM_SYSCOMMAND, kDragMove, 0);
            return std::nullopt;
        case WM_SETCURSOR:
            return OnSetCursor(reinterpret_cast<HWND>(wParam), LOWORD(lParam));
        default:
            return std::nullopt;
    }
}

void SkinnedDialog::SetBackground(UINT bitmapId) {
    background_ = LoadSkinBitmap(bitmapId);
    const SIZE size = BitmapSize(background_.get());
    // If the bitmap is missing, the window keeps its size.
    if (size.cx > 0) {
        ::SetWindowPos(handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void SkinnedDialog::SkinLabel(ColorLabel& label, int id) {
    label.Attach(::GetDlgItem(handle(), id));
    label.SetFont(FaceNameFor(CurrentLanguageFamily()), kSkinPointSize);
    label.textColour = kSkinTextColour;
    label.backgroundColour = ColorLabel::kTransparent;
}

void SkinnedDialog::SkinButtonOn(SkinButton& button, int id, UINT bitmapId, bool whiteText) {
    button.Attach(::GetDlgItem(handle(), id));
    button.faceName = FaceNameFor(CurrentLanguageFamily());
    button.SetBitmap(bitmapId);
    // Without whiteText, the button keeps the system button text colour.
    if (whiteText) button.SetTextColor(kSkinTextColour);
}

void SkinnedDialog::Place(const ControlPlacement& placement) {
    const HWND control = ::GetDlgItem(handle(), placement.id);
    RECT area{};
    if (!control || !::GetWindowRect(control, &area)) return;
    // A zero width or height keeps the control's current one, while x and y always move it.
    const int width = placement.width ? placement.width : area.right - area.left;
    const int height = placement.height ? placement.height : area.bottom - area.top;
    ::SetWindowPos(control, nullptr, placement.x, placement.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SkinnedDialog::ShowPointerNow() {
    POINT cursor{};
    if (!::GetCursorPos(&cursor)) return;
    const HWND under = ::WindowFromPoint(cursor);
    // The shape is set only when the pointer is over the dialog or one of its controls, because
    // elsewhere the pointer belongs to other windows.
    if (under == handle() || ::IsChild(handle(), under)) {
        ::SetCursor(::LoadCursorW(nullptr, busy_.load() ? IDC_WAIT : IDC_ARROW));
    }
}

DialogWindow::Reply SkinnedDialog::OnEraseBackground(HDC dc) {
    // Without a background, the default erase runs.
    if (!background_) return std::nullopt;
    PaintBitmap(dc, background_.get(), BitmapSize(background_.get()));
    return 1;
}

// TRUE stops further handling of the pointer, while nullopt leaves it to the control or to default
// handling.
DialogWindow::Reply SkinnedDialog::OnSetCursor(HWND under, WORD hitTest) {
    // The busy pointer overrides every control's own pointer.
    if (busy_.load()) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
    }
    // The controls keep their own pointers (the folder field's I-beam).
    if (under != handle() || hitTest != HTCLIENT) return std::nullopt;
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

}  // namespace telora
