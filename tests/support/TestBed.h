// What the tests know about the Wine test bed they run in.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "host/core/AppMessages.h"
#include "tools/process/ChildProcess.h"

namespace telora::tests {

// One null-modem cable: bytes written on one COM port arrive on the other.
struct ComPair {
    int a;
    int b;
};

// The cables of the bed (TELORA_COM_PAIRS, e.g. "11:12 13:14").
std::vector<ComPair> ComPairs();
// The cables for port searches: tests/support/SearchBed.h.
// The cable this test program was given: ctest hands each program that uses
// one a cable of its own (TELORA_CABLE, an index into the bed's cables), so
// programs on different cables run side by side; the first cable when the
// program runs alone. Fails the test when the bed has no such cable.
ComPair TestCable();

// Records every message the host asks to show, instead of showing it.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<AppMessage> Messages() const;
    // The messages once at least count were shown (the host shows some on
    // threads of their own), or what there is after the time-out.
    std::vector<AppMessage> WaitForMessages(size_t count, DWORD timeoutMs = 10000) const;

private:
    struct State;
    State* state_;
};

// Runs a console program to its end with standard output and error going to
// a file and standard input read from inputPath (none when empty); false
// when it could not start or did not end in time.
bool RunCapturingOutput(const std::wstring& commandLine, const std::wstring& inputPath, DWORD timeoutMs,
                        DWORD& exitCode, std::string& output);

}  // namespace telora::tests
