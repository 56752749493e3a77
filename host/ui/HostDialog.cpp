#include "host/ui/HostDialog.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>

#include "common/ProgramFolder.h"
#include "common/Waiting.h"
#include "host/core/AppMessages.h"
#include "host/link/SerialLink.h"
#include "host/ui/Activation.h"
#include "res/DialogIds.h"
#include "res/StringIds.h"

namespace telora {
namespace {

constexpr int kPortListDropHeight = 160;
constexpr ControlPlacement kPlacements[] = {
    {IDC_TITLE, 5, 5, 200},
    {IDC_SHARE_FIELD, 7, 22},
    {IDC_SHARE_BUTTON, 212, 22},
    {IDC_CONNECT, 212, 47},
    {IDCANCEL, 212, 72},
    {IDC_HIDE, 262, 4},
    // Above the list with room for a line of the label's font at 120 dpi.
    {IDC_PORT_CAPTION, 7, 47, 118},
    // The height of a drop-down list is that of its open list.
    {IDC_PORT_LIST, 7, 68, 118, kPortListDropHeight},
    {IDC_SEARCH, 130, 68},
    {IDC_HANDSET_STATE, 7, 101, 200},
    {IDC_PHONE, 212, 97},
};

void CentreOnWorkArea(HWND window) {
    RECT work{};
    RECT area{};
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || !::GetWindowRect(window, &area)) return;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    ::SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HICON ProgramIcon() {
    if (HICON icon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP))) return icon;
    return ::LoadIconW(nullptr, IDI_APPLICATION);
}

UniqueIcon SmallProgramIcon() {
    return UniqueIcon(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP),
                                                      IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                      ::GetSystemMetrics(SM_CYSMICON), 0)));
}

bool IsEnterOrEscape(const MSG& message) {
    return message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE);
}

// The state line's text with the phone filled in: "%1" its address, "%2"
// its browser (both ASCII: a dotted address, a name of a fixed set).
std::wstring PhoneStateText(std::wstring text, const std::string& address, const std::string& browser) {
    const std::pair<const wchar_t*, const std::string*> fields[] = {{L"%1", &address}, {L"%2", &browser}};
    for (const auto& field : fields) {
        const size_t at = text.find(field.first);
        if (at != std::wstring::npos) text.replace(at, 2, std::wstring(field.second->begin(), field.second->end()));
    }
    return text;
}

// The longest of the phone's names that the line can show: its address and
// browser, then the browser without the system, then the address alone
// (what tells the presenter's phone from a stranger's).
std::wstring PhoneStateText(const std::wstring& text, const PairedPhone& phone, ColorLabel& line) {
    const std::string browserOnly = phone.browser.substr(0, phone.browser.find(" on "));
    for (const std::string& browser : {phone.browser, browserOnly}) {
        const std::wstring named = PhoneStateText(text, phone.address, browser);
        if (line.Fits(named)) return named;
    }
    // The text up to the address; a language that names the browser first
    // keeps its whole text.
    const size_t address = text.find(L"%1");
    const size_t browser = text.find(L"%2");
    if (address == std::wstring::npos || browser == std::wstring::npos || browser < address) {
        return PhoneStateText(text, phone.address, phone.browser);
    }
    return PhoneStateText(text.substr(0, address + 2), phone.address, std::string());
}

}  // namespace

std::wstring DocumentsFolder() {
    LPITEMIDLIST list = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &list)) || !list) return {};
    UniqueCoTaskMem owner(list);
    wchar_t path[MAX_PATH] = {};
    if (!::SHGetPathFromIDListW(list, path)) return {};
    std::wstring folder(path);
    // Without a trailing backslash, except for a drive's root (C:\).
    if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
    return folder;
}

