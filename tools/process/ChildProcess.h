// The one way the tools, tests and benchmarks start another program: a
// process handle that is waited for or killed, never leaked, with optional
// redirection of the standard handles to files.
#pragma once

#include <windows.h>

#include <string>

#include "common/Handles.h"
#include "common/ProgramFolder.h"

namespace telora {

class ChildProcess {
public:
    struct Options {
        bool newConsole = false;
        // Both empty: the child inherits this program's standard handles.
        std::wstring inputFile;   // standard input read from this file
        std::wstring outputFile;  // standard output and error written to this file
    };

    ChildProcess() = default;
    // Kills the child if it still runs: a failed test leaves nothing behind.
    ~ChildProcess() { Kill(); }
    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The command line starts with the program's own (quoted) path.
    bool Start(const std::wstring& commandLine);
    bool Start(const std::wstring& commandLine, const Options& options);

    // true once the process has ended; its exit code then goes to exitCode.
    bool WaitForExit(DWORD milliseconds, DWORD* exitCode = nullptr) const;
    bool running() const;
    // Ends the process at once when it still runs, and forgets it.
    void Kill();
    // Forgets the process and leaves it running (a server that lives on).
    void Detach() {
        process_.reset();
        id_ = 0;
    }

    HANDLE handle() const { return process_.get(); }
    DWORD id() const { return id_; }

private:
    UniqueHandle process_;
    DWORD id_ = 0;
};

// Runs a program to its end (killed after the time-out); its exit code, or
// -1 when it could not start or did not end in time.
int RunToEnd(const std::wstring& commandLine, DWORD timeoutMs);

// ProgramFolder() (common/ProgramFolder.h) is the build's bin folder, which
// holds every program and module of the build.

// "\"" + ProgramFolder() + "\\" + fileName + "\""
std::wstring QuotedBesideThisProgram(const std::wstring& fileName);

// A top-level window of the process whose title is exactly the given one;
// null when there is none.
HWND FindProcessWindow(DWORD processId, const wchar_t* title);

}  // namespace telora
