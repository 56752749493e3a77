// Telora.exe started by a test or a benchmark, found by its top-level window
// "Telora" and closed the way the system closes it: WM_CLOSE.
#pragma once

#include <windows.h>

#include <string>

#include "tools/process/ChildProcess.h"

namespace telora::handset {

class TeloraProcess {
public:
    // Starts program with the arguments (not including the program itself).
    bool Start(const std::wstring& program, const std::wstring& arguments);
    // The process's top-level window titled "Telora", waiting up to timeoutMs
    // for it to appear; null when it does not, or when the process ended.
    HWND WaitForWindow(DWORD timeoutMs) const;
    // Posts WM_CLOSE to that window and waits up to timeoutMs for the exit.
    bool Close(DWORD timeoutMs);
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode = nullptr) const { return process_.WaitForExit(timeoutMs, exitCode); }
    bool running() const { return process_.running(); }
    DWORD id() const { return process_.id(); }
    // Ends the process at once when it still runs.
    void Kill() { process_.Kill(); }

private:
    ChildProcess process_;
};

// Telora.exe beside the running program (the build's bin folder).
std::wstring TeloraBesideThisProgram();

}  // namespace telora::handset