const HostDialog::Table::Message HostDialog::kMessages[] = {
    {WM_INITDIALOG, &HostDialog::OnInitDialog},
    {WM_SYSCOMMAND, &HostDialog::OnSysCommand},
    {WM_CLOSE, &HostDialog::OnClose},
    {TrayIcon::kNotifyMessage, &HostDialog::OnTrayNotify},
    {WM_PAINT, &HostDialog::OnPaint},
    {WM_QUERYDRAGICON, &HostDialog::OnQueryDragIcon},
    {kMsgRememberPort, &HostDialog::OnRememberPort},
    {kMsgExitProgram, &HostDialog::OnExitProgram},
    {kMsgWindowTask, &HostDialog::OnWindowTask},
    {WM_DESTROY, &HostDialog::OnDestroy},
};

// The search button (1000) has no command here: the search of all ports comes
// with the port discovery and runs on a worker of the connection control, so
// that no handset's silence can hold this thread; until then the button stays
// disabled.
const HostDialog::Table::Command HostDialog::kCommands[] = {
    {IDC_CONNECT, &HostDialog::OnConnectButton},
    {IDC_SHARE_BUTTON, &HostDialog::OnShareButton},
    {IDC_HIDE, &HostDialog::OnHideButton},
    {IDCANCEL, &HostDialog::OnExitButton},
    {IDM_TRAY_EXIT, &HostDialog::OnTrayExit},
    {IDM_TRAY_RESTORE, &HostDialog::OnTrayRestore},
    {IDM_TRAY_PHONE, &HostDialog::OnPhoneButton},
    {IDC_PHONE, &HostDialog::OnPhoneButton},
    {IDC_PORT_LIST, &HostDialog::OnPortList},
};

namespace {

std::unique_ptr<HandsetChannel> OwnChannelUnless(const ConnectionControl* connection) {
    if (connection) return nullptr;
    return std::make_unique<SerialLink>();
}

}  // namespace

HostDialog::HostDialog(HostDialogOptions options)
    : options_(std::move(options)),
      noHandset_(OwnChannelUnless(options_.connection)),
      core_(options_.connection ? options_.connection->handset() : *noHandset_) {
    if (options_.programFolder.empty()) options_.programFolder = ProgramFolder();
}

HostDialog::~HostDialog() {
    // The window goes while the members it uses are still here.
    if (handle()) ::DestroyWindow(handle());
}

int HostDialog::Run() { return static_cast<int>(RunModal(LanguageModule(), IDD_MAIN)); }

DialogWindow::Reply HostDialog::OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Once the exit runs, the controls answer nothing more (the exit keeps
    // serving the dialog's messages while it waits for the workers).
    if (exiting_ && message == WM_COMMAND) return 0;
    if (message != 0 && message == ShowMainDialogMessage()) {
        RestoreFromTray();
        ::SetForegroundWindow(handle());
        return 1;
    }
    return Table::Dispatch(*this, kMessages, kCommands, message, wParam, lParam);
}

bool HostDialog::PreTranslate(MSG& message) {
    // Neither key may end or act on the dialog: the exit button is the
    // dialog's cancel button, and the dialog manager would press it.
    return IsEnterOrEscape(message) && (message.hwnd == handle() || ::IsChild(handle(), message.hwnd));
}

