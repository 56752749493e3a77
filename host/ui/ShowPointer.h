// The pointer Telora draws over the running slide show for the phone: a
// small bright dot in a window of its own, layered with per-pixel alpha,
// click-through, topmost and never activated. It never moves the mouse and
// sends nothing to the show, so it behaves the same over every PowerPoint.
//
// The phone's requests come on the server's threads; the window lives on
// the dialog's thread and is reached only by a callable posted through the
// WindowLink. Requests are coalesced: the newest one waits in one slot, and
// at most one task is posted while it waits, so a finger faster than the
// window thread never piles up work.
//
// The pointer hides when no request came for kSilenceMs (a page that is
// gone), on a hide request, and when the show's window is gone; the timer
// that watches for these runs only while the pointer is shown.
#pragma once

#include <windows.h>

#include <mutex>
#include <optional>

#include "common/Handles.h"
#include "host/core/WindowLink.h"
#include "host/web/PhonePointer.h"

namespace telora {

// PowerPoint's slide show window (every version; the stand-in's too).
inline constexpr wchar_t kSlideShowClass[] = L"screenClass";
// The running show's window: the first visible top-level window of its
// class in the process of the PowerPoint the plug-in follows; null while
// none runs there, or none is followed (0). Any program may make a window
// of the show's class, and another PowerPoint may show something else. It
// waits on no window's thread.
HWND FindShowWindow(DWORD powerPointProcess);

class ShowPointer : public PhonePointer {
public:
    static constexpr wchar_t kWindowClass[] = L"TeloraPointer";
    // The window's side; the pointed spot is its centre.
    static constexpr int kSizePx = 28;
    static constexpr ULONGLONG kSilenceMs = 200;
    // How often a shown pointer looks at the silence and the show: with the
    // silence, hidden within 250 ms of the last request.
    static constexpr UINT kWatchMs = 25;

    // The link's window thread is the pointer window's thread; silenceMs:
    // how long the pointer stays without a request.
    explicit ShowPointer(const WindowLink& link, ULONGLONG silenceMs = kSilenceMs)
        : link_(link), silenceMs_(silenceMs) {}
    ShowPointer(const ShowPointer&) = delete;
    ShowPointer& operator=(const ShowPointer&) = delete;

    // PhonePointer, on any thread.
    bool ShowRunning(std::uint32_t powerPointProcess) const override;
    void MovePointer(double x, double y, SlideAspect aspect, std::uint32_t powerPointProcess) override;
    void HidePointer() override;

    // On the window's thread as it goes: the pointer's window is destroyed
    // there (only its own thread may), and requests still posted do nothing.
    void Close();

private:
    struct Request {
        bool hide = false;
        double x = 0;
        double y = 0;
        SlideAspect aspect;
        DWORD powerPointProcess = 0;  // whose show it is over
        ULONGLONG at = 0;  // when it came
    };

    void Ask(const Request& request);
    // On the window's thread from here on.
    void ApplyNewest();
    void MoveTo(const Request& request);
    void Hide();
    void Watch();
    bool MakeWindow();
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    const WindowLink& link_;
    const ULONGLONG silenceMs_;
    std::mutex lock_;
    std::optional<Request> newest_;  // under lock_
    bool posted_ = false;            // under lock_: a task to apply it is on its way

    UniqueWindow window_;
    bool shown_ = false;
    bool closed_ = false;
    HWND show_ = nullptr;  // the show the pointer is over
    ULONGLONG lastRequest_ = 0;
};

}  // namespace telora
