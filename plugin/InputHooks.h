// The global keyboard and mouse hooks that wake the capture thread whenever
// the presenter uses the PC. They run inside every process that receives
// input while they are installed, so they do nothing but signal "PPTCAPTURE".
#pragma once

#include <windows.h>

namespace telora {

struct PluginState;

LRESULT CALLBACK KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MouseHookProc(int code, WPARAM wParam, LPARAM lParam);

// Installs both hooks for every thread of the desktop (the capture thread's
// start does this) and remembers that this process must remove them.
void InstallCaptureHooks(PluginState& state);
// Removes the keyboard hook, then the mouse hook; harmless when already gone.
void RemoveCaptureHooks(PluginState& state);

}  // namespace telora
