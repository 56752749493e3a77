// The pointer Telora draws over the show for the phone, asked from another
// thread as the server's threads ask it, over a stand-in show window: it
// follows the path it is given, never takes the foreground, the mouse or a
// click from the show, and hides on request, after the silence and when the
// show goes.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <thread>
#include <vector>

#include "common/Handles.h"
#include "host/core/WindowLink.h"
#include "host/ui/ShowPointer.h"
#include "tests/support/Desktop.h"

namespace telora {
namespace {

using tests::WaitFor;

constexpr DWORD kWaitMs = 10000;
// Longer than any test runs: only the silence test waits for the silence.
constexpr ULONGLONG kNoSilenceMs = 600000;
constexpr UINT kMsgDo = WM_APP + 1;
constexpr wchar_t kThreadWindowClass[] = L"TeloraPointerTestThread";

// A thread that owns windows and dispatches their messages, as a program's
// window thread does; its link runs posted tasks there.
class WindowThread {
public:
    WindowThread() {
        UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        thread_ = std::thread([this, &ready] { Loop(ready.get()); });
        ::WaitForSingleObject(ready.get(), kWaitMs);
    }
    ~WindowThread() {
        Do([this] {
            link_.Detach();
            ::DestroyWindow(window_);
            ::PostQuitMessage(0);
        });
        thread_.join();
    }
    // Runs the task on the thread and waits for it.
    void Do(std::function<void()> task) { ::SendMessageW(window_, kMsgDo, 0, reinterpret_cast<LPARAM>(&task)); }
    const WindowLink& link() const { return link_; }

private:
    void Loop(HANDLE ready) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &WindowThread::Procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kThreadWindowClass;
        ::RegisterClassW(&windowClass);
        window_ = ::CreateWindowExW(0, kThreadWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        link_.Attach(window_);
        ::SetEvent(ready);
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<WindowThread*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == kMsgDo) {
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            return 0;
        }
        if (message == kMsgWindowTask && self) {
            self->link_.RunPosted(lParam);
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    std::thread thread_;
    HWND window_ = nullptr;
    WindowLink link_;
};

// The show as PowerPoint runs it: a visible top-level window of its class,
// in the foreground, on a thread of its own.
class StandInShow {
public:
    StandInShow(int x, int y, int width, int height) {
        thread_.Do([&] {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = &::DefWindowProcW;
            windowClass.hInstance = ::GetModuleHandleW(nullptr);
            windowClass.lpszClassName = kSlideShowClass;
            windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
            ::RegisterClassW(&windowClass);
            window_ = ::CreateWindowExW(0, kSlideShowClass, L"Slide Show", WS_POPUP | WS_VISIBLE, x, y, width, height,
                                        nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
            ::SetForegroundWindow(window_);
        });
    }
    ~StandInShow() { End(); }
    void End() {
        thread_.Do([this] {
            if (window_) ::DestroyWindow(window_);
            window_ = nullptr;
        });
    }
    HWND window() const { return window_; }

private:
    WindowThread thread_;
    HWND window_ = nullptr;
};

// The pointer on its window thread, closed there before either goes.
struct PointerOnThread {
    explicit PointerOnThread(ULONGLONG silenceMs) : pointer(thread.link(), silenceMs) {}
    ~PointerOnThread() {
        thread.Do([this] { pointer.Close(); });
    }
    WindowThread thread;
    ShowPointer pointer;
};

class PointerOverShow : public ::testing::Test {
protected:
    // The pointer's window while it is shown; null while it is not.
    static HWND ShownPointer() {
        const HWND pointer = ::FindWindowW(ShowPointer::kWindowClass, nullptr);
        return pointer && ::IsWindowVisible(pointer) ? pointer : nullptr;
    }
    static std::optional<POINT> PointerCentre() {
        const HWND pointer = ShownPointer();
        RECT area{};
        if (!pointer || !::GetWindowRect(pointer, &area)) return std::nullopt;
        return POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    }
    static bool PointerAt(long x, long y) {
        return WaitFor(
            [&] {
                const std::optional<POINT> centre = PointerCentre();
                return centre && centre->x == x && centre->y == y;
            },
            kWaitMs);
    }
    static bool PointerHidden() { return WaitFor([] { return ShownPointer() == nullptr; }, kWaitMs); }
};

// The finger's path, slide fractions, lands on the show's client area.
TEST_F(PointerOverShow, FollowsThePathOverTheShowWithoutTakingTheForegroundTheMouseOrAClick) {
    StandInShow show(60, 40, 640, 480);
    ASSERT_NE(show.window(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return ::GetForegroundWindow() == show.window(); }, kWaitMs));
    POINT mouse{};
    ::GetCursorPos(&mouse);

