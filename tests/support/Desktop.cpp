/*
 * Drives Wine's tray and popup menus as a user would. The tray is found by its window class, and
 * its icon windows are collected by enumerating its children. NewTrayIcon, WaitUntilGone and
 * OpenPopupMenu poll through WaitFor until a window appears or goes. Clicks move the real cursor
 * to a window's centre and send mouse input, while menu choices post key messages straight to the
 * menu window, so a menu must already be open before ChooseMenuItem.
 */
#include "tests/support/Desktop.h"

#include <algorithm>
#include <string>

namespace telora::tests {
namespace {

constexpr wchar_t kTrayClass[] = L"__winex11_standalone_tray";
constexpr wchar_t kTrayIconClass[] = L"__winex11_tray_icon";
constexpr wchar_t kPopupMenuClass[] = L"#32768";
// Further than the click's pointer from any other window, between clicks.
constexpr DWORD kClickGapMs = 50;

// EnumChildWindows callback: found carries the result vector, and returning TRUE keeps the walk
// going over every child. A class name longer than 63 characters is cut and never matches.
BOOL CALLBACK CollectIcons(HWND window, LPARAM found) {
    wchar_t className[64] = {};
    ::GetClassNameW(window, className, 64);
    if (std::wstring(className) == kTrayIconClass) reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

// The cursor is placed once; then each press and release pair goes out in one SendInput with a
// pause after it, and two pairs make a double-click.
void Click(HWND window, DWORD down, DWORD up, int times) {
    RECT area{};
    ::GetWindowRect(window, &area);
    ::SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
    for (int i = 0; i < times; ++i) {
        INPUT input[2] = {};
        input[0].type = input[1].type = INPUT_MOUSE;
        input[0].mi.dwFlags = down;
        input[1].mi.dwFlags = up;
        ::SendInput(2, input, sizeof(INPUT));
        ::Sleep(kClickGapMs);
    }
}

// lParam 1 is a repeat count of one; 0xC0000001 adds the previous-state and transition bits that a
// key release carries.
void PostKey(HWND window, WPARAM key) {
    ::PostMessageW(window, WM_KEYDOWN, key, 1);
    ::PostMessageW(window, WM_KEYUP, key, 0xC0000001);
}

}  // namespace

std::vector<HWND> TrayIconWindows() {
    std::vector<HWND> icons;
    if (const HWND tray = ::FindWindowW(kTrayClass, nullptr)) {
        ::EnumChildWindows(tray, &CollectIcons, reinterpret_cast<LPARAM>(&icons));
    }
    return icons;
}

HWND NewTrayIcon(const std::vector<HWND>& before, DWORD timeoutMs) {
    HWND found = nullptr;
    WaitFor(
        [&] {
            for (HWND icon : TrayIconWindows()) {
                // Only a visible icon absent from the earlier snapshot counts, so icons already
                // present or still hidden are passed over.
                if (std::find(before.begin(), before.end(), icon) == before.end() && ::IsWindowVisible(icon)) {
                    found = icon;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool WaitUntilGone(HWND window, DWORD timeoutMs) {
    // A destroyed window and one that is merely hidden both count as gone.
    return WaitFor([&] { return !::IsWindow(window) || !::IsWindowVisible(window); }, timeoutMs);
}

void DoubleClickCentre(HWND window) { Click(window, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 2); }

void RightClickCentre(HWND window) { Click(window, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 1); }

HWND OpenPopupMenu(DWORD timeoutMs) {
    HWND menu = nullptr;
    WaitFor(
        [&] {
            menu = ::FindWindowW(kPopupMenuClass, nullptr);
            return menu && ::IsWindowVisible(menu);
        },
        timeoutMs);
    return menu;
}

std::vector<UINT> MenuCommands(HWND menuWindow) {
    std::vector<UINT> commands;
    // MN_GETHMENU asks the menu window for its menu handle; without one the list is empty.
    const auto menu = reinterpret_cast<HMENU>(::SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    const int count = menu ? ::GetMenuItemCount(menu) : 0;
    // Every item position gets an entry, so the indexes here line up with ChooseMenuItem's.
    for (int i = 0; i < count; ++i) commands.push_back(::GetMenuItemID(menu, i));
    return commands;
}

void ChooseMenuItem(HWND menuWindow, int index) {
    // The menu opens with nothing selected: the first Down selects item 0.
    for (int i = 0; i <= index; ++i) PostKey(menuWindow, VK_DOWN);
    PostKey(menuWindow, VK_RETURN);
}

}  // namespace telora::tests
