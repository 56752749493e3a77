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

#include <optional>
#include <string>

#include "common/Handles.h"
#include "host/link/HostSettings.h"
#include "host/protocol/HostCore.h"
#include "host/ui/ConnectionControl.h"
#include "host/ui/DialogWindow.h"
#include "host/ui/FolderPicker.h"
#include "host/ui/SkinControls.h"
#include "host/ui/TrayIcon.h"

namespace telora {

struct HostDialogOptions {
    // The program's folder with its trailing backslash (host.xml lies
    // there); empty for the running program's own.
    std::wstring programFolder;
    // The first shared folder instead of the user's documents folder.
    std::optional<std::wstring> shareRoot;
    // Makes and ends the link; none leaves the port list empty.
    ConnectionControl* connection = nullptr;
    FolderPicker pickFolder = PickFolderWithShell;
    // The copy that holds the single-instance mutex: a second start shows it.
    bool answersActivation = false;
};

class HostDialog : public DialogWindow {
public:
    // What workers post to the dialog.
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
    void SetBusy(bool busy);
    void RememberPort(int port);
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
};

// The user's documents folder; empty when the shell knows none.
std::wstring DocumentsFolder();
// The running program's folder with its trailing backslash.
std::wstring ThisProgramFolder();

}  // namespace telora
