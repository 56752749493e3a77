// What the tests know about the Wine test bed they run in.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "host/ui/AppMessages.h"

namespace telora::testing {

// One null-modem cable: bytes written on one COM port arrive on the other.
struct ComPair {
    int a;
    int b;
};

// The cables of the bed (TELORA_COM_PAIRS, e.g. "11:12 13:14").
std::vector<ComPair> ComPairs();
// The first cable; fails the test when the bed has none.
ComPair FirstComPair();

// The folder of the running test program: the build's bin folder, which also
// holds Telora.exe, the plug-in and the tools.
std::wstring ProgramFolder();

// Records every message the host asks to show, instead of showing it.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<AppMessage> Messages() const;

private:
    struct State;
    State* state_;
};

// A program started for a test; killed when the object goes away.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;

    // Starts the program with a command line (the program's own path first).
    bool Start(const std::wstring& commandLine, bool newConsole = false);
    // Waits up to the given time; true when the process has ended.
    bool WaitForExit(DWORD milliseconds, DWORD* exitCode = nullptr);
    void Kill();
    HANDLE handle() const { return process_; }
    DWORD id() const { return id_; }

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

}  // namespace telora::testing
