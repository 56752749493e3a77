#include "plugin/KeyCommand.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "plugin/CommandText.h"
#include "plugin/PluginState.h"
#include "plugin/PowerPointWindows.h"
#include "plugin/PptAutomation.h"

namespace telora {
namespace {

constexpr int kShowStartChecks = 5;
constexpr DWORD kShowStartCheckPauseMs = 300;

// Presses the keys in order and releases them in reverse, as a person holds
// a modifier while pressing the key.
void PressAndRelease(const std::vector<BYTE>& codes) {
    for (BYTE code : codes) ::keybd_event(code, 0, KEYEVENTF_EXTENDEDKEY, 0);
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
    return IsSlideShowRunning(application) ? L"0X1B" : L"0X74";
}

// Moves the edit window, then the running show, to the slide.
int JumpToSlide(int number) {
    PluginState& state = Plugin();
    OleUse ole;
    PptObject application;
    if (!ConnectPowerPoint(application)) return 0;
    bool editWindowMoved = false;
    try {
        application.Windows().Item(1).ViewOrTextRange().GotoSlide(number);
        editWindowMoved = true;
        application.ActivePresentation().SlideShowWindow().ShowViewOrShapes().ShowGotoSlide(number, number);
    } catch (const PptError&) {
        if (editWindowMoved) ::SetEvent(state.captureEvent.get());
        return 0;
    }
    ::SetEvent(state.captureEvent.get());
    return 1;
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
    // A combination with a token that names no key sends nothing at all:
    // pressing part of it could leave a modifier held down.
    if (!IsSlideJump(keys) && !ParseKeyCombination(keys)) return 0;

    if (IsShowToggle(keys)) {
        keys = ShowToggleKey();
        if (keys.empty()) return 0;
    }

    if (target == kFrameAlias) {
        if (const wchar_t* found = FindFrameClass()) state.frameClass = found;
        if (keys == L"0X74") state.lastSlide = 0;
        if (std::wcscmp(state.frameClass, kFrameAlias) != 0) target = state.frameClass;
    }

    const HWND show = ::FindWindowW(kShowClass, nullptr);
    const bool targetIsFrame = target == state.frameClass;
    if (show && targetIsFrame && keys == L"0X74") {
        // A show window exists but PowerPoint reports none for the active
        // presentation: start it where the focus already is.
        PressAndRelease({kKeyF5});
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

    if (IsSlideJump(keys)) return JumpToSlide(SlideJumpNumber(keys));
    if (IsScreenBlanking(keys) && !EnsureShowRunning()) return 0;

    PressAndRelease(*ParseKeyCombination(keys));
    return 1;
}

}  // namespace telora
