// Which keyboard events wake the capture thread. Pure, so the rule can be
// checked without installing a hook.
#pragma once

#include <windows.h>

namespace telora {

enum class HookSignal {
    None,
    Capture,                  // look at PowerPoint again
    CaptureFromFirstSlide,    // F5: a show starts, report its slide even if unchanged
};

// Only key releases and auto-repeats count (bit 30 of the key information,
// the previous key state): a first press has not moved the slide yet.
HookSignal KeyboardHookSignal(int code, WPARAM virtualKey, LPARAM keyInfo);

}  // namespace telora
