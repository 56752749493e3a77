#include "host/ui/ReminderWindow.h"

#include "host/core/AppMessages.h"
#include "res/DialogIds.h"
#include "res/StringIds.h"

namespace telora {
namespace {

// Kind 0 shows both buttons side by side under a wider message.
constexpr ControlPlacement kSearchLayout[] = {
    {IDC_REMINDER_SEARCH, 10, 89},
    {IDC_REMINDER_CLOSE, 114, 89},
    {IDC_REMINDER_HEADING, 5, 5, 210, 15},
    {IDC_REMINDER_MESSAGE, 5, 25, 210, 60},
};

RECT ChildRect(HWND parent, HWND child) {
    RECT area{};
    ::GetWindowRect(child, &area);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

}  // namespace

ReminderLayout ReminderLayoutFor(int kind) {
    switch (kind) {
        case kReminderPortGaveNoLink:
            return {IDS_PORT_GAVE_NO_LINK, true};
        case kReminderNoSerialPort:
            return {IDS_NO_BLUETOOTH_PORT, false};
        case kReminderRadioClosed:
            return {IDS_RADIO_NOT_CONNECTABLE, false};
        case kReminderCannotConnect:
        case kReminderStackGone:
            return {IDS_SEARCH_FAILED, false};
        default:
            return {IDS_PORT_GAVE_NO_LINK, false};
    }
}

int CentredLeft(int windowWidth, int controlWidth) { return (windowWidth - controlWidth) / 2; }

const ReminderWindow::Table::Message ReminderWindow::kMessages[] = {
    {WM_INITDIALOG, &ReminderWindow::OnInitDialog},
    // Alt+F4 and a close from outside: the close path, as the close button,
    // so that a running search is stopped and undone before the window goes.
    {WM_CLOSE, &ReminderWindow::OnCloseRequest},
    {kMsgClose, &ReminderWindow::OnClose},
    {kMsgRefresh, &ReminderWindow::OnRefresh},
    {kMsgComeForward, &ReminderWindow::OnComeForward},
    {WM_TIMER, &ReminderWindow::OnTimer},
    {WM_ACTIVATE, &ReminderWindow::OnActivate},
    {WM_ERASEBKGND, &ReminderWindow::OnEraseBackground},
};

const ReminderWindow::Table::Command ReminderWindow::kCommands[] = {
    {IDC_REMINDER_SEARCH, &ReminderWindow::OnSearchButton},
    {IDC_REMINDER_CLOSE, &ReminderWindow::OnCloseButton},
    {IDCANCEL, &ReminderWindow::OnCancel},
};

ReminderWindow::ReminderWindow(int kind, ReminderSearch* search, HWND mainDialog,
                               std::function<bool()> closeSignalled)
    : kind_(kind),
      search_(search),
      mainDialog_(mainDialog),
      closeSignalled_(std::move(closeSignalled)),
      self_(std::make_shared<ReminderWindow*>(this)) {}

ReminderWindow::~ReminderWindow() {
    // The window first, while the controls' owners still exist.
    if (handle()) ::DestroyWindow(handle());
}

ReminderOutcome ReminderWindow::Run() {
    RunModal(LanguageModule(), IDD_REMINDER);
    return ReminderOutcome{searchStarted_, foundPort_};
}

void ReminderWindow::CloseNow() {
    if (!handle()) return;
    ::KillTimer(handle(), kFrontTimerId);
    ::KillTimer(handle(), kFoundTimerId);
    EndDialog(IDOK);
}

DialogWindow::Reply ReminderWindow::OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return Table::Dispatch(*this, kMessages, kCommands, message, wParam, lParam);
}

template <typename Change>
void ReminderWindow::Update(Change change) {
    change(face_);
    if (handle()) Apply();
}

template <typename... Args>
std::function<void(Args...)> ReminderWindow::WhileAlive(void (ReminderWindow::*member)(Args...)) {
    std::weak_ptr<ReminderWindow*> alive = self_;
    return [alive, member](Args... args) {
        if (const auto self = alive.lock()) ((*self)->*member)(args...);
    };
}

DialogWindow::Reply ReminderWindow::OnInitDialog(WPARAM, LPARAM) {
    const HWND window = handle();
    ::SetWindowTextW(window, kReminderTitle);

    SetBackground(IDB_REMINDER_BACKGROUND);
    SkinLabel(heading_, IDC_REMINDER_HEADING);
    SkinLabel(message_, IDC_REMINDER_MESSAGE);
    SkinButtonOn(searchButton_, IDC_REMINDER_SEARCH, IDB_SEARCH_BUTTON);
    SkinButtonOn(closeButton_, IDC_REMINDER_CLOSE, IDB_SEARCH_BUTTON);

    const ReminderLayout layout = ReminderLayoutFor(kind_);
    if (layout.offersSearch) {
        PlaceControls(kSearchLayout);
    } else {
        CentreCloseButton();
    }
    face_.heading = LoadAppString(IDS_REMINDER_HEADING);
    face_.message = LoadAppString(layout.messageId);
    face_.closeText = LoadAppString(IDS_CLOSE);
    face_.searchShown = layout.offersSearch;
    ::SetWindowTextW(searchButton_.handle(), LoadAppString(IDS_SEARCH).c_str());
    Apply();

    ::SetForegroundWindow(window);
    ::SetWindowLongPtrW(window, GWL_EXSTYLE, ::GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
    CentreOverMainDialog();
    ::UpdateWindow(window);
    ::SetTimer(window, kFrontTimerId, kFrontTimerMs, nullptr);
    // A signal raised before the window stood closes it at once.
    if (closeSignalled_ && closeSignalled_()) StartClosePath();
    return TRUE;
}

void ReminderWindow::Apply() {
    const Face& face = face_;
    heading_.SetText(face.heading);
    message_.SetText(face.message);
    ::SetWindowTextW(closeButton_.handle(), face.closeText.c_str());
    ::ShowWindow(searchButton_.handle(), face.searchShown ? SW_SHOW : SW_HIDE);
    ::EnableWindow(closeButton_.handle(), face.closeEnabled);
    ::InvalidateRect(handle(), nullptr, TRUE);
}

void ReminderWindow::CentreCloseButton() {
    const HWND window = handle();
    const HWND button = closeButton_.handle();
    RECT outer{};
    ::GetWindowRect(window, &outer);
    RECT own{};
    ::GetWindowRect(button, &own);
    const RECT placed = ChildRect(window, button);
    const int left = CentredLeft(outer.right - outer.left, own.right - own.left);
    // Window coordinates to client ones: the same vertical offset from the window's top.
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    const int x = left - (origin.x - outer.left);
    ::SetWindowPos(button, nullptr, x, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ReminderWindow::CentreOverMainDialog() {
    RECT main{};
    RECT own{};
    if (!mainDialog_ || !::GetWindowRect(mainDialog_, &main) || !::GetWindowRect(handle(), &own)) return;
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    ::SetWindowPos(handle(), nullptr, main.left + (main.right - main.left - width) / 2,
                   main.top + (main.bottom - main.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

DialogWindow::Reply ReminderWindow::OnClose(WPARAM, LPARAM) {
    CloseNow();
    return 0;
}

// Alt+F4 and any close from outside: the same close path as the close button,
// so that a running search is stopped (and a link it made undone) before the
// window goes; in the pause after a find, the close that pause would make.
DialogWindow::Reply ReminderWindow::OnCloseRequest(WPARAM, LPARAM) {
    CloseByUser();
    return 0;
}

DialogWindow::Reply ReminderWindow::OnRefresh(WPARAM, LPARAM) {
    Apply();
    return 0;
}

DialogWindow::Reply ReminderWindow::OnComeForward(WPARAM, LPARAM) {
    ::SetForegroundWindow(handle());
    return 0;
}

DialogWindow::Reply ReminderWindow::OnTimer(WPARAM wParam, LPARAM) {
    if (wParam == kFoundTimerId) {
        // The find has stood long enough: the window closes by itself.
        ::KillTimer(handle(), kFoundTimerId);
        if (!closing_) CloseNow();
        return 0;
    }
    if (wParam != kFrontTimerId) return std::nullopt;
    if (closeSignalled_ && closeSignalled_()) StartClosePath();
    if (mainDialog_ && ::GetForegroundWindow() == mainDialog_) {
        ::SetForegroundWindow(handle());
        CentreOverMainDialog();
        ::UpdateWindow(handle());
    }
    return std::nullopt;
}

DialogWindow::Reply ReminderWindow::OnActivate(WPARAM wParam, LPARAM lParam) {
    // Clicking the main dialog takes the reminder back in front.
    if (LOWORD(wParam) == WA_INACTIVE && mainDialog_ && reinterpret_cast<HWND>(lParam) == mainDialog_) {
        ::PostMessageW(handle(), kMsgComeForward, 0, 0);
    }
    return std::nullopt;
}

DialogWindow::Reply ReminderWindow::OnEraseBackground(WPARAM, LPARAM) {
    // The window keeps the background's size whatever changed it since; the
    // background itself is painted by the skin.
    const SIZE size = BitmapSize(background());
    if (size.cx <= 0) return std::nullopt;
    RECT own{};
    ::GetWindowRect(handle(), &own);
    if (own.right - own.left != size.cx || own.bottom - own.top != size.cy) {
        ::SetWindowPos(handle(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return std::nullopt;
}

void ReminderWindow::OnSearchButton(WORD notification, HWND) {
    if (notification != BN_CLICKED || !ReminderLayoutFor(kind_).offersSearch || searchStarted_ || closing_) return;
    if (!search_) return;
    // Set first: a press that comes while the control decides counts once.
    searchStarted_ = true;
    const SearchStart start = search_->StartSearch(WhileAlive(&ReminderWindow::OnSearchDone));
    if (start != SearchStart::kStarted) searchStarted_ = false;
    if (start == SearchStart::kPhoneHoldsLink) {
        // Nothing was touched: the window says why and stays, its search
        // offered again for once the phone has let go.
        Update([](Face& face) { face.message = LoadAppString(IDS_PHONE_HOLDS_SEARCH); });
        return;
    }
    if (start != SearchStart::kStarted) {
        StartClosePath();
        return;
    }
    searching_ = true;
    foundPort_ = 0;
    Update([](Face& face) {
        face.heading = LoadAppString(IDS_REMINDER_SEARCHING);
        face.message = LoadAppString(IDS_SEARCHING);
        face.searchShown = false;
        face.closeText = LoadAppString(IDS_STOP_SEARCH);
    });
    // The search button is hidden now: the close button takes the middle.
    CentreCloseButton();
}

void ReminderWindow::OnCloseButton(WORD notification, HWND) {
    if (notification == BN_CLICKED) StartClosePath();
}

// Escape: the same close path as the close button.
void ReminderWindow::OnCancel(WORD, HWND) { CloseByUser(); }

void ReminderWindow::CloseByUser() {
    // During the pause after a find the link stands already: the window goes
    // as at the pause's end, and the find is kept for the caller.
    if (foundPort_ != 0 && !searching_ && !closing_) {
        closing_ = true;
        CloseNow();
        return;
    }
    StartClosePath();
}

void ReminderWindow::OnSearchDone(int foundPort) {
    searching_ = false;
    foundPort_ = foundPort;
    if (cancelled_) return;
    Update([foundPort](Face& face) {
        face.heading = LoadAppString(IDS_REMINDER_HEADING);
        if (foundPort != 0) {
            face.closeEnabled = false;
            face.closeText = LoadAppString(IDS_CLOSE);
            face.message = LoadAppString(IDS_HANDSET_FOUND);
        } else {
            // The window stays open; its close button ends it.
            face.message = LoadAppString(IDS_SEARCH_FAILED);
        }
    });
    // The find stays on screen a moment, then the window closes by itself.
    if (foundPort != 0 && handle()) ::SetTimer(handle(), kFoundTimerId, kFoundPauseMs, nullptr);
}

void ReminderWindow::StartClosePath() {
    if (closing_) return;
    closing_ = true;
    if (handle()) ::KillTimer(handle(), kFoundTimerId);
    if (!searchStarted_ || !search_) {
        OnClosePathDone();
        return;
    }
    // Every probe gives up; the ports close only once the search is over.
    cancelled_ = true;
    SetBusyPointer(true);
    Update([](Face& face) { face.closeEnabled = false; });
    search_->EndSearch(WhileAlive(&ReminderWindow::OnClosePathDone));
}

void ReminderWindow::OnClosePathDone() {
    foundPort_ = 0;
    searchStarted_ = false;
    SetBusyPointer(false);
    Update([](Face& face) { face.closeEnabled = true; });
    CloseNow();
}

}  // namespace telora
