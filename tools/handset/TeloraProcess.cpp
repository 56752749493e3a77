/*
 * Starts Telora.exe as a child process, polls for its top-level window titled Telora, and closes
 * it by posting WM_CLOSE to that window before waiting for the exit.
 */
#include "tools/handset/TeloraProcess.h"

namespace telora::handset {

bool TeloraProcess::Start(const std::wstring& program, const std::wstring& arguments) {
    return process_.Start(L"\"" + program + L"\" " + arguments);
}

HWND TeloraProcess::WaitForWindow(DWORD timeoutMs) const {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (const HWND found = FindProcessWindow(process_.id(), L"Telora")) return found;
        if (!running() || ::GetTickCount64() >= deadline) return nullptr;
        ::Sleep(50);
    }
}

bool TeloraProcess::Close(DWORD timeoutMs) {
    if (!process_.handle()) return true;
    const HWND window = WaitForWindow(0);
    // Without a window, or when posting fails, the result only tells whether the process has
    // already ended.
    if (!window || !::PostMessageW(window, WM_CLOSE, 0, 0)) return !running();
    return WaitForExit(timeoutMs);
}

std::wstring TeloraBesideThisProgram() { return ProgramFolder() + L"\\Telora.exe"; }

}  // namespace telora::handset