DialogWindow::Reply HostDialog::OnInitDialog(WPARAM, LPARAM) {
    const HWND dialog = handle();
    dialogThread_ = ::GetCurrentThreadId();
    core_.window.Attach(dialog);
    SetMessageWindow(&core_.window);

    icon_ = ProgramIcon();
    smallIcon_ = SmallProgramIcon();
    ::SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_ ? smallIcon_.get() : icon_));
    ::SetWindowLongPtrW(dialog, GWL_STYLE, ::GetWindowLongPtrW(dialog, GWL_STYLE) | WS_SYSMENU);
    SetBusyPointer(false);

    const std::wstring shareRoot = options_.shareRoot ? *options_.shareRoot : DocumentsFolder();
    core_.listing.SetShareRoot(shareRoot);

    ports_ = options_.connection ? options_.connection->Ports() : PortChoice{};
    FillPortList();
    SyncSettings(SettingsSync::Read, dialog);
    ::SendDlgItemMessageW(dialog, IDC_PORT_LIST, CB_SETCURSEL, static_cast<WPARAM>(StartPortItem(ports_, settings_.savedPort)), 0);

    ::SetWindowTextW(dialog, LoadAppString(IDS_APP_TITLE).c_str());
    SetUpControls();
    shareField_.SetText(shareRoot);

    if (options_.answersActivation) ::SetPropW(dialog, kMainDialogProperty, reinterpret_cast<HANDLE>(1));
    ::SetPropW(dialog, kProgramDialogProperty, reinterpret_cast<HANDLE>(1));
    CentreOnWorkArea(dialog);
    ::UpdateWindow(dialog);

    if (options_.connection) {
        // Whoever claims or lets go of the link, on whatever thread: the
        // state line follows on this one. The exit removes the listener
        // before it joins the threads that could call it.
        options_.connection->handsets().OnChanged([this] { OnDialogThread([this] { ShowHandsetState(); }); });
        options_.connection->Start(core_, *this);
    }
    if (options_.connection && options_.phone) {
        phoneLink_ = std::make_unique<PhoneLink>(options_.connection->handsets(), core_, options_.phone->channel());
        options_.phone->SetLinkRequests(phoneLink_.get());
        options_.phone->SetPointer(&showPointer_);
        // The paired phone is known by its token's hash alone, kept with the
        // user's settings so that it still gets in after a restart.
        options_.phone->KeepTokenHashWith([this](const std::string& hash) {
            const std::wstring kept(hash.begin(), hash.end());
            OnDialogThread([this, kept] {
                settings_.phoneTokenHash = kept;
                SyncSettings(SettingsSync::Write, handle());
                ShowHandsetState();
            });
        });
        const std::string saved(settings_.phoneTokenHash.begin(), settings_.phoneTokenHash.end());
        // The port of the last run, so that the page a phone keeps on its
        // home screen is found again.
        const int lastPort = options_.remembersPhonePort ? _wtoi(settings_.phonePort.c_str()) : 0;
        const int phonePort = options_.phone->Start(saved, lastPort);
        // No free port of its few: the program runs on, without a phone.
        ::EnableWindow(phoneButton_.handle(), phonePort != 0);
        // Kept only when it changes where the next start looks first: a first
        // start on the usual port writes no settings (an installed copy would
        // make the user's file for nothing, and an uninstall leaves that file).
        const int triedFirst = lastPort != 0 ? lastPort : options_.phone->usualPort();
        if (phonePort != 0 && phonePort != triedFirst && options_.remembersPhonePort) {
            settings_.phonePort = std::to_wstring(phonePort);
            SyncSettings(SettingsSync::Write, dialog);
        }
    }
    ShowHandsetState();
    // On the folder button: the field is only there to be read, and a list
    // with the focus would show its choice highlighted.
    ::SetFocus(shareButton_.handle());
    return FALSE;
}

