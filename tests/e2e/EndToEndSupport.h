// What the end-to-end tests share: Telora.exe started on one end of a cable
// with the handset on the other, and small helpers around it.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"
#include "tests/support/TestBed.h"
#include "tools/handset/HandsetPort.h"
#include "tools/handset/TeloraProcess.h"

namespace telora::handset {

// An answer is complete when the host has been silent this long.
inline constexpr DWORD kAnswerQuietMs = 1000;
inline constexpr DWORD kAnswerLimitMs = 10000;

namespace testing {

std::vector<std::wstring> Described(const std::vector<HostMessage>& messages);

// Starts Telora.exe --port <b of the first cable> and greets it from <a>
// until it answers; every test ends by closing it with WM_CLOSE and checking
// that it exits.
class TeloraOverCable : public ::testing::Test {
protected:
    // Extra arguments follow "--port N", e.g. L" --share \"C:\\x\"".
    void StartTelora(const std::wstring& extraArguments = L"");
    void TearDown() override;

    telora::testing::ComPair cable{};
    TeloraProcess telora;
    HandsetPort handset;
};

// Shares, decks and scripts go into the bed's scratch folders.
using telora::testing::ScratchFolder;

// Runs a console program to its end with stdout and stderr going to a file
// and stdin read from inputPath (none when empty); returns false when it
// could not start or did not end in time.
bool RunCapturingOutput(const std::wstring& commandLine, const std::wstring& inputPath, DWORD timeoutMs,
                        DWORD& exitCode, std::string& output);

}  // namespace testing
}  // namespace telora::handset
