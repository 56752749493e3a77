#include "tools/pptstub/StubApp.h"

#include <cwchar>
#include <iterator>

#include "tools/pptstub/Automation.h"
#include "tools/pptstub/BusyWindowThread.h"
#include "tools/pptstub/PptStubConstants.h"

namespace telora::pptstub {
namespace {

// The longest path, in wide characters, that a WM_COPYDATA open request may carry.
constexpr size_t kMaxCopiedPath = 32768;

std::wstring Trimmed(std::wstring text) {
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    return text;
}

const wchar_t* SlideTitle(const Presentation& p, int slide) {
    // slide is 1-based; a number out of range gives an empty title instead of reading past the
    // deck.
    if (slide < 1 || slide > p.SlideCount()) return L"";
    const auto& s = p.deck.slides[static_cast<size_t>(slide - 1)];
    return s.hasTitle ? s.title.c_str() : L"(no title placeholder)";
}

bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    // A class that is already registered in this process counts as success, so a second
    // registration with the same name does not fail Create.
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

StubApp::StubApp(HINSTANCE instance, std::wstring frameClass, bool savePrompt)
    : instance_(instance),
      frameClass_(std::move(frameClass)),
      savePrompt_(savePrompt),
      model_(std::make_shared<StubModel>()),
      pipe_(kPipeName, [this](const std::string& request) { return HandleRequest(request); }) {}

StubApp::~StubApp() {
    // Revoked first, so COM hands out no new Application while the rest is torn down.
    if (classCookie_) ::CoRevokeClassObject(classCookie_);
    // Clients that still hold objects get a disconnected server, not a dead one.
    if (application_) ::CoDisconnectObject(application_.get(), 0);
    application_.reset();
    // Cleared before the windows are destroyed, so a model change during teardown cannot reach
    // Sync.
    model_->SetListener(nullptr);
    show_.reset();
    frame_.reset();
    host_.reset();
}

bool StubApp::Create() {
    // The frame's class name is whatever frameClass_ holds, so a client that looks for a given
    // frame class finds this window. Only the frame gets a background brush, a system colour index
    // plus 1 as window classes require.
    if (!RegisterWindowClass(instance_, kHostWindowClass, WindowProc, nullptr) ||
        !RegisterWindowClass(instance_, frameClass_.c_str(), WindowProc,
                             reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1)) ||
        !RegisterWindowClass(instance_, kShowWindowClass, WindowProc, nullptr)) {
        return false;
    }
    // Passing this as the create parameter lets WindowProc tie each window to this StubApp from
    // WM_NCCREATE on; the host is a zero-size popup that is never shown.
    host_.reset(::CreateWindowExW(0, kHostWindowClass, L"Telora PowerPoint stand-in", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, instance_, this));
    frame_.reset(::CreateWindowExW(0, frameClass_.c_str(), L"Microsoft PowerPoint", WS_OVERLAPPEDWINDOW, 40, 40, 640,
                                   480, nullptr, nullptr, instance_, this));
    if (!host_ || !frame_) return false;
    // Set only once both windows exist, since Sync uses them.
    model_->SetListener([this] { Sync(); });
    ::ShowWindow(frame_.get(), SW_SHOW);
    ::SetForegroundWindow(frame_.get());
    ::SetFocus(frame_.get());

