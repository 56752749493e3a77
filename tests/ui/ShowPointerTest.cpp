// The pointer Telora draws over the show for the phone, asked from another
// thread as the server's threads ask it, over a stand-in show window: it
// follows the path it is given, never takes the foreground, the mouse or a
// click from the show, and hides on request, after the silence and when the
// show goes.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "common/Handles.h"
#include "host/core/WindowLink.h"
#include "host/ui/ShowPointer.h"
#include "tests/support/Desktop.h"
#include "tests/ui/StandInShow.h"

namespace telora {
namespace {

using tests::StandInShow;
using tests::WaitFor;
using tests::WindowThread;

constexpr DWORD kWaitMs = 10000;
// The stand-in shows are this process's windows: it is the PowerPoint followed.
const DWORD kHere = ::GetCurrentProcessId();
// Longer than any test runs: only the silence test waits for the silence.
constexpr ULONGLONG kNoSilenceMs = 600000;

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
    EXPECT_TRUE(pointer.ShowRunning(kHere));
    const struct {
        double x;
        double y;
        POINT spot;  // on the screen
    } path[] = {
        {0.0, 0.0, {60, 40}},     {0.25, 0.25, {220, 160}}, {0.5, 0.5, {380, 280}},
        {0.75, 0.4, {540, 232}},  {1.0, 1.0, {699, 519}},   {0.1, 0.9, {124, 472}},
    };
    for (const auto& step : path) {
        pointer.MovePointer(step.x, step.y, {}, kHere);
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
    for (int i = 0; i <= 100; ++i) pointer.MovePointer(i / 100.0, 0.5, {16, 9}, kHere);
    EXPECT_TRUE(PointerAt(699, 280));
    pointer.MovePointer(0.5, 0.0, {16, 9}, kHere);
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
        pointer.MovePointer(0.5, 0.5, {}, kHere);
        ASSERT_TRUE(PointerAt(200, 150));
        pointer.HidePointer();
        EXPECT_TRUE(PointerHidden()) << "a hide request left it";
        pointer.MovePointer(0.25, 0.5, {}, kHere);
        EXPECT_TRUE(PointerAt(100, 150)) << "not back after a hide";
        show.End();
        EXPECT_TRUE(PointerHidden()) << "the show went and the pointer stayed";
        EXPECT_FALSE(pointer.ShowRunning(kHere));
    }
    pointer.MovePointer(0.5, 0.5, {}, kHere);
    // Whatever the window thread would do with it has been done once the
    // task posted after it ran.
    UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(drawn.thread.link().Post([&] { ::SetEvent(done.get()); }));
    ASSERT_EQ(::WaitForSingleObject(done.get(), kWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(ShownPointer(), nullptr) << "shown without a show";
}

// The show is the one of the PowerPoint the plug-in follows: a window of
// the show's class in another process is none, and while no PowerPoint is
// followed no show runs. (Two processes' shows: HostDialogTest.)
TEST_F(PointerOverShow, OnlyTheFollowedPowerPointsWindowIsTheShow) {
    PointerOnThread drawn(kNoSilenceMs);
    StandInShow show(60, 40, 640, 480);
    EXPECT_EQ(FindShowWindow(kHere), show.window());
    EXPECT_TRUE(drawn.pointer.ShowRunning(kHere));
    EXPECT_FALSE(drawn.pointer.ShowRunning(0)) << "a show while no PowerPoint is followed";
    // A thread's id, which no process has: processes and threads share one
    // numbering.
    EXPECT_EQ(FindShowWindow(::GetCurrentThreadId()), nullptr) << "the show of another process";
    drawn.pointer.MovePointer(0.5, 0.5, {}, 0);
    // Whatever the window thread would do with it has been done once the
    // task posted after it ran.
    UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(drawn.thread.link().Post([&] { ::SetEvent(done.get()); }));
    ASSERT_EQ(::WaitForSingleObject(done.get(), kWaitMs), WAIT_OBJECT_0);
    EXPECT_EQ(ShownPointer(), nullptr) << "shown over a show no PowerPoint followed runs";
}

// A page that is gone sends nothing more: the pointer goes by itself. (A
// longer silence than the product's, so that the pointer is surely seen
// before it goes.)
TEST_F(PointerOverShow, HidesAfterTheSilence) {
    StandInShow show(0, 0, 400, 300);
    PointerOnThread drawn(1500);
    drawn.pointer.MovePointer(1.0, 0.0, {}, kHere);
    ASSERT_TRUE(PointerAt(399, 0));
    EXPECT_TRUE(PointerHidden());
}

}  // namespace
}  // namespace telora