void HostDialog::SetUpControls() {
    const HWND dialog = handle();
    SetBackground(IDB_MAIN_BACKGROUND);

    SkinLabel(title_, IDC_TITLE);
    SkinLabel(portCaption_, IDC_PORT_CAPTION);
    SkinLabel(handsetState_, IDC_HANDSET_STATE);
    shareField_.Attach(::GetDlgItem(dialog, IDC_SHARE_FIELD), IDB_SHARE_FIELD);

    struct ButtonSkin {
        SkinButton& button;
        int id;
        UINT bitmap;
        UINT tooltip;  // 0: none
        bool whiteText;
    };
    const ButtonSkin buttons[] = {
        {shareButton_, IDC_SHARE_BUTTON, IDB_SHARE_BUTTON, IDS_TIP_SHARE_FOLDER, true},
        {connectButton_, IDC_CONNECT, IDB_CONNECT_BUTTON, IDS_CONNECT, true},
        {exitButton_, IDCANCEL, IDB_EXIT_BUTTON, IDS_TIP_EXIT, true},
        {hideButton_, IDC_HIDE, IDB_HIDE_BUTTON, 0, false},
        {searchButton_, IDC_SEARCH, IDB_SEARCH_BUTTON, IDS_SEARCH, true},
        {phoneButton_, IDC_PHONE, IDB_SHARE_BUTTON, IDS_TIP_PHONE, true},
    };
    for (const ButtonSkin& skin : buttons) {
        SkinButtonOn(skin.button, skin.id, skin.bitmap, skin.whiteText);
        if (skin.tooltip) skin.button.SetTooltip(LoadAppString(skin.tooltip));
    }

    PlaceControls(kPlacements);
    shareField_.SizeToBitmap();
    title_.SetText(LoadAppString(IDS_APP_TITLE));
    portCaption_.SetText(LoadAppString(IDS_PORT_LIST_CAPTION));
    title_.FitHeightToFont();
    portCaption_.FitHeightToFont();
    handsetState_.FitHeightToFont();
    ::SetWindowTextW(phoneButton_.handle(), LoadAppString(IDS_PHONE).c_str());
    // Until the phone remote listens there is nothing to pair.
    ::EnableWindow(phoneButton_.handle(), FALSE);

    ::EnableWindow(searchButton_.handle(), FALSE);
    const bool connects = options_.connection && options_.connection->OffersConnect();
    ::EnableWindow(connectButton_.handle(), connects);
}

void HostDialog::FillPortList() {
    const HWND list = ::GetDlgItem(handle(), IDC_PORT_LIST);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (int number : ports_.numbers) {
        ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(PortItemText(number).c_str()));
    }
}

DialogWindow::Reply HostDialog::OnSysCommand(WPARAM wParam, LPARAM) {
    if ((wParam & 0xFFF0) != SC_CLOSE) return std::nullopt;
    HideToTray();
    return 0;
}

DialogWindow::Reply HostDialog::OnClose(WPARAM, LPARAM) {
    Exit(0);
    return 0;
}

DialogWindow::Reply HostDialog::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    if (wParam != TrayIcon::kIconId) return 1;
    switch (LOWORD(lParam)) {
        case WM_LBUTTONDBLCLK:
            RestoreFromTray();
            break;
        case WM_RBUTTONUP:
            ShowTrayMenu();
            break;
        default:
            break;
    }
    return 1;
}

DialogWindow::Reply HostDialog::OnPaint(WPARAM, LPARAM) {
    if (!::IsIconic(handle())) return std::nullopt;
    PAINTSTRUCT paint{};
    const HDC dc = ::BeginPaint(handle(), &paint);
    RECT client{};
    ::GetClientRect(handle(), &client);
    ::DrawIcon(dc, (client.right - ::GetSystemMetrics(SM_CXICON) + 1) / 2,
               (client.bottom - ::GetSystemMetrics(SM_CYICON) + 1) / 2, icon_);
    ::EndPaint(handle(), &paint);
    return 0;
}

DialogWindow::Reply HostDialog::OnQueryDragIcon(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(icon_); }

DialogWindow::Reply HostDialog::OnRememberPort(WPARAM wParam, LPARAM) {
    SavePort(static_cast<int>(wParam));
    return 0;
}

DialogWindow::Reply HostDialog::OnExitProgram(WPARAM wParam, LPARAM) {
    Exit(static_cast<int>(wParam));
    return 0;
}

DialogWindow::Reply HostDialog::OnDestroy(WPARAM, LPARAM) {
    tray_.Remove();
    ::RemovePropW(handle(), kMainDialogProperty);
    ::RemovePropW(handle(), kProgramDialogProperty);
    SetMessageWindow(nullptr);
    showPointer_.Close();
    core_.window.Detach();
    return std::nullopt;
}

