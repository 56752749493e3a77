// The reminder the host puts in front of the user when the Bluetooth link
// cannot be made (dialog 106 of the language module, the window keeps the
// title "RemindAutoFind"): one message per kind, and for kind 0 a search of
// all ports. It runs modally on the thread that asks for it, keeps itself in
// front of the main dialog, and closes on its close button, Escape, a close
// from outside (Alt+F4), its own successful search, or any of the signals it
// is given: every one of them through its close path.
//
// Its search and its close path run on workers of their own; they change
// the window only by posting to it, and the window joins both before it
// reports what its search found.
#pragma once

#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "common/Signal.h"
#include "common/Worker.h"
#include "host/link/SerialLink.h"
#include "host/link/control/ConnectionControl.h"
#include "host/ui/SkinControls.h"
#include "host/ui/SkinnedDialog.h"

namespace telora {

inline constexpr wchar_t kReminderTitle[] = L"RemindAutoFind";

// The message of a reminder kind, and whether it offers the search.
struct ReminderLayout {
    UINT messageId;
    bool offersSearch;
};
ReminderLayout ReminderLayoutFor(int kind);

// The x of a control of the given width centred in a window of the given
// width, truncated toward zero.
int CentredLeft(int windowWidth, int controlWidth);

class ReminderWindow : public SkinnedDialog {
public:
    // The close path's end: the window goes.
    static constexpr UINT kMsgClose = WM_USER + 100;
    static constexpr UINT kMsgRefresh = WM_USER + 101;
    static constexpr UINT kMsgComeForward = WM_USER + 102;
    static constexpr UINT_PTR kFrontTimerId = 1;
    static constexpr UINT kFrontTimerMs = 500;
    static constexpr DWORD kFoundPauseMs = 1000;

    // closeOn: signals that close the window (through its close path) once
    // raised; they must outlive the window.
    ReminderWindow(int kind, SerialLink& link, HWND mainDialog, std::initializer_list<const Signal*> closeOn);
    ~ReminderWindow() override;

    // Runs the window on this thread until it has closed; what its search did.
    ReminderOutcome Run();

private:
    using Table = MessageTable<ReminderWindow>;
    friend Table;
    static const Table::Message kMessages[];
    static const Table::Command kCommands[];

    // What the controls show; written by any of the window's threads under
    // lock_, shown by the window's thread on kMsgRefresh.
    struct Face {
        std::wstring heading;
        std::wstring message;
        std::wstring closeText;
        bool searchShown = false;
        bool closeEnabled = true;
    };

    Reply OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    Reply OnInitDialog(WPARAM, LPARAM);
    Reply OnCloseRequest(WPARAM, LPARAM);
    Reply OnClose(WPARAM, LPARAM);
    Reply OnRefresh(WPARAM, LPARAM);
    Reply OnComeForward(WPARAM, LPARAM);
    Reply OnTimer(WPARAM, LPARAM);
    Reply OnActivate(WPARAM, LPARAM);
    Reply OnEraseBackground(WPARAM, LPARAM);
    void OnSearchButton(WORD, HWND);
    void OnCloseButton(WORD, HWND);
    void OnCancel(WORD, HWND);

    template <typename Change>
    void Update(Change change);
    void Refresh();
    // To the window from any thread; nothing once it is gone.
    void Post(UINT message);
    void Apply();
    void CentreCloseButton();
    void CentreOverMainDialog();
    bool CloseSignalled() const;
    void StartClosePath();
    DWORD Search();
    DWORD ClosePath();

    const int kind_;
    SerialLink& link_;
    const HWND mainDialog_;
    std::vector<const Signal*> closeOn_;

    // The window while it stands, for the workers' posts.
    std::atomic<HWND> window_{nullptr};
    std::mutex lock_;
    Face face_;
    std::atomic<bool> searchStarted_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<int> foundPort_{0};
    // Set while no search runs; lives as long as the window object.
    UniqueHandle searchDone_;

    ColorLabel heading_;
    ColorLabel message_;
    SkinButton searchButton_;
    SkinButton closeButton_;

    // Last: joined before the members they use go away.
    Worker search_;
    Worker closer_;
};

}  // namespace telora
