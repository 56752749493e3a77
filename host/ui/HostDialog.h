// The program's main window: dialog 102 of the language module, skinned,
// with the shared folder, the port list and the buttons to choose the folder,
// connect, hide into the tray and exit. It owns the HostCore and, through the
// ConnectionControl it is given, the logic that makes the link.
//
// Closing: the close box and Alt+F4 (SC_CLOSE) hide the dialog into the tray,
// as do the hide button; Enter and Escape do nothing. The program ends through
// the exit button, the tray menu's exit, a kMsgExitProgram from a worker, or
// a WM_CLOSE sent from outside (another program, a test, an installer), which
// the dialog takes as a request to end: all of them run the one exit sequence.
#pragma once

#include <windows.h>

#include <mutex>
#include <optional>
#include <string>

#include "common/Handles.h"
#include "common/Signal.h"
#include "host/link/HostSettings.h"
#include "host/link/control/ConnectionControl.h"
#include "host/protocol/HostCore.h"
#include "host/ui/DialogWindow.h"
#include "host/ui/FolderPicker.h"
#include "host/ui/PortList.h"
#include "host/ui/SkinControls.h"
#include "host/ui/TrayIcon.h"

namespace telora {

struct HostDialogOptions {
    // The program's folder, with or without its trailing backslash (host.xml
    // lies there); empty for the running program's own.
    std::wstring programFolder;
    // The first shared folder instead of the user's documents folder.
    std::optional<std::wstring> shareRoot;
    // Makes and ends the link; none leaves the port list empty.
    ConnectionControl* connection = nullptr;
    FolderPicker pickFolder = PickFolderWithShell;
    // The copy that holds the single-instance mutex: a second start shows it.
    bool answersActivation = false;
};

// The dialog is the connection control's view: the control's workers change
// the dialog only through it, by posting, and run their reminders through it.
class HostDialog : public DialogWindow, private ConnectionView {
public:
    // What workers post to the dialog.
    static constexpr UINT kMsgRememberPort = WM_APP + 20;  // wParam: the port of an established link
    static constexpr UINT kMsgExitProgram = WM_APP + 21;   // wParam: the program's exit code
    static constexpr UINT kMsgView = WM_APP + 22;          // wParam: a ViewRequest, lParam: its value

    explicit HostDialog(HostDialogOptions options);
    ~HostDialog() override;

    // Runs the dialog until the exit sequence ends it; the program's exit code.
    int Run();

    HostCore& core() { return core_; }
    const HostSettings& settings() const { return settings_; }
    bool inTray() const { return tray_.shown(); }

private:
    enum ViewRequest : WPARAM {
        kEnableConnect,
        kShowLinked,
        kEnablePortList,
        kEnableExit,
        kSetBusy,
        kShowPorts,
        kEnableDialog,
        kComeForward,
    };

    // ConnectionView.
    void EnableConnect(bool enable) override { PostView(kEnableConnect, enable); }
    void ShowLinked(bool linked) override { PostView(kShowLinked, linked); }
    void EnablePortList(bool enable) override { PostView(kEnablePortList, enable); }
    void EnableExit(bool enable) override { PostView(kEnableExit, enable); }
    void SetBusy(bool busy) override { PostView(kSetBusy, busy); }
    void ShowPorts(const PortChoice& ports) override;
    void RememberPort(int port) override;
    void ExitProgram(int exitCode) override;
    ReminderOutcome ShowReminder(int kind, const Signal& cancel) override;

    void PostView(ViewRequest request, LPARAM value);
    Reply OnView(WPARAM, LPARAM);
    void ApplyLinked(bool linked);
    void ApplyBusy(bool busy);
    void ApplyPorts();
    bool OnDialogThread() const { return ::GetCurrentThreadId() == dialogThread_; }

    using Table = MessageTable<HostDialog>;
    friend Table;
    static const Table::Message kMessages[];
    static const Table::Command kCommands[];

    Reply OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PreTranslate(MSG& message) override;

    Reply OnInitDialog(WPARAM, LPARAM);
    Reply OnSysCommand(WPARAM, LPARAM);
    Reply OnClose(WPARAM, LPARAM);
    Reply OnTrayNotify(WPARAM, LPARAM);
    Reply OnTimer(WPARAM, LPARAM);
    Reply OnListingTimer(WPARAM, LPARAM);
    Reply OnEraseBackground(WPARAM, LPARAM);
    Reply OnLeftButtonDown(WPARAM, LPARAM);
    Reply OnSetCursor(WPARAM, LPARAM);
    Reply OnPaint(WPARAM, LPARAM);
    Reply OnQueryDragIcon(WPARAM, LPARAM);
    Reply OnRememberPort(WPARAM, LPARAM);
    Reply OnExitProgram(WPARAM, LPARAM);
    Reply OnDestroy(WPARAM, LPARAM);

    void OnConnectButton(WORD, HWND);
    void OnShareButton(WORD, HWND);
    void OnHideButton(WORD, HWND);
    void OnExitButton(WORD, HWND);
    void OnTrayExit(WORD, HWND);
    void OnTrayRestore(WORD, HWND);
    void OnPortList(WORD, HWND);

    void SetUpControls();
    void FillPortList();
    void HideToTray();
    void RestoreFromTray();
    void ShowTrayMenu();
    void SavePort(int port);
    void Exit(int exitCode);

    HostDialogOptions options_;
    HostCore core_;
    HostSettings settings_;
    PortChoice ports_;

    ColorLabel title_;
    ColorLabel portCaption_;
    BitmapField shareField_;
    SkinButton shareButton_;
    SkinButton connectButton_;
    SkinButton exitButton_;
    SkinButton hideButton_;
    SkinButton searchButton_;

    HICON icon_ = nullptr;  // shared: never destroyed
    UniqueIcon smallIcon_;
    UniqueBitmap background_;
    SIZE backgroundSize_{0, 0};
    TrayIcon tray_;
    bool busy_ = false;
    bool exiting_ = false;
    DWORD dialogThread_ = 0;
    // Raised when the exit begins: reminders close, none opens any more.
    Signal exitBegun_;
    // One reminder at a time: an auto-reset event, set while none is up.
    UniqueHandle reminderGate_;
    std::mutex portsLock_;
    PortChoice pendingPorts_;  // under portsLock_
};

// The user's documents folder; empty when the shell knows none.
std::wstring DocumentsFolder();

}  // namespace telora