void HostDialog::OnConnectButton(WORD notification, HWND) {
    if (notification != BN_CLICKED || !options_.connection) return;
    // The port of the chosen entry itself: the list need not start at COM1
    // nor be without gaps.
    const LRESULT item = ::SendDlgItemMessageW(handle(), IDC_PORT_LIST, CB_GETCURSEL, 0, 0);
    const int chosen =
        item >= 0 && static_cast<size_t>(item) < ports_.numbers.size() ? ports_.numbers[static_cast<size_t>(item)] : 0;
    options_.connection->OnConnectButton(chosen);
}

void HostDialog::OnShareButton(WORD notification, HWND) {
    if (notification != BN_CLICKED || !options_.pickFolder) return;
    const std::optional<std::wstring> picked = options_.pickFolder(handle(), LoadAppString(IDS_PICK_SHARE_FOLDER));
    if (!picked || picked->empty()) return;
    core_.listing.SetShareRoot(*picked);
    shareField_.SetText(*picked);
}

void HostDialog::OnHideButton(WORD notification, HWND) {
    if (notification == BN_CLICKED) HideToTray();
}

void HostDialog::OnExitButton(WORD notification, HWND control) {
    // Only the button itself: the dialog manager sends the same command for
    // Escape and for a close that nothing else took.
    if (notification == BN_CLICKED && control && control == exitButton_.handle()) Exit(0);
}

void HostDialog::OnTrayExit(WORD, HWND) { Exit(0); }

void HostDialog::OnTrayRestore(WORD, HWND) { RestoreFromTray(); }

void HostDialog::ShowHandsetState() {
    UINT state = IDS_HANDSET_NONE;
    // A phone the presenter does not know shows up by name: a stranger's
    // pairing does not pass unseen.
    std::optional<PairedPhone> phone;
    if (options_.connection) {
        const HandsetSwitch& handsets = options_.connection->handsets();
        if (options_.phone && handsets.Holds(options_.phone->channel())) {
            phone = options_.phone->pairedPhone();
            state = phone ? IDS_PHONE_LINKED_NAMED : IDS_PHONE_LINKED;
        } else if (handsets.held()) {
            state = IDS_HANDSET_SERIAL;
        } else if (options_.phone && options_.phone->paired()) {
            phone = options_.phone->pairedPhone();
            state = phone ? IDS_PHONE_PAIRED_NAMED : IDS_PHONE_PAIRED;
        }
    }
    std::wstring text = LoadAppString(state);
    if (phone && (state == IDS_PHONE_LINKED_NAMED || state == IDS_PHONE_PAIRED_NAMED)) {
        text = PhoneStateText(text, *phone, handsetState_);
    }
    handsetState_.SetText(text);
}

