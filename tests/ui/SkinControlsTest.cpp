// The skinned controls in a window of their own: which frame of the strip a
// button draws in each state, check boxes and radio groups, the pointer
// leaving a pressed button, and the label's font and background.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <vector>

#include "common/Handles.h"
#include "host/ui/SkinControls.h"

namespace telora {
namespace {

// The strip's four frames, left to right. As the tests below use them: 0 is drawn at rest, 1 when
// selected or checked, 2 under the pointer, and 3 when disabled.
constexpr COLORREF kFrameColours[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(90, 90, 90)};
constexpr int kStripWidth = 400;
constexpr int kStripHeight = 25;

// A strip of four flat frames, one colour each.
UniqueBitmap MakeStrip() {
    // A 32-bit DIB section, so the loop can write its pixels straight through the bits pointer.
    // Every row has the same colours, so a bottom-up layout does not matter.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kStripWidth;
    info.bmiHeader.biHeight = kStripHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    UniqueBitmap strip(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    auto* pixels = static_cast<DWORD*>(bits);
    for (int y = 0; y < kStripHeight; ++y) {
        for (int x = 0; x < kStripWidth; ++x) {
            // Each frame is 400 / 4 = 100 pixels wide. For example, x = 250 gives index 2, the
            // blue frame.
            const COLORREF c = kFrameColours[x / (kStripWidth / 4)];
            // A 32-bit DIB pixel holds blue in its low byte and red in bits 16 to 23, the reverse
            // of COLORREF. So RGB(200, 0, 0) is stored as 0x00C80000.
            pixels[y * kStripWidth + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        }
    }
    return strip;
}

// Drains the queue without waiting. It returns as soon as no message is left.
void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Pumps until the condition holds: the input of SendInput comes back through
// the server. The bound is only reached by a failure; the condition's last
// value.
bool PumpUntil(const std::function<bool()>& condition) {
    // A 5-second bound. GetTickCount64 does not wrap, so the comparison below holds.
    const ULONGLONG end = ::GetTickCount64() + 5000;
    for (;;) {
        Pump();
        // The condition is tested after each pump and before the deadline check. A condition that
        // turns true on the last pass still counts.
        if (condition()) return true;
        if (::GetTickCount64() >= end) return false;
        ::Sleep(10);
    }
}

// A top-level window that hands its controls their notifications, as the
// dialogs do, and records the commands it gets.
class Parent {
public:
    // Later Parents find the class already registered. The result of RegisterClassW is not
    // checked, so the existing class serves them.
    Parent() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &Parent::Procedure;
        windowClass.lpszClassName = L"TeloraSkinTestParent";
        windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
        ::RegisterClassW(&windowClass);
        // `this` goes in as the creation parameter, and Procedure stores it at WM_NCCREATE.
        // Topmost keeps the window under the moved cursor.
        window_.reset(::CreateWindowExW(WS_EX_TOPMOST, L"TeloraSkinTestParent", L"skin test", WS_POPUP | WS_VISIBLE,
                                        100, 100, 400, 200, nullptr, nullptr, nullptr, this));
        Pump();
    }
    // Each control is 30 high and sits at y = 10. The id travels in the menu parameter, as child
    // windows take it.
    HWND Add(const wchar_t* className, DWORD style, int id, int x, int width = 120) {
        const HWND control = ::CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, x, 10, width, 30,
                                               window_.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                               nullptr, nullptr);
        Pump();
        return control;
    }
    HWND handle() const { return window_.get(); }
    std::vector<WPARAM> commands;
    std::vector<UINT> probeMessages;  // what the probe child received

private:
    // Messages that come before WM_NCCREATE find no pointer stored, hence the null check before
    // recording.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            ::SetWindowLongPtrW(window, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        }
        auto* self = reinterpret_cast<Parent*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        LRESULT reflected = 0;
        // A message that ReflectToControl takes returns its result at once. It is neither recorded
        // nor passed to DefWindowProcW.
        if (ReflectToControl(message, wParam, lParam, reflected)) return reflected;
        // wParam is MAKEWPARAM(control id, notification code), which is what the click test
        // compares against.
        if (message == WM_COMMAND && self) self->commands.push_back(wParam);
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    UniqueWindow window_;
};

// The outer rectangle. The controls are created without a border, so it is the face's size.
SIZE WindowSize(HWND window) {
    RECT area{};
    ::GetWindowRect(window, &area);
    return {area.right - area.left, area.bottom - area.top};
}

POINT ScreenPoint(HWND window, int x, int y) {
    POINT point{x, y};
    ::ClientToScreen(window, &point);
    return point;
}

// The colour the button draws at a point of its face, with no text on it.
COLORREF DrawnColour(const SkinButton& button, UINT state) {
    // Draws off-screen. It sends the button the reflected WM_DRAWITEM that a parent would forward,
    // on a 100 by 25 canvas, then reads pixel (4, 3) of the result.
    UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
    UniqueBitmap canvas(::CreateBitmap(100, 25, 1, 32, nullptr));
    SelectedObject selected(dc.get(), canvas.get());
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hwndItem = button.handle();
    item.hDC = dc.get();
    item.rcItem = {0, 0, 100, 25};
    ::SendMessageW(button.handle(), kReflectedBase + WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
    return ::GetPixel(dc.get(), 4, 3);
}

// No coordinates, so the press or release happens wherever the cursor is.
void MouseButton(DWORD flag) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flag;
    ::SendInput(1, &input, sizeof input);
}

void MoveMouse(POINT to) {
    ::SetCursorPos(to.x, to.y);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;  // a relative move of 0: a mouse move where the cursor is
    ::SendInput(1, &input, sizeof input);
}

TEST(SkinButton, IsOneFrameOfItsStripAndDrawsTheFrameOfEachState) {
    Parent parent;
    SkinButton button;
    ASSERT_TRUE(button.Attach(parent.Add(L"BUTTON", BS_PUSHBUTTON, 100, 10)));
    // Attaching makes the control draw itself: whatever type the push button had, its type bits
    // now read BS_OWNERDRAW.
    EXPECT_EQ(::GetWindowLongPtrW(button.handle(), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    button.SetStrip(MakeStrip());
    const SIZE size = WindowSize(button.handle());
    // SetStrip sizes the button to one frame: 400 / 4 = 100 wide and 25 high.
    EXPECT_EQ(size.cx, 100);
    EXPECT_EQ(size.cy, 25);

    EXPECT_EQ(DrawnColour(button, 0), kFrameColours[0]);
    EXPECT_EQ(DrawnColour(button, ODS_SELECTED), kFrameColours[1]);
    // Disabled wins over selected. Both cases draw frame 3.
    EXPECT_EQ(DrawnColour(button, ODS_DISABLED), kFrameColours[3]);
    EXPECT_EQ(DrawnColour(button, ODS_DISABLED | ODS_SELECTED), kFrameColours[3]);

    // The pointer over the button: the hover frame, copied from x = 200.
    MoveMouse(ScreenPoint(button.handle(), 50, 12));
    // Hover comes only from real pointer input, so the test waits for it to arrive through the
    // queue.
    ASSERT_TRUE(PumpUntil([&] { return button.hover(); }));
    EXPECT_EQ(DrawnColour(button, 0), kFrameColours[2]);
    // Leaving it ends the hover.
    MoveMouse(ScreenPoint(parent.handle(), 300, 150));
    // EXPECT rather than ASSERT, so the drawn frame is still checked if the wait fails.
    EXPECT_TRUE(PumpUntil([&] { return !button.hover(); }));
    EXPECT_EQ(DrawnColour(button, 0), kFrameColours[0]);
}

TEST(SkinButton, APressedButtonFollowsThePointerAndReleasingOutsideDoesNotClick) {
    Parent parent;
    SkinButton button;
    const int id = 101;
    ASSERT_TRUE(button.Attach(parent.Add(L"BUTTON", BS_PUSHBUTTON, id, 10)));
    button.SetStrip(MakeStrip());
    const POINT inside = ScreenPoint(button.handle(), 50, 12);
    const POINT outside = ScreenPoint(parent.handle(), 300, 150);
    // The control's own pushed state, read apart from the skin's pressed() flag.
    auto pushed = [&] { return (::SendMessageW(button.handle(), BM_GETSTATE, 0, 0) & BST_PUSHED) != 0; };

    MoveMouse(inside);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    // The press is held until the release further down. The moves in between test dragging with
    // the button down.
    ASSERT_TRUE(PumpUntil([&] { return button.pressed(); }));
    EXPECT_TRUE(pushed());

    MoveMouse(outside);
    // Dragging out while pressed clears the pushed state, and the button then draws its resting
    // frame.
    EXPECT_TRUE(PumpUntil([&] { return !pushed(); }));
    EXPECT_EQ(DrawnColour(button, 0), kFrameColours[0]);

    MoveMouse(inside);
    EXPECT_TRUE(PumpUntil(pushed));
    EXPECT_EQ(DrawnColour(button, ODS_SELECTED), kFrameColours[1]);

    // The release decides the click: once the press has ended, any click
    // has been sent.
    MoveMouse(outside);
    MouseButton(MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(PumpUntil([&] { return !button.pressed(); }));
    // Released outside, so no WM_COMMAND may have reached the parent.
    EXPECT_TRUE(parent.commands.empty()) << "released outside, yet clicked";

    // The same press released inside clicks.
    MoveMouse(inside);
    MouseButton(MOUSEEVENTF_LEFTDOWN);
    // The press and the release are queued back to back. Both land inside.
    MouseButton(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(PumpUntil([&] { return !parent.commands.empty(); }));
    // Exactly one click. A duplicate BN_CLICKED would fail here.
    ASSERT_EQ(parent.commands.size(), 1u);
    EXPECT_EQ(parent.commands[0], MAKEWPARAM(id, BN_CLICKED));
}

TEST(SkinButton, CheckBoxesToggleAndPushButtonsNeverStayChecked) {
    Parent parent;
    SkinButton check;
    SkinButton push;
    ASSERT_TRUE(check.Attach(parent.Add(L"BUTTON", BS_AUTOCHECKBOX, 102, 10)));
    ASSERT_TRUE(push.Attach(parent.Add(L"BUTTON", BS_PUSHBUTTON, 103, 150)));
    // The kind comes from the style the control had before Attach.
    EXPECT_EQ(check.kind(), SkinButton::kCheckBox);
    EXPECT_EQ(push.kind(), SkinButton::kPush);

    ::SendMessageW(push.handle(), BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(::SendMessageW(push.handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);

    ::SendMessageW(check.handle(), BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(::SendMessageW(check.handle(), BM_GETCHECK, 0, 0), BST_CHECKED);
    // A checked box draws its pressed frame.
    check.SetStrip(MakeStrip());
    // With no draw state set, the checked box still draws frame 1. Being checked stands in for
    // ODS_SELECTED.
    EXPECT_EQ(DrawnColour(check, 0), kFrameColours[1]);
    ::SendMessageW(check.handle(), WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(::SendMessageW(check.handle(), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ::SendMessageW(check.handle(), WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(::SendMessageW(check.handle(), BM_GETCHECK, 0, 0), BST_CHECKED);
}

// A control of the group that is not a skinned button; it records what it gets.
LRESULT CALLBACK ProbeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only messages from WM_USER up are recorded, so the window manager's own messages to a new
    // window do not count.
    if (message >= WM_USER) {
        // The parent's Parent pointer, stored in its user data at WM_NCCREATE.
        auto* parent = reinterpret_cast<Parent*>(::GetWindowLongPtrW(::GetParent(window), GWLP_USERDATA));
        parent->probeMessages.push_back(message);
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

TEST(SkinButton, CheckingARadioUnchecksTheOtherSkinnedButtonsOfItsGroupAndTellsNoOtherControl) {
    Parent parent;
    WNDCLASSW probeClass{};
    probeClass.lpfnWndProc = &ProbeProcedure;
    probeClass.lpszClassName = L"TeloraSkinTestProbe";
    ::RegisterClassW(&probeClass);

    SkinButton first;
    SkinButton second;
    // WS_GROUP on the first radio opens a group that takes in the second radio and the probe. The
    // WS_GROUP on `elsewhere` starts the next group.
    ASSERT_TRUE(first.Attach(parent.Add(L"BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 104, 10, 80)));
    ASSERT_TRUE(second.Attach(parent.Add(L"BUTTON", BS_AUTORADIOBUTTON, 105, 100, 80)));
    ASSERT_NE(parent.Add(L"TeloraSkinTestProbe", 0, 106, 190, 80), nullptr);
    // The next group starts here; its button stays as it is.
    SkinButton elsewhere;
    ASSERT_TRUE(elsewhere.Attach(parent.Add(L"BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 107, 280, 80)));
    EXPECT_EQ(first.kind(), SkinButton::kRadio);

    ::SendMessageW(second.handle(), BM_SETCHECK, BST_CHECKED, 0);
    ::SendMessageW(elsewhere.handle(), BM_SETCHECK, BST_CHECKED, 0);
    // Pumping lets any posted messages between the group's controls arrive before the checks.
    Pump();
    ::SendMessageW(first.handle(), BM_SETCHECK, BST_CHECKED, 0);
    Pump();
    EXPECT_TRUE(first.checked());
    EXPECT_FALSE(second.checked());
    EXPECT_TRUE(elsewhere.checked());
    // gtest builds the failure message only when the expectation fails, so front() is reached only
    // on a non-empty vector.
    EXPECT_TRUE(parent.probeMessages.empty()) << "the probe got message " << parent.probeMessages.front();
}

TEST(ColorLabel, MakesItsFontOnceAndPaintsTransparentlyOrOnItsColour) {
    Parent parent;
    ColorLabel label;
    ASSERT_TRUE(label.Attach(parent.Add(L"STATIC", SS_LEFT, 108, 10)));
    label.SetFont(L"Tahoma", 9);
    UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
    // Sends the reflected colour request that a parent would forward, with the DC in wParam and
    // the label in lParam.
    auto request = [&] {
        return reinterpret_cast<HBRUSH>(::SendMessageW(label.handle(), kReflectedBase + WM_CTLCOLORSTATIC,
                                                       reinterpret_cast<WPARAM>(dc.get()),
                                                       reinterpret_cast<LPARAM>(label.handle())));
    };

    const HFONT font = label.font();
    ASSERT_NE(font, nullptr);
    // With no colours set, the label paints transparently in white text on the null brush.
    EXPECT_EQ(request(), ::GetStockObject(NULL_BRUSH));
    EXPECT_EQ(::GetBkMode(dc.get()), TRANSPARENT);
    EXPECT_EQ(::GetTextColor(dc.get()), RGB(255, 255, 255));
    request();
    // A second request must reuse the same font handle.
    EXPECT_EQ(label.font(), font) << "a new font for every colour request";
    EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_FONT), font);
    EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(label.handle(), WM_GETFONT, 0, 0)), font);

    // Setting a background colour switches the label from transparent to a solid brush of that
    // colour.
    label.backgroundColour = RGB(10, 20, 30);
    label.textColour = RGB(1, 2, 3);
    const HBRUSH brush = request();
    ASSERT_NE(brush, nullptr);
    EXPECT_NE(brush, ::GetStockObject(NULL_BRUSH));
    EXPECT_EQ(::GetBkColor(dc.get()), RGB(10, 20, 30));
    EXPECT_EQ(::GetTextColor(dc.get()), RGB(1, 2, 3));

    // Another size: a new font, which the control takes before the old one goes.
    ::SelectObject(dc.get(), ::GetStockObject(SYSTEM_FONT));
    label.SetFont(L"Tahoma", 12);
    EXPECT_NE(label.font(), font);
    EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(label.handle(), WM_GETFONT, 0, 0)), label.font());
    // GetObjectType returns 0 for a handle that no longer names an object.
    EXPECT_EQ(::GetObjectType(font), 0u) << "the old font was not deleted";
}

}  // namespace
}  // namespace telora