    // The pipe, the filter and the class object come after the windows, so the first request or
    // activation already finds a frame.
    if (!pipe_.Start()) return false;
    // Office's own filter: "retry later" while the window thread is busy.
    if (FAILED(::CoRegisterMessageFilter(BusyCallFilter(), nullptr))) return false;
    application_ = CreateApplication(model_, frame_.get());
    ComPtr<IClassFactory> factory = CreateApplicationFactory(application_);
    // REGCLS_MULTIPLEUSE lets one registration serve every activation rather than only the first.
    if (FAILED(::CoRegisterClassObject(kClsid, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                       &classCookie_))) {
        // Zeroed so the destructor does not revoke a registration that never happened.
        classCookie_ = 0;
        return false;
    }
    // The first Sync titles the frame for whatever the model already holds.
    Sync();
    return true;
}

bool StubApp::OpenDeck(const std::wstring& path) {
    wchar_t full[MAX_PATH * 4] = {};
    // GetFullPathNameW returns the size it needs when the buffer is too small, hence the check
    // that length is below the buffer's size.
    const DWORD length = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    // Wildcards would make the file search below open some other file.
    if (length == 0 || length >= std::size(full) || path.find_first_of(L"*?") != std::wstring::npos) {
        lastError_ = L"bad path " + path;
        return false;
    }
    WIN32_FIND_DATAW found{};
    // FindFirstFileW both confirms the file exists and gives its name in the case it has on disk.
    UniqueFind find(::FindFirstFileW(full, &found));
    if (!find || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        lastError_ = L"no such file " + std::wstring(full);
        return false;
    }
    Deck deck;
    // A deck already open under the same path is not parsed again, and an empty Deck goes to Open
    // instead.
    const bool alreadyOpen = [&] {
        for (const auto& open : model_->Presentations()) {
            if (SamePath(open->path, full)) return true;
        }
        return false;
    }();
    if (!alreadyOpen) {
        DeckParseResult parsed = ReadDeckFile(full);
        if (!parsed.ok) {
            lastError_ = std::wstring(found.cFileName) + L": line " + std::to_wstring(parsed.errorLine) + L": " +
                         parsed.error;
            return false;
        }
        deck = std::move(parsed.deck);
    }
    // The name as it is on disk, whatever the case of the path it was opened by.
    model_->Open(full, found.cFileName, std::move(deck));
    lastError_.clear();
    // While a show runs, its window keeps the focus; otherwise the frame comes forward.
    if (!show_ && frame_) {
        ::SetForegroundWindow(frame_.get());
        ::SetFocus(frame_.get());
    }
    return true;
}

int StubApp::Run() {
    for (;;) {
        HANDLE pipeEvent = pipe_.WaitHandle();
        // Without a pipe event, only messages wake the loop.
        const DWORD count = pipeEvent ? 1 : 0;
        // MWMO_INPUTAVAILABLE also wakes for messages already in the queue, not only for ones that
        // arrived since the last check.
        const DWORD woke = ::MsgWaitForMultipleObjectsEx(count, count ? &pipeEvent : nullptr, INFINITE, QS_ALLINPUT,
                                                         MWMO_INPUTAVAILABLE);
        // WAIT_OBJECT_0 means the pipe's event fired; otherwise messages are waiting, and the loop
        // below drains the queue either way.
        if (count && woke == WAIT_OBJECT_0) pipe_.OnSignalled();
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The WM_QUIT that Quit posts ends Run with its exit code.
            if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

LRESULT CALLBACK StubApp::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE carries the create parameter; messages that come before it find no user data and
    // get default handling.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* app = reinterpret_cast<StubApp*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!app) return ::DefWindowProcW(window, message, wParam, lParam);
    return app->OnMessage(window, message, wParam, lParam);
}

LRESULT StubApp::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool isFrame = window == frame_.get();
    const bool isShow = window == show_.get();
    switch (message) {
        case WM_COPYDATA:
            if (window == host_.get()) return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
            break;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            // Only keys sent to the frame or the show window go to the model; a true result from
            // OnKeyMessage ends the message here.
            if ((isFrame || isShow) && OnKeyMessage(window, message, wParam)) return 0;
            break;
        case WM_SYSCOMMAND:
            // No menu mode on Alt or F10: the keys that follow must still reach the window.
            if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
            break;
        case WM_CLOSE:
            if (isShow) {
                model_->EndShow();
                return 0;
            }
            if (isFrame) {
                // The frame closes only when AskToSave allows it; returning 0 keeps DefWindowProc
                // from destroying the window.
                if (AskToSave()) Quit();
                return 0;
            }
            if (window == host_.get()) return 0;  // lives as long as the frame
            break;
        case kMsgVanish:
            // Posted by the vanish request, so the request's reply goes out before the process
            // ends.
            if (window == host_.get()) Vanish();
            return 0;
        case WM_PAINT:
            if (isFrame || isShow) {
                Paint(window);
                return 0;
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

bool StubApp::OnKeyMessage(HWND window, UINT message, WPARAM wParam) {
    const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    // Modifier state is read when the message is handled, and the model receives only the low byte
    // of the virtual-key code.
    KeyModifiers modifiers;
    modifiers.shift = ::GetKeyState(VK_SHIFT) < 0;
    modifiers.control = ::GetKeyState(VK_CONTROL) < 0;
    modifiers.alt = ::GetKeyState(VK_MENU) < 0;
    model_->OnKey(static_cast<unsigned>(wParam & 0xFF), down,
                  window == show_.get() ? KeyTarget::Show : KeyTarget::Frame, modifiers);
    // System keys still go on to the default handling, so Alt+F4 closes as usual.
    return message == WM_KEYDOWN || message == WM_KEYUP;
}

LRESULT StubApp::OnCopyData(const COPYDATASTRUCT* data) {
    // Accepts only an open-deck request of whole wide characters, 1 to kMaxCopiedPath of them;
    // FALSE tells the sender it failed.
    if (!data || data->dwData != kCopyDataOpenDeck || !data->lpData || data->cbData < sizeof(wchar_t) ||
        data->cbData % sizeof(wchar_t) != 0 || data->cbData / sizeof(wchar_t) > kMaxCopiedPath) {
        return FALSE;
    }
    std::wstring path(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    // The text may or may not carry a terminating null; cutting at the first null keeps only the
    // path.
    path.resize(wcsnlen(path.c_str(), path.size()));
    return OpenDeck(path) ? TRUE : FALSE;
}

void StubApp::Sync() {
    auto show = model_->Show();
    // Any change of show replaces the window: the old one is destroyed even when another show
    // follows directly.
    if (show != shownShow_) {
        show_.reset();
        shownShow_ = show;
        if (show) {
            show_.reset(::CreateWindowExW(0, kShowWindowClass, L"PowerPoint Slide Show", WS_POPUP | WS_VISIBLE, 0, 0,
                                          ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), nullptr,
                                          nullptr, instance_, this));
            // The show window takes the focus so that its keys reach the model.
            if (show_) {
                ::SetForegroundWindow(show_.get());
                ::SetFocus(show_.get());
            }
        } else if (frame_) {
            ::SetForegroundWindow(frame_.get());
            ::SetFocus(frame_.get());
        }
    }
    if (frame_) {
        auto active = model_->Active();
        // For example "Microsoft PowerPoint - [Talk.ppt]".
        const std::wstring title = active ? L"Microsoft PowerPoint - [" + active->name + L"]" : L"Microsoft PowerPoint";
        ::SetWindowTextW(frame_.get(), title.c_str());
        ::InvalidateRect(frame_.get(), nullptr, TRUE);
    }
    // show_ exists only when Sync created it for a non-null show that is still current, so show is
    // non-null here.
    if (show_) {
        const std::wstring title = L"PowerPoint Slide Show - " + show->presentation->name;
        ::SetWindowTextW(show_.get(), title.c_str());
        ::InvalidateRect(show_.get(), nullptr, TRUE);
    }
}

void StubApp::Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(window, &ps);
    RECT area;
    ::GetClientRect(window, &area);
    std::wstring text;
    COLORREF background = RGB(220, 220, 220);
    COLORREF ink = RGB(0, 0, 0);
    // Uses shownShow_, not the model's current show, so the picture matches the window that Sync
    // made.
    if (window == show_.get() && shownShow_) {
        const SlideShow& show = *shownShow_;
        const Presentation& p = *show.presentation;
        // Black and white screens draw no text; only the normal screen gets the slide line.
        background = show.screen == ShowScreen::White ? RGB(255, 255, 255) : RGB(0, 0, 0);
        ink = RGB(255, 255, 255);
        if (show.screen == ShowScreen::Normal) {
            background = RGB(0, 32, 96);
            const int shown = show.ShownSlide();
            // A ShownSlide of 0 is the end-of-show screen.
            text = shown == 0 ? L"End of slide show, click to exit."
                              : L"Slide " + std::to_wstring(shown) + L" of " + std::to_wstring(p.SlideCount()) +
                                    L"\n" + SlideTitle(p, shown);
        }
    } else if (auto active = model_->Active()) {
        // Three lines, for example the name Talk.ppt, then "Slide 2 of 5", then slide 2's title.
        text = active->name + L"\nSlide " + std::to_wstring(active->editSlide) + L" of " +
               std::to_wstring(active->SlideCount()) + L"\n" + SlideTitle(*active, active->editSlide);
    } else {
        text = L"No presentation is open.";
    }
    UniqueGdiObject<HBRUSH> brush(::CreateSolidBrush(background));
    ::FillRect(dc, &area, brush.get());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ink);
    ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::InflateRect(&area, -16, -16);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_LEFT | DT_TOP | DT_WORDBREAK);
    ::EndPaint(window, &ps);
}

void StubApp::Vanish() {
    // Wine's service that knows the running servers is not told when one
    // dies, and would hand clients the dead one's class object from then on:
    // that one goes first. Everything else ends without a word.
    if (classCookie_) ::CoRevokeClassObject(classCookie_);
    classCookie_ = 0;
    ::TerminateProcess(::GetCurrentProcess(), 9);
}

bool StubApp::AskToSave() {
    const auto active = model_->Active();
    // Without the save prompt, or with no presentation open, closing never asks.
    if (!savePrompt_ || !active) return true;
    const std::wstring question = L"Do you want to save the changes you made to " + active->name + L"?";
    return ::MessageBoxW(frame_.get(), question.c_str(), kSavePromptCaption, MB_YESNOCANCEL | MB_ICONWARNING) != IDCANCEL;
}

void StubApp::Quit() {
    // The windows are destroyed first; the WM_QUIT posted after them then ends Run.
    shownShow_.reset();
    show_.reset();
    frame_.reset();
    ::PostQuitMessage(0);
}

bool StubApp::StartCustomShow(const std::wstring& request) {
    // "<name> <slide> <slide> ...", the slides by their numbers in the deck now.
    const auto active = model_->Active();
    // For example "Demo 3 1" makes a show named Demo of the slides now at 3 and 1, in that order,
    // stored by their slide ids rather than their positions.
    const size_t blank = request.find(L' ');
    if (!active || blank == std::wstring::npos) return false;
    const std::wstring name = request.substr(0, blank);
    std::vector<int> ids;
    const wchar_t* rest = request.c_str() + blank;
    for (;;) {
        wchar_t* end = nullptr;
        const long slide = std::wcstol(rest, &end, 10);
        // Parsing stops at the first text that is not a number, so a name followed only by a blank
        // gives an empty list.
        if (end == rest) break;
        // Any number outside 1 to SlideCount fails the whole request before a show is added.
        if (slide < 1 || slide > active->SlideCount()) return false;
        ids.push_back(active->deck.slides[static_cast<size_t>(slide - 1)].id);
        rest = end;
    }
    if (!model_->AddNamedShow(active, name, ids)) return false;
    // The presentation's show settings switch to this named show, and the show then starts with
    // them.
    active->rangeType = kShowNamedSlideShow;
    active->showName = name;
    return model_->StartShowAsSet(active);
}

StubStatus StubApp::Status() const {
    StubStatus s;
    s.processId = ::GetCurrentProcessId();
    s.frameClass = frameClass_;
    for (const auto& p : model_->Presentations()) s.presentations.push_back(p->name);
    if (auto active = model_->Active()) {
        s.active = active->name;
        s.slideCount = active->SlideCount();
        s.editSlide = active->editSlide;
    }
    if (auto show = model_->Show()) {
        s.showRunning = true;
        s.showPresentation = show->presentation->name;
        s.showPosition = show->position;
        s.showSlide = show->ShownSlide();
        s.screen = show->screen;
    }
    s.lastError = lastError_;
    // The counters come from the automation objects, not from the model.
    const AutomationCounts counts = CountedAutomation();
    s.automationCalls = counts.calls;
    s.activePresentationReads = counts.activePresentationReads;
    s.exportedSlides = ExportedSlides();
    s.refusedCalls = RefusedCalls();
    return s;
}

std::string StubApp::HandleRequest(const std::string& request) {
    // Trimmed before parsing so a line ending does not become part of the argument.
    const StubRequest r = ParseRequest(Trimmed(FromUtf8(request)));
    StubReply reply;
    // A verb that only acts and succeeds keeps this plain ok reply.
    reply.ok = true;
    if (r.verb == L"status") {
        reply = StatusReply(Status());
    } else if (r.verb == L"keys") {
        reply = KeysReply(model_->Keys());
    } else if (r.verb == L"clear-keys") {
        model_->ClearKeys();
    } else if (r.verb == L"open") {
        if (!OpenDeck(r.argument)) reply = {false, lastError_, {}};
    } else if (r.verb == L"close") {
        if (!model_->CloseActive()) reply = {false, L"no presentation is open", {}};
    } else if (r.verb == L"activate") {
        if (!model_->Activate(r.argument)) reply = {false, L"no open presentation is named " + r.argument, {}};
    } else if (r.verb == L"start-show") {
        // wcstol gives 0 for a missing or non-numeric argument, and StartShow decides whether that
        // is a slide to show.
        const int first = static_cast<int>(std::wcstol(r.argument.c_str(), nullptr, 10));
        if (!model_->StartShow(model_->Active(), first)) reply = {false, L"no slide " + r.argument + L" to show", {}};
    } else if (r.verb == L"custom-show") {
        if (!StartCustomShow(r.argument)) reply = {false, L"no custom show of " + r.argument, {}};
    } else if (r.verb == L"end-show") {
        if (!model_->Show()) reply = {false, L"no show is running", {}};
        model_->EndShow();
    } else if (r.verb == L"move") {
        wchar_t* rest = nullptr;
        // "3 1" moves slide 3 to position 1. rest points just past the first number, so the second
        // parse reads the destination, and a missing one gives 0.
        const long from = std::wcstol(r.argument.c_str(), &rest, 10);
        const long to = rest ? std::wcstol(rest, nullptr, 10) : 0;
        if (!model_->MoveSlide(model_->Active(), static_cast<int>(from), static_cast<int>(to))) {
            reply = {false, L"cannot move " + r.argument, {}};
        }
    } else if (r.verb == L"retitle") {
        wchar_t* rest = nullptr;
        const long slide = std::wcstol(r.argument.c_str(), &rest, 10);
        // For "2 New title" the title is everything after the single blank that follows the
        // number; with no blank the title is empty.
        const std::wstring title = rest && *rest == L' ' ? std::wstring(rest + 1) : std::wstring();
        if (!model_->RetitleSlide(model_->Active(), static_cast<int>(slide), title)) {
            reply = {false, L"no slide " + r.argument, {}};
        }
    } else if (r.verb == L"busy") {
        BusyFor(static_cast<DWORD>(std::wcstoul(r.argument.c_str(), nullptr, 10)));
    } else if (r.verb == L"busy-after") {
        // "<member> <ms>"
        const size_t space = r.argument.find(L' ');
        const std::wstring member = r.argument.substr(0, space);
        // Without a blank the delay is 0.
        const DWORD ms = space == std::wstring::npos ? 0 : static_cast<DWORD>(std::wcstoul(r.argument.c_str() + space + 1, nullptr, 10));
        BusyAfter(member, ms);
    } else if (r.verb == L"export-time") {
        SetExportTime(static_cast<DWORD>(std::wcstoul(r.argument.c_str(), nullptr, 10)));
    } else if (r.verb == L"quit") {
        // Posted rather than handled here, so the reply goes out first; the frame then closes as a
        // user's close does, save prompt included.
        if (frame_) ::PostMessageW(frame_.get(), WM_CLOSE, 0, 0);
    } else if (r.verb == L"vanish") {
        // After the reply: the process then ends as a crashed one does.
        ::PostMessageW(host_.get(), kMsgVanish, 0, 0);
    } else {
        // Unknown verbs are refused with an error reply instead of being ignored.
        reply = {false, L"unknown request " + r.verb, {}};
    }
    return ToUtf8(FormatReply(reply));
}

}  // namespace telora::pptstub