void HostDialog::OnPhoneButton(WORD, HWND) {
    if (!options_.phone || options_.phone->port() == 0) return;
    // The pairing view is a page of the remote itself, served only to this
    // PC: the default browser shows it with its QR code. The key after "#"
    // never leaves the browser in a request; the view sends it in a header,
    // and only this run of Telora knows it, not another user of the PC.
    const std::string& key = options_.phone->viewKey();
    const std::wstring address = L"http://127.0.0.1:" + std::to_wstring(options_.phone->port()) + L"/pair#k=" +
                                 std::wstring(key.begin(), key.end());
    ::ShellExecuteW(handle(), L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void HostDialog::OnPortList(WORD notification, HWND) {
    if (notification == CBN_DROPDOWN && options_.connection) options_.connection->RefreshPortList();
}

void HostDialog::HideToTray() {
    tray_.Add(handle(), smallIcon_ ? smallIcon_.get() : icon_, LoadAppString(IDS_TRAY_TIP));
    ::ShowWindow(handle(), SW_HIDE);
}

void HostDialog::RestoreFromTray() {
    ::ShowWindow(handle(), ::IsIconic(handle()) ? SW_RESTORE : SW_SHOW);
    tray_.Remove();
}

void HostDialog::ShowTrayMenu() {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    UniqueMenu menu(::CreatePopupMenu());
    if (!menu) return;
    ::AppendMenuW(menu.get(), MF_STRING, IDM_TRAY_RESTORE, LoadAppString(IDS_TRAY_RESTORE).c_str());
    if (options_.phone) ::AppendMenuW(menu.get(), MF_STRING, IDM_TRAY_PHONE, LoadAppString(IDS_TRAY_PHONE).c_str());
    ::AppendMenuW(menu.get(), MF_STRING, IDM_TRAY_EXIT, LoadAppString(IDS_TRAY_EXIT).c_str());
    // In the foreground, so the menu closes when the user clicks elsewhere.
    ::SetForegroundWindow(handle());
    ::TrackPopupMenu(menu.get(), TPM_LEFTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, handle(),
                     nullptr);
    // Lets the menu go away properly the next time it opens.
    ::PostMessageW(handle(), WM_NULL, 0, 0);
}

void HostDialog::ApplyBusy(bool busy) {
    SetBusyPointer(busy);
    ShowPointerNow();
}

void HostDialog::SavePort(int port) {
    if (port < 1) return;
    settings_.savedPort = std::to_wstring(port);
    SyncSettings(SettingsSync::Write, handle());
    const int item = FindPortItem(ports_.numbers, settings_.savedPort);
    if (item >= 0) ::SendDlgItemMessageW(handle(), IDC_PORT_LIST, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

int HostDialog::SyncSettings(SettingsSync mode, HWND owner) {
    HostSettingsOptions where;
    where.programFolder = options_.programFolder;
    where.userFolder = options_.userSettingsFolder;
    return SyncHostSettings(where, settings_, mode, owner);
}

void HostDialog::Exit(int exitCode) {
    if (exiting_) return;
    exiting_ = true;
    // Every transfer gives up from here on.
    core_.handset.AbortTransfers();
    exitBegun_.store(1);
    ApplyBusy(true);
    if (options_.connection) options_.connection->handsets().OnChanged(nullptr);
    // The workers that make the serial link first: a phone that let go of
    // the link before them would wake the search that waits for it, and
    // every port would be opened on the way out. Then the phone (its stream
    // ends, and its traffic with it), then everything that uses the link, in
    // the core's one order (the reader first).
    if (options_.connection) options_.connection->Stop();
    if (options_.phone) {
        options_.phone->Stop();
        // The remote may outlive the dialog; its server calls nothing any more.
        options_.phone->SetPointer(nullptr);
    }
    core_.ShutDown();
    // A reminder still up goes with the program; its search is over.
    if (reminderUp_) reminderUp_->CloseNow();
    EndDialog(exitCode);
}

void HostDialog::OnDialogThread(WindowTask change) {
    if (IsDialogThread()) {
        change();
    } else {
        core_.window.Post(std::move(change));
    }
}

DialogWindow::Reply HostDialog::OnWindowTask(WPARAM, LPARAM lParam) {
    // Once the exit runs, nothing a worker asked for matters any more, and a
    // message box or a reminder must not hold the exit up.
    core_.window.RunPosted(lParam, !exiting_);
    return 0;
}

void HostDialog::EnableConnect(bool enable) {
    OnDialogThread([this, enable] { ::EnableWindow(connectButton_.handle(), enable); });
}

void HostDialog::ShowLinked(bool linked) {
    OnDialogThread([this, linked] { ApplyLinked(linked); });
}

void HostDialog::EnablePortList(bool enable) {
    OnDialogThread([this, enable] { ::EnableWindow(::GetDlgItem(handle(), IDC_PORT_LIST), enable); });
}

void HostDialog::EnableExit(bool enable) {
    OnDialogThread([this, enable] { ::EnableWindow(exitButton_.handle(), enable); });
}

void HostDialog::SetBusy(bool busy) {
    OnDialogThread([this, busy] { ApplyBusy(busy); });
}

void HostDialog::ApplyLinked(bool linked) {
    const std::wstring text = LoadAppString(linked ? IDS_DISCONNECT : IDS_CONNECT);
    connectButton_.SetBitmap(linked ? IDB_DISCONNECT_BUTTON : IDB_CONNECT_BUTTON);
    connectButton_.SetTooltip(text);
    ::SetWindowTextW(connectButton_.handle(), text.c_str());
    ::EnableWindow(connectButton_.handle(), TRUE);
    ::InvalidateRect(handle(), nullptr, TRUE);
}

void HostDialog::ShowPorts(const PortChoice& ports) {
    // From the drop-down the list must be new before it opens: there the
    // change runs at once.
    OnDialogThread([this, ports] { ApplyPorts(ports); });
}

void HostDialog::ApplyPorts(const PortChoice& ports) {
    ports_ = ports;
    FillPortList();
    ::SendDlgItemMessageW(handle(), IDC_PORT_LIST, CB_SETCURSEL,
                          static_cast<WPARAM>(StartPortItem(ports_, settings_.savedPort)), 0);
    ::InvalidateRect(::GetDlgItem(handle(), IDC_PORT_LIST), nullptr, TRUE);
}

void HostDialog::RememberPort(int port) {
    OnDialogThread([this, port] { SavePort(port); });
}

void HostDialog::ExitProgram(int exitCode) {
    OnDialogThread([this, exitCode] { Exit(exitCode); });
}

ReminderOutcome HostDialog::ShowReminder(int kind, const Signal& cancel) {
    if (exitBegun_.raised() || cancel.raised()) return {};
    auto request = std::make_shared<ReminderRequest>(kind);
    if (!request->done) return {};
    // Asked on the dialog's own thread, the reminder runs right here: waiting
    // for a task this thread would have to run itself would never end.
    if (IsDialogThread()) {
        RunReminders(request);
        return request->outcome;
    }
    if (!core_.window.Post([this, request] { RunReminders(request); })) return {};
    // The outcome, the caller's stop or the exit: whichever comes first.
    const HANDLE objects[] = {request->done.get(), cancel.event(), exitBegun_.event()};
    ::WaitForMultipleObjects(3, objects, FALSE, INFINITE);
    if (::WaitForSingleObject(request->done.get(), 0) == WAIT_OBJECT_0) return request->outcome;
    // The reminder, up or still waiting its turn, goes without this worker:
    // it sees the withdrawal on its next tick.
    request->withdrawn.store(true);
    return {};
}

void HostDialog::RunReminders(std::shared_ptr<ReminderRequest> request) {
    reminders_.push_back(std::move(request));
    // A reminder is up, further down this thread's stack: it shows this one
    // when it has closed.
    if (showingReminders_) return;
    showingReminders_ = true;
    while (!reminders_.empty()) {
        const std::shared_ptr<ReminderRequest> next = reminders_.front();
        reminders_.pop_front();
        if (next->withdrawn.load() || exiting_) {
            ::SetEvent(next->done.get());
            continue;
        }
        ::EnableWindow(handle(), FALSE);
        {
            ReminderSearch* search = options_.connection ? options_.connection->reminderSearch() : nullptr;
            const Signal* exitBegun = &exitBegun_;
            ReminderWindow reminder(next->kind, search, handle(),
                                    [next, exitBegun] { return next->withdrawn.load() || exitBegun->raised(); });
            reminderUp_ = &reminder;
            next->outcome = reminder.Run();
            reminderUp_ = nullptr;
        }
        ::SetEvent(next->done.get());
        ::EnableWindow(handle(), TRUE);
        if (!exiting_ && ::IsWindowVisible(handle())) ::SetForegroundWindow(handle());
    }
    showingReminders_ = false;
}

}  // namespace telora
