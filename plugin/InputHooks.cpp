#include "plugin/InputHooks.h"

#include "plugin/HookRules.h"
#include "plugin/PluginState.h"

namespace telora {

LRESULT CALLBACK KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam) {
    PluginState& state = Plugin();
    const HookSignal signal = KeyboardHookSignal(code, wParam, lParam);
    if (signal == HookSignal::CaptureFromFirstSlide) state.lastSlide = 0;
    if (signal != HookSignal::None) ::SetEvent(state.captureEvent.get());
    return ::CallNextHookEx(state.keyboardHook.get(), code, wParam, lParam);
}

LRESULT CALLBACK MouseHookProc(int code, WPARAM wParam, LPARAM lParam) {
    PluginState& state = Plugin();
    ::SetEvent(state.captureEvent.get());
    return ::CallNextHookEx(state.mouseHook.get(), code, wParam, lParam);
}

void InstallCaptureHooks(PluginState& state) {
    state.keyboardHook.reset(::SetWindowsHookExW(WH_KEYBOARD, KeyboardHookProc, state.moduleHandle, 0));
    state.mouseHook.reset(::SetWindowsHookExW(WH_MOUSE, MouseHookProc, state.moduleHandle, 0));
    state.hooksInstalled = 1;
}

void RemoveCaptureHooks(PluginState& state) {
    state.keyboardHook.reset();
    state.mouseHook.reset();
}

}  // namespace telora
