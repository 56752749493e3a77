// What every skinned dialog of the host shares: a bitmap of the language
// module as its whole face (the window takes the bitmap's size), no caption,
// so a press anywhere on the face drags the window, white labels and buttons
// in the language family's face, controls placed in pixels, and the pointer:
// the arrow over the dialog, the hourglass over it and its controls while it
// is busy.
//
// The pointer is the dialog's own answer to WM_SETCURSOR, never the dialog
// class's cursor: that class is shared by every dialog and message box of
// the process.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>

#include "common/Handles.h"
#include "host/ui/DialogWindow.h"
#include "host/ui/SkinControls.h"

namespace telora {

// Where a control goes, in pixels of the client area: the bitmaps are drawn
// unscaled at every resolution, so the places that fit them are pixels too.
struct ControlPlacement {
    int id;
    int x;
    int y;
    int width = 0;   // 0: as it is
    int height = 0;  // 0: as it is
};

class SkinnedDialog : public DialogWindow {
public:
    static constexpr COLORREF kSkinTextColour = RGB(255, 255, 255);
    static constexpr int kSkinPointSize = 9;

    // The hourglass while busy. Any thread may change it; the pointer takes
    // the new shape on its next move over the dialog.
    void SetBusyPointer(bool busy) { busy_.store(busy); }
    bool busyPointer() const { return busy_.load(); }

protected:
    // The dialog's own messages, handed over first; nothing leaves the
    // message to the shared handling and then to the dialog manager.
    virtual Reply OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // Loads the background and gives the window its size.
    void SetBackground(UINT bitmapId);
    HBITMAP background() const { return background_.get(); }

    // White text in the face of the language family, transparent on the skin.
    void SkinLabel(ColorLabel& label, int id);
    // The text follows the language like the labels', so that every script
    // of the modules has its glyphs.
    void SkinButtonOn(SkinButton& button, int id, UINT bitmapId, bool whiteText = true);

    template <size_t Count>
    void PlaceControls(const ControlPlacement (&placements)[Count]) {
        for (const ControlPlacement& placement : placements) Place(placement);
    }
    void Place(const ControlPlacement& placement);

    // On the dialog's thread: gives the pointer its shape now when it is
    // over the dialog, instead of at its next move.
    void ShowPointerNow();

private:
    Reply OnMessage(UINT message, WPARAM wParam, LPARAM lParam) final;
    Reply OnEraseBackground(HDC dc);
    Reply OnSetCursor(HWND under, WORD hitTest);

    UniqueBitmap background_;
    std::atomic<bool> busy_{false};
};

}  // namespace telora
