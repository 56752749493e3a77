// Telora.exe as a user runs it with a handset on a known port: started with
// "--port" on one end of the test's cable, greeted from the other end until
// it answers, and closed through its window at the end of every test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"
#include "tests/support/TestBed.h"
#include "tools/handset/HandsetPort.h"
#include "tools/handset/TeloraProcess.h"

namespace telora::tests {

// An answer is complete when the host has been silent this long.
inline constexpr DWORD kAnswerQuietMs = 1000;
inline constexpr DWORD kAnswerLimitMs = 10000;

std::vector<std::wstring> Described(const std::vector<handset::HostMessage>& messages);

class TeloraOverCable : public ::testing::Test {
protected:
    // Starts Telora.exe; extra arguments follow "--port N", e.g.
    // L" --share \"C:\\x\"". With greet false the handset's port stays closed
    // and nobody greets, for tests that watch the first answer themselves.
    void StartTelora(const std::wstring& extraArguments = L"", bool greet = true);
    void TearDown() override;

    ComPair cable{};
    // The Telora.exe that StartTelora starts: the build's, or an installed one.
    std::wstring program = handset::TeloraBesideThisProgram();
    handset::TeloraProcess telora;
    handset::HandsetPort handset;
};

}  // namespace telora::tests
