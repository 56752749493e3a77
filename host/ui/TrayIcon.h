// The program's icon in the notification area while the dialog is hidden.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace telora {

// The tip as the smallest notification record holds it: at most 63 units
// (a pair of surrogates is never split).
std::wstring TrayTipText(const std::wstring& tip);

class TrayIcon {
public:
    // The icon's identifier and the message its mouse events come back as
    // (wParam the identifier, lParam the mouse message).
    static constexpr UINT kIconId = 128;
    static constexpr UINT kNotifyMessage = WM_USER + 1;

    TrayIcon() = default;
    ~TrayIcon() { Remove(); }
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    bool Add(HWND owner, HICON icon, const std::wstring& tip);
    // Also when none was added: the shell forgets an icon of a window that
    // went away only when it notices.
    void Remove();
    // Read by any thread.
    bool shown() const { return shown_.load(); }

private:
    HWND owner_ = nullptr;
    std::atomic<bool> shown_{false};
};

}  // namespace telora