    PointerOnThread drawn(kNoSilenceMs);
    ShowPointer& pointer = drawn.pointer;
    EXPECT_TRUE(pointer.ShowRunning());
    const struct {
        double x;
        double y;
        POINT spot;  // on the screen
    } path[] = {
        {0.0, 0.0, {60, 40}},     {0.25, 0.25, {220, 160}}, {0.5, 0.5, {380, 280}},
        {0.75, 0.4, {540, 232}},  {1.0, 1.0, {699, 519}},   {0.1, 0.9, {124, 472}},
    };
    for (const auto& step : path) {
        pointer.MovePointer(step.x, step.y, {});
        EXPECT_TRUE(PointerAt(step.spot.x, step.spot.y)) << step.x << ", " << step.y;
    }
    const HWND window = ShownPointer();
    ASSERT_NE(window, nullptr);
    const LONG styles = ::GetWindowLongW(window, GWL_EXSTYLE);
    for (const LONG style : {LONG{WS_EX_LAYERED}, LONG{WS_EX_TRANSPARENT}, LONG{WS_EX_TOPMOST}, LONG{WS_EX_NOACTIVATE},
                             LONG{WS_EX_TOOLWINDOW}}) {
        EXPECT_EQ(styles & style, style) << std::hex << style;
    }
    RECT area{};
    ::GetWindowRect(window, &area);
    EXPECT_EQ(area.right - area.left, ShowPointer::kSizePx);
    // A click where the pointer is goes to the show.
    EXPECT_EQ(::WindowFromPoint({124, 472}), show.window());
    EXPECT_EQ(::GetForegroundWindow(), show.window()) << "the pointer took the foreground";

    // A burst faster than the window thread: the newest wins, letterboxed by
    // the slide's aspect (16:9 in 640x480: bars of 60 above and below).
    for (int i = 0; i <= 100; ++i) pointer.MovePointer(i / 100.0, 0.5, {16, 9});
    EXPECT_TRUE(PointerAt(699, 280));
    pointer.MovePointer(0.5, 0.0, {16, 9});
    EXPECT_TRUE(PointerAt(380, 100));
    POINT mouseAfter{};
    ::GetCursorPos(&mouseAfter);
    EXPECT_TRUE(mouseAfter.x == mouse.x && mouseAfter.y == mouse.y) << "the pointer moved the mouse";
    EXPECT_EQ(::GetForegroundWindow(), show.window());
}

TEST_F(PointerOverShow, HidesOnRequestWhenTheShowGoesAndWithoutAShowNeverShows) {
    PointerOnThread drawn(kNoSilenceMs);
    ShowPointer& pointer = drawn.pointer;
    {
        StandInShow show(0, 0, 400, 300);
        pointer.MovePointer(0.5, 0.5, {});
        ASSERT_TRUE(PointerAt(200, 150));
        pointer.HidePointer();
        EXPECT_TRUE(PointerHidden()) << "a hide request left it";
        pointer.MovePointer(0.25, 0.5, {});
        EXPECT_TRUE(PointerAt(100, 150)) << "not back after a hide";
        show.End();
        EXPECT_TRUE(PointerHidden()) << "the show went and the pointer stayed";
        EXPECT_FALSE(pointer.ShowRunning());
    }
    pointer.MovePointer(0.5, 0.5, {});
    // Whatever the window thread would do with it has been done once the
    // task posted after it ran.
    UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(drawn.thread.link().Post([&] { ::SetEvent(done.get()); }));
    ASSERT_EQ(::WaitForSingleObject(done.get(), kWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(ShownPointer(), nullptr) << "shown without a show";
}

// A page that is gone sends nothing more: the pointer goes by itself. (A
// longer silence than the product's, so that the pointer is surely seen
// before it goes.)
TEST_F(PointerOverShow, HidesAfterTheSilence) {
    StandInShow show(0, 0, 400, 300);
    PointerOnThread drawn(1500);
    drawn.pointer.MovePointer(1.0, 0.0, {});
    ASSERT_TRUE(PointerAt(399, 0));
    EXPECT_TRUE(PointerHidden());
}

}  // namespace
}  // namespace telora
