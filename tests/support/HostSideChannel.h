// The host's side of the slide-text channel ("PPTTEXT" with "PPTEVENTWRITE"
// and "PPTEVENTREAD"), created the way the host creates it, for tests and
// benchmarks that run the plug-in's writer without Telora.exe.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/Handles.h"

namespace telora::tests {

class HostSideChannel {
public:
    HostSideChannel();

    bool ready() const { return writeEvent_ && readEvent_ && view_; }

    // The next text, taken as the relay takes it. The area is wiped behind
    // it, so a later look shows whether anything was written since.
    std::optional<std::wstring> Take(DWORD timeoutMs);
    // Waits for a pending text and leaves it there: the writer keeps the slot.
    std::optional<std::wstring> Peek(DWORD timeoutMs) const;
    bool WaitForText(DWORD timeoutMs) const;
    std::wstring AreaText() const;

private:
    UniqueHandle writeEvent_;
    UniqueHandle readEvent_;
    UniqueHandle mapping_;
    UniqueView view_;
};

}  // namespace telora::tests
