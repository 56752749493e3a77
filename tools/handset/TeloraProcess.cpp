#include "tools/handset/TeloraProcess.h"

#include <cwchar>

namespace telora::handset {

namespace {

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchTeloraWindow(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId) return TRUE;
    wchar_t title[16] = {};
    ::GetWindowTextW(window, title, 16);
    if (std::wcscmp(title, L"Telora") != 0) return TRUE;
    search.found = window;
    return FALSE;
}

}  // namespace

bool TeloraProcess::Start(const std::wstring& program, const std::wstring& arguments) {
    Kill();
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    processId_ = info.dwProcessId;
    return true;
}

HWND TeloraProcess::WaitForWindow(DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        WindowSearch search{processId_, nullptr};
        ::EnumWindows(&MatchTeloraWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (!running() || ::GetTickCount64() >= deadline) return nullptr;
        ::Sleep(50);
    }
}

bool TeloraProcess::Close(DWORD timeoutMs) {
    if (!process_) return true;
    const HWND window = WaitForWindow(0);
    if (!window || !::PostMessageW(window, WM_CLOSE, 0, 0)) return !running();
    return WaitForExit(timeoutMs);
}

bool TeloraProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) {
    if (!process_) return true;
    if (::WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) return false;
    if (exitCode) ::GetExitCodeProcess(process_.get(), exitCode);
    return true;
}

bool TeloraProcess::running() const {
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

void TeloraProcess::Kill() {
    if (!process_) return;
    if (running()) {
        ::TerminateProcess(process_.get(), 1);
        ::WaitForSingleObject(process_.get(), 5000);
    }
    process_.reset();
    processId_ = 0;
}

std::wstring TeloraBesideThisProgram() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    const auto slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
    return folder + L"Telora.exe";
}

}  // namespace telora::handset
