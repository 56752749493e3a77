/*
 * Implements ChildProcess, which starts a program with CreateProcessW and owns its process handle
 * until it is waited for, killed or detached. When input or output files are given, they are
 * opened as inheritable handles and passed as the child's standard handles. Start and move
 * assignment both call Kill first, so a held child is ended before another takes its place.
 * RunToEnd and FindProcessWindow build on this: one runs a child to its end, the other matches
 * top-level windows by owning process and exact title.
 */
#include "tools/process/ChildProcess.h"

#include <utility>

namespace telora {

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Kill();
        process_ = std::move(other.process_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

bool ChildProcess::Start(const std::wstring& commandLine) { return Start(commandLine, Options{}); }

bool ChildProcess::Start(const std::wstring& commandLine, const Options& options) {
    Kill();
    // bInheritHandle is TRUE so the files can reach the child; CreateProcessW only passes them on
    // when told to inherit, which happens only when something is redirected.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    UniqueHandle input;
    UniqueHandle output;
    if (!options.inputFile.empty()) {
        input.reset(::CreateFileW(options.inputFile.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));
        if (!input) return false;
    }
    if (!options.outputFile.empty()) {
        output.reset(::CreateFileW(options.outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!output) return false;
    }
    const bool redirected = input || output;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (redirected) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input.get();
        startup.hStdOutput = output.get();
        // Standard error shares the output file, so both streams land in one file.
        startup.hStdError = output.get();
    }
    DWORD flags = 0;
    if (options.newConsole) flags |= CREATE_NEW_CONSOLE;
    if (redirected && !options.newConsole) flags |= CREATE_NO_WINDOW;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command-line buffer, so it gets a modifiable copy.
    std::wstring line = commandLine;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, redirected ? TRUE : FALSE, flags, nullptr, nullptr,
                          &startup, &info)) {
        return false;
    }
    ::CloseHandle(info.hThread);
    // The thread handle is closed above; only the process handle is kept for waiting and killing.
    process_.reset(info.hProcess);
    id_ = info.dwProcessId;
    return true;
}

bool ChildProcess::WaitForExit(DWORD milliseconds, DWORD* exitCode) const {
    if (!process_) return true;
    // A time-out or failed wait returns false and leaves exitCode untouched.
    if (::WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) return false;
    if (exitCode) ::GetExitCodeProcess(process_.get(), exitCode);
    return true;
}

bool ChildProcess::running() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

void ChildProcess::Kill() {
    if (!process_) return;
    if (running()) {
        ::TerminateProcess(process_.get(), 1);
        ::WaitForSingleObject(process_.get(), 5000);
    }
    // The handle and id are dropped even if the wait after TerminateProcess timed out.
    process_.reset();
    id_ = 0;
}

int RunToEnd(const std::wstring& commandLine, DWORD timeoutMs) {
    ChildProcess child;
    if (!child.Start(commandLine)) return -1;
    DWORD code = 0;
    // On a time-out the child's destructor kills it before -1 is returned.
    if (!child.WaitForExit(timeoutMs, &code)) return -1;
    return static_cast<int>(code);
}

std::wstring QuotedBesideThisProgram(const std::wstring& fileName) {
    return L"\"" + ProgramFolder() + L"\\" + fileName + L"\"";
}

namespace {

struct WindowSearch {
    DWORD processId;
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK MatchProcessWindow(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    // Returning TRUE lets EnumWindows go on to the next window.
    if (owner != search.processId) return TRUE;
    wchar_t title[256] = {};
    ::GetWindowTextW(window, title, 256);
    if (std::wstring(title) != search.title) return TRUE;
    search.found = window;
    // FALSE stops the enumeration at the first match.
    return FALSE;
}

}  // namespace

HWND FindProcessWindow(DWORD processId, const wchar_t* title) {
    WindowSearch search{processId, title, nullptr};
    ::EnumWindows(&MatchProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace telora
