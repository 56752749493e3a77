/*
 * Draws the phone's pointer as a small layered dot window over PowerPoint's slide show. Requests
 * from any thread go through Ask, which keeps only the newest one under the lock and posts at most
 * one ApplyNewest task to the window thread. There, a request becomes MoveTo or Hide. MoveTo finds
 * the show, maps the slide point to the screen, makes the window on first use and starts the watch
 * timer. Watch then hides the pointer after a silence or once the show goes, and Close stops all
 * later tasks.
 */
#include "host/ui/ShowPointer.h"

#include <algorithm>
#include <cmath>

namespace telora {
namespace {

constexpr UINT_PTR kWatchTimerId = 1;
// Per-pixel alpha, no hit-testing and no activation, so the show underneath keeps the focus and
// receives the clicks.
constexpr DWORD kPointerStyles = WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST | WS_EX_NOACTIVATE |
                                 WS_EX_TOOLWINDOW;

// A red dot in a light ring, seen on dark and light slides alike; its edge
// is smoothed by the alpha. Pixels are premultiplied BGRA, as
// UpdateLayeredWindow takes them.
void PaintDot(UINT32* pixels, int size) {
    // For size 28: centre 13.5, outer radius 14, core radius 11.
    const double centre = (size - 1) / 2.0;
    const double outer = size / 2.0;
    const double core = outer - 3.0;
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const double distance = std::hypot(column - centre, row - centre);
            // Cover falls from 1 to 0 across the last pixel before the outer radius, which smooths
            // the edge: at distance 13.5 it is 0.5.
            const double cover = std::clamp(outer - distance, 0.0, 1.0);
            const double inner = std::clamp(core - distance, 0.0, 1.0);
            // The ring, light and slightly see-through; the core, opaque red.
            const double alpha = cover * (0.85 + 0.15 * inner);
            // Green and blue are 235 in the ring and 32 in the core, so with full red the ring is
            // near white and the core red.
            const double greenAndBlue = 235.0 * (1.0 - inner) + 32.0 * inner;
            const auto channel = [alpha](double value) { return static_cast<UINT32>(std::lround(value * alpha)); };
            // Every channel, alpha included, is scaled by alpha, which gives premultiplied values.
            pixels[row * size + column] = channel(255.0) << 24 | channel(255.0) << 16 | channel(greenAndBlue) << 8 |
                                          channel(greenAndBlue);
        }
    }
}

bool RegisterPointerClass(WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = ShowPointer::kWindowClass;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

HWND FindShowWindow(DWORD powerPointProcess) {
    // A process of 0 means no PowerPoint is followed.
    if (powerPointProcess == 0) return nullptr;
    // FindWindowExW continues after the previous window, so each top-level window of the class is
    // checked once.
    for (HWND window = ::FindWindowExW(nullptr, nullptr, kSlideShowClass, nullptr); window;
         window = ::FindWindowExW(nullptr, window, kSlideShowClass, nullptr)) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process == powerPointProcess && ::IsWindowVisible(window)) return window;
    }
    return nullptr;
}

bool ShowPointer::ShowRunning(std::uint32_t powerPointProcess) const {
    return FindShowWindow(powerPointProcess) != nullptr;
}

void ShowPointer::MovePointer(double x, double y, SlideAspect aspect, std::uint32_t powerPointProcess) {
    Request request;
    request.x = x;
    request.y = y;
    request.aspect = aspect;
    request.powerPointProcess = powerPointProcess;
    Ask(request);
}

void ShowPointer::HidePointer() {
    Request request;
    request.hide = true;
    Ask(request);
}

void ShowPointer::Ask(const Request& request) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        newest_ = request;
        // The time is taken when the request comes in, not when it is applied, so Watch measures
        // silence from the phone's side.
        newest_->at = ::GetTickCount64();
        // A task already on its way will take this newest request, so a second one is not posted.
        if (posted_) return;
        posted_ = true;
    }
    // The post happens outside the lock. If it fails, newest_ stays stored and posted_ is cleared,
    // so the next Ask posts again.
    if (link_.Post([this] { ApplyNewest(); })) return;
    // No window thread to draw on: the next request tries again.
    std::lock_guard<std::mutex> hold(lock_);
    posted_ = false;
}

