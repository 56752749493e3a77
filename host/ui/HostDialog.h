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

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "common/Handles.h"
#include "common/Signal.h"
#include "host/ui/HostSettings.h"
#include "host/connection/ConnectionControl.h"
#include "host/connection/PhoneLink.h"
#include "host/core/HandsetChannel.h"
#include "host/protocol/HostCore.h"
#include "host/ui/FolderPicker.h"
#include "host/ui/PortList.h"
#include "host/ui/ReminderWindow.h"
#include "host/ui/ShowPointer.h"
#include "host/ui/SkinControls.h"
#include "host/ui/SkinnedDialog.h"
#include "host/ui/TrayIcon.h"
#include "host/web/PhoneRemote.h"

namespace telora {

struct HostDialogOptions {
    // The program's folder, with or without its trailing backslash (host.xml
    // lies there); empty for the running program's own.
    std::wstring programFolder;
    // Where an installed copy keeps the user's host.xml; empty for the
    // user's own (HostSettingsOptions).
    std::wstring userSettingsFolder;
    // The first shared folder instead of the user's documents folder.
    std::optional<std::wstring> shareRoot;
    // Makes and ends the link; none leaves the port list empty.
    ConnectionControl* connection = nullptr;
    // The phone remote; none: no phone can link. It needs a connection.
    PhoneRemote* phone = nullptr;
    // The phone remote starts on the port kept in the settings and keeps
    // there the port it got; false when the command line names its port.
    bool remembersPhonePort = true;
    FolderPicker pickFolder = PickFolderWithShell;
    // The copy that holds the single-instance mutex: a second start shows it.
    bool answersActivation = false;
};

// The dialog is the connection control's view: the control's workers change
// the dialog only through it, and every change comes to the dialog's thread
// as a posted callable (WindowLink). Reminders run on the dialog's thread
// too, one at a time, while the worker that asked waits for the outcome.
class HostDialog : public SkinnedDialog, private ConnectionView {
public:
    // Requests from outside the program's own threads (tests, tools).
    static constexpr UINT kMsgRememberPort = WM_APP + 20;  // wParam: the port of an established link
    static constexpr UINT kMsgExitProgram = WM_APP + 21;   // wParam: the program's exit code

    explicit HostDialog(HostDialogOptions options);
    ~HostDialog() override;

    // Runs the dialog until the exit sequence ends it; the program's exit code.
    int Run();

    HostCore& core() { return core_; }
    const HostSettings& settings() const { return settings_; }
    bool inTray() const { return tray_.shown(); }

private:
    // One worker's request for a reminder, shared by the worker and the
    // dialog's thread.
    struct ReminderRequest {
        explicit ReminderRequest(int reminderKind) : kind(reminderKind) {}
        const int kind;
        // Set by the dialog's thread once the reminder has closed.
        UniqueHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        ReminderOutcome outcome;  // written by the dialog's thread before done
        // Set by the worker that no longer waits: the reminder closes (or
        // never opens).
        std::atomic<bool> withdrawn{false};
    };

    // ConnectionView.
    void EnableConnect(bool enable) override;
    void ShowLinked(bool linked) override;
    void EnablePortList(bool enable) override;
    void EnableExit(bool enable) override;
    void SetBusy(bool busy) override;
    void ShowPorts(const PortChoice& ports) override;
    void RememberPort(int port) override;
    void ExitProgram(int exitCode) override;
    ReminderOutcome ShowReminder(int kind, const Signal& cancel) override;

    // Runs the change on the dialog's thread: at once there, posted elsewhere.
    void OnDialogThread(WindowTask change);
    Reply OnWindowTask(WPARAM, LPARAM);
    void ApplyLinked(bool linked);
    void ApplyBusy(bool busy);
    void ApplyPorts(const PortChoice& ports);
    bool IsDialogThread() const { return ::GetCurrentThreadId() == dialogThread_; }
    // On the dialog's thread: shows the queued reminders one after another.
    void RunReminders(std::shared_ptr<ReminderRequest> request);

    using Table = MessageTable<HostDialog>;
    friend Table;
    static const Table::Message kMessages[];
    static const Table::Command kCommands[];

    Reply OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PreTranslate(MSG& message) override;

    Reply OnInitDialog(WPARAM, LPARAM);
    Reply OnSysCommand(WPARAM, LPARAM);
    Reply OnClose(WPARAM, LPARAM);
    Reply OnTrayNotify(WPARAM, LPARAM);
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
    // The pairing page in the default browser (the button and the tray menu).
    void OnPhoneButton(WORD, HWND);
    void OnPortList(WORD, HWND);

    void SetUpControls();
    // Which handset holds the link, or whether a phone is paired.
    void ShowHandsetState();
    void FillPortList();
    void HideToTray();
    void RestoreFromTray();
    void ShowTrayMenu();
    void SavePort(int port);
    int SyncSettings(SettingsSync mode, HWND owner);
    void Exit(int exitCode);

    HostDialogOptions options_;
    // The channel of a dialog without a connection control: no handset.
    std::unique_ptr<HandsetChannel> noHandset_;
    HostCore core_;
    // The pointer the linked phone moves over the show, drawn on this
    // dialog's thread.
    ShowPointer showPointer_{core_.window};
    // The phone's claim on the core's link, while the phone remote runs.
    std::unique_ptr<PhoneLink> phoneLink_;
    HostSettings settings_;
    PortChoice ports_;

    ColorLabel title_;
    ColorLabel portCaption_;
    ColorLabel handsetState_;
    BitmapField shareField_;
    SkinButton shareButton_;
    SkinButton connectButton_;
    SkinButton exitButton_;
    SkinButton hideButton_;
    SkinButton searchButton_;
    SkinButton phoneButton_;

    HICON icon_ = nullptr;  // shared: never destroyed
    UniqueIcon smallIcon_;
    TrayIcon tray_;
    bool exiting_ = false;
    DWORD dialogThread_ = 0;
    // Raised when the exit begins: reminders close, none opens any more.
    Signal exitBegun_;
    // Reminders asked for and not shown yet, and the one up; the dialog's
    // thread's only.
    std::deque<std::shared_ptr<ReminderRequest>> reminders_;
    ReminderWindow* reminderUp_ = nullptr;
    bool showingReminders_ = false;
};

// The user's documents folder; empty when the shell knows none.
std::wstring DocumentsFolder();

}  // namespace telora
