// What the tests do on the bed's desktop as a user would: find the icons in
// Wine's tray window, click them with real input, choose from a popup menu.
// The bed has no desktop environment, so Wine shows its tray as a window of
// its own ("Wine System Tray") with one child window per icon.
#pragma once

#include <windows.h>

#include <vector>

namespace telora::tests {

// The icon windows of the tray, in no particular order.
std::vector<HWND> TrayIconWindows();
// The first icon window that is not among before, waiting up to timeoutMs.
HWND NewTrayIcon(const std::vector<HWND>& before, DWORD timeoutMs);
// Waits until the icon window is gone; true when it went.
bool WaitUntilGone(HWND window, DWORD timeoutMs);

// Mouse input at the centre of a window, through SendInput.
void DoubleClickCentre(HWND window);
void RightClickCentre(HWND window);

// The popup menu that is open now (class #32768), waiting up to timeoutMs.
HWND OpenPopupMenu(DWORD timeoutMs);
// The command ids of a popup menu window's items, in order.
std::vector<UINT> MenuCommands(HWND menuWindow);
// Picks the item at index (from 0) with the keyboard, as a user would.
void ChooseMenuItem(HWND menuWindow, int index);

// Polls until the condition holds or timeoutMs passes; its last value.
template <typename Condition>
bool WaitFor(Condition condition, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(50);
    }
}

}  // namespace telora::tests
