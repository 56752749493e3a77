#include "plugin/KeyCommand.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "plugin/CaptureThread.h"
#include "plugin/CommandText.h"
#include "plugin/CustomShows.h"
#include "plugin/PluginState.h"
#include "plugin/PowerPointWindows.h"
#include "plugin/PptAutomation.h"

namespace telora {
namespace {

constexpr wchar_t kStartShowKey[] = L"0X74";
constexpr wchar_t kEndShowKey[] = L"0X1B";
constexpr BYTE kKeyEsc = VK_ESCAPE;

constexpr int kShowStartChecks = 5;
constexpr DWORD kShowStartCheckPauseMs = 300;

// Presses the keys in order and releases them in reverse, as a person holds
// a modifier while pressing the key.
void PressAndRelease(const std::vector<std::uint8_t>& codes) {
    for (std::uint8_t code : codes) ::keybd_event(code, 0, KEYEVENTF_EXTENDEDKEY, 0);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        ::keybd_event(*code, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    }
}

// The key that starts the show when none runs and ends it when one does.
// Empty when PowerPoint cannot be reached.
std::wstring ShowToggleKey() {
    OleUse ole;
    PptObject application;
    if (!ConnectPowerPoint(application)) return std::wstring();
    return IsSlideShowRunning(application) ? kEndShowKey : kStartShowKey;
}

// Moves the edit window, then the running show, to the slide.
int JumpToSlide(int number) {
    PluginState& state = Plugin();
    // A jump is a key command too: the picture export waits for its report.
    state.keyCommandAt = ::GetTickCount64();
    OleUse ole;
    PptObject application;
    if (!ConnectPowerPoint(application)) return 0;
    bool editWindowMoved = false;
    try {
        application.Windows().Item(1).ViewOrTextRange().GotoSlide(number);
        editWindowMoved = true;
        const PptObject presentation = application.ActivePresentation();
        const PptObject view = presentation.SlideShowWindow().ShowViewOrShapes();
        // The handset names the slide by its number in the deck; a custom
        // show jumps by the place among its own slides.
        CustomShows customShows;
        const int place = customShows.PlaceOf(presentation, view, number);
        if (place == 0) {
            // A slide the custom show leaves out is not shown in it.
            ::SetEvent(state.captureEvent.get());
            return 0;
        }
        view.ShowGotoSlide(place, place);
    } catch (const PptError&) {
        if (editWindowMoved) ::SetEvent(state.captureEvent.get());
        return 0;
    }
    ::SetEvent(state.captureEvent.get());
    return 1;
}

// The hooks that wake the capture thread only run inside a PowerPoint of the
// plug-in's own bitness. Keys the plug-in sent itself to PowerPoint are
// followed up from here, so the handset hears of a slide changed by them
// whatever PowerPoint's bitness.
void FollowUpKeysSentTo(const std::wstring& target) {
    std::wstring windowClass = target;
    if (target == kCurrentFocusTarget) {
        wchar_t name[256] = {};
        const HWND focus = ::GetForegroundWindow();
        if (!focus || !::GetClassNameW(focus, name, 256)) return;
        windowClass = name;
    }
    if (IsPowerPointWindowClass(windowClass)) WakeCaptureAfterKeyCommand(Plugin());
}

// Black and white screen only work during a show: start one first and give
// PowerPoint a moment to open it. false when PowerPoint cannot be reached.
bool EnsureShowRunning() {
    OleUse ole;
    PptObject application;
    if (!ConnectPowerPoint(application)) return false;
    if (!IsSlideShowRunning(application)) {
        PressAndRelease({kKeyF5});
        for (int check = 0; check < kShowStartChecks; ++check) {
            if (IsSlideShowRunning(application)) break;
            ::Sleep(kShowStartCheckPauseMs);
        }
    }
    return true;
}

}  // namespace

int HandleKeyCommand(std::wstring target, std::wstring keys) {
    PluginState& state = Plugin();
    const bool jump = IsSlideJump(keys);
    // A combination with a token that names no key sends nothing at all:
    // pressing part of it could leave a modifier held down.
    std::optional<std::vector<std::uint8_t>> codes;
    if (!jump && !(codes = ParseKeyCombination(keys))) return 0;

    if (IsShowToggle(keys)) {
        keys = ShowToggleKey();
        if (keys.empty()) return 0;
        codes = std::vector<std::uint8_t>{keys == kStartShowKey ? kKeyF5 : kKeyEsc};
    }

    if (target == kFrameAlias) {
        if (const wchar_t* found = FindFrameClass()) state.frameClass = found;
        if (keys == kStartShowKey) state.lastSlide = 0;
        if (!SameWindowClass(kFrameAlias, state.frameClass)) target = state.frameClass;
    }

    const HWND show = ::FindWindowW(kShowClass, nullptr);
    const bool targetIsFrame = SameWindowClass(target, state.frameClass);
    if (show && targetIsFrame && keys == kStartShowKey) {
        // A show window exists but PowerPoint reports none for the active
        // presentation: start it where the focus already is.
        PressAndRelease({kKeyF5});
        FollowUpKeysSentTo(kCurrentFocusTarget);
        return 1;
    }
    if (show && targetIsFrame) target = kShowClass;

    if (target != kCurrentFocusTarget) {
        const HWND window = ::FindWindowW(target.c_str(), nullptr);
        // Keys are never sent to whatever happens to have the focus when the
        // named window does not exist, even when nothing has the focus.
        if (!window) return 0;
        if (window != ::GetForegroundWindow()) {
            ::SetForegroundWindow(window);
            ::ShowWindow(window, SW_SHOWNOACTIVATE);
        }
    }

    if (jump) return JumpToSlide(SlideJumpNumber(keys));
    if (IsScreenBlanking(keys) && !EnsureShowRunning()) return 0;

    PressAndRelease(*codes);
    FollowUpKeysSentTo(target);
    return 1;
}

}  // namespace telora