void ShowPointer::ApplyNewest() {
    std::optional<Request> request;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The swap empties the slot. Clearing posted_ before the move lets a request that comes
        // during it post a new task.
        request.swap(newest_);
        posted_ = false;
    }
    // Checked on the window thread after taking the request, so tasks posted before Close do
    // nothing.
    if (!request || closed_) return;
    if (request->hide) {
        Hide();
    } else {
        MoveTo(*request);
    }
}

void ShowPointer::MoveTo(const Request& request) {
    const HWND show = FindShowWindow(request.powerPointProcess);
    RECT client{};
    if (!show || !::GetClientRect(show, &client)) {
        Hide();
        return;
    }
    ::MapWindowPoints(show, nullptr, reinterpret_cast<POINT*>(&client), 2);
    const ScreenSpot spot =
        SpotOnSlide({client.left, client.top, client.right, client.bottom}, request.aspect, request.x, request.y);
    // If the window cannot be made, this request is dropped and the next one tries again.
    if (!window_ && !MakeWindow()) return;
    // Topmost again each time: the show's window may have come above it.
    ::SetWindowPos(window_.get(), HWND_TOPMOST, spot.x - kSizePx / 2, spot.y - kSizePx / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER | SWP_SHOWWINDOW);
    show_ = show;
    lastRequest_ = request.at;
    // The watch timer starts only when the pointer goes from hidden to shown.
    if (!shown_) {
        shown_ = true;
        ::SetTimer(window_.get(), kWatchTimerId, kWatchMs, nullptr);
    }
}

void ShowPointer::Hide() {
    // Returns early when not shown, so Hide is harmless before the window exists.
    if (!shown_) return;
    shown_ = false;
    ::KillTimer(window_.get(), kWatchTimerId);
    ::ShowWindow(window_.get(), SW_HIDE);
}

void ShowPointer::Watch() {
    // With silenceMs 200, a last request at 1000 and a tick at 1225, 225 >= 200, so the pointer
    // hides.
    const bool silent = ::GetTickCount64() - lastRequest_ >= silenceMs_;
    if (silent || !::IsWindow(show_) || !::IsWindowVisible(show_)) Hide();
}

void ShowPointer::Close() {
    closed_ = true;
    Hide();
    // Must run on the window's thread, which is the only thread that may destroy the window.
    window_.reset();
}

bool ShowPointer::MakeWindow() {
    if (!RegisterPointerClass(&ShowPointer::WindowProc)) return false;
    UniqueWindow window(::CreateWindowExW(kPointerStyles, kWindowClass, L"", WS_POPUP, 0, 0, kSizePx, kSizePx, nullptr,
                                          nullptr, ::GetModuleHandleW(nullptr), this));
    if (!window) return false;

    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = kSizePx;
    // A negative height makes row 0 the top, matching PaintDot's row order.
    format.bmiHeader.biHeight = -kSizePx;  // top-down
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    const WindowDc screen(nullptr);
    void* bits = nullptr;
    const UniqueBitmap dot(::CreateDIBSection(screen.get(), &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    const UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    // On failure window_ stays empty, so the next move tries again.
    if (!dot || !bits || !memory) return false;
    PaintDot(static_cast<UINT32*>(bits), kSizePx);
    ::GdiFlush();
    const SelectedObject selected(memory.get(), dot.get());
    SIZE size{kSizePx, kSizePx};
    POINT origin{0, 0};
    // Constant alpha 255 with AC_SRC_ALPHA uses each pixel's own alpha, which needs the
    // premultiplied pixels.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // The window keeps the picture: moves after this only place it.
    if (!::UpdateLayeredWindow(window.get(), screen.get(), nullptr, &size, memory.get(), &origin, 0, &blend,
                               ULW_ALPHA)) {
        return false;
    }
    window_ = std::move(window);
    return true;
}

LRESULT CALLBACK ShowPointer::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    // The pointer is null before WM_NCCREATE, hence the check before Watch.
    auto* pointer = reinterpret_cast<ShowPointer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_TIMER:
            if (wParam == kWatchTimerId && pointer) pointer->Watch();
            return 0;
        // Whatever reaches it goes through to the show, and nothing makes it active.
        case WM_NCHITTEST:
            return HTTRANSPARENT;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace telora
