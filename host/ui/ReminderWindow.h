// The reminder the host puts in front of the user when the Bluetooth link
// cannot be made (dialog 106 of the language module, the window keeps the
// title "RemindAutoFind"): one message per kind, and for kind 0 a search of
// all ports. It runs modally on the main dialog's thread, keeps itself in
// front of the main dialog, and closes on its close button, Escape, Alt+F4,
// its own successful search, or once its caller's signal says so.
//
// The search belongs to the connection control: the window only asks for it
// and for its end, and learns the outcome through callables that come to
// this same thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "common/Handles.h"
#include "host/connection/ConnectionControl.h"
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
    static constexpr UINT_PTR kFoundTimerId = 2;
    static constexpr UINT kFoundPauseMs = 1000;

    // search: what runs the search of kind 0 (none: the search button does
    // nothing). closeSignalled: asked on every tick; true closes the window
    // through its close path.
    ReminderWindow(int kind, ReminderSearch* search, HWND mainDialog, std::function<bool()> closeSignalled);
    ~ReminderWindow() override;

    // Runs the window on this thread until it has closed; what its search did.
    ReminderOutcome Run();
    // Ends the window at once, its search left to whoever ends the program.
    void CloseNow();

private:
    using Table = MessageTable<ReminderWindow>;
    friend Table;
    static const Table::Message kMessages[];
    static const Table::Command kCommands[];

    // What the controls show.
    struct Face {
        std::wstring heading;
        std::wstring message;
        std::wstring closeText;
        bool searchShown = false;
        bool closeEnabled = true;
    };

    Reply OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    Reply OnInitDialog(WPARAM, LPARAM);
    Reply OnClose(WPARAM, LPARAM);
    Reply OnCloseRequest(WPARAM, LPARAM);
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
    void Apply();
    void CentreCloseButton();
    void CentreOverMainDialog();
    void StartClosePath();
    // Escape and Alt+F4: the close path, except during the pause after a
    // find, when they close as the pause's end would.
    void CloseByUser();
    void OnSearchDone(int foundPort);
    void OnClosePathDone();
    // A callable for the connection control that does nothing once this
    // window is gone.
    template <typename... Args>
    std::function<void(Args...)> WhileAlive(void (ReminderWindow::*member)(Args...));

    const int kind_;
    ReminderSearch* const search_;
    const HWND mainDialog_;
    const std::function<bool()> closeSignalled_;
    // Expires with the window object, and with it every callable it handed out.
    std::shared_ptr<ReminderWindow*> self_;

    Face face_;
    bool searchStarted_ = false;
    bool searching_ = false;
    bool cancelled_ = false;
    bool closing_ = false;
    int foundPort_ = 0;

    ColorLabel heading_;
    ColorLabel message_;
    SkinButton searchButton_;
    SkinButton closeButton_;
};

}  // namespace telora
