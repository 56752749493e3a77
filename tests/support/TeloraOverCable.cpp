#include "tests/support/TeloraOverCable.h"

namespace telora::tests {
namespace {

constexpr DWORD kStartLimitMs = 20000;
constexpr DWORD kExitLimitMs = 15000;

}  // namespace

std::vector<std::wstring> Described(const std::vector<handset::HostMessage>& messages) {
    std::vector<std::wstring> lines;
    for (const auto& message : messages) lines.push_back(handset::Describe(message));
    return lines;
}

void TeloraOverCable::StartTelora(const std::wstring& extraArguments, bool greet) {
    cable = TestCable();
    ASSERT_NE(cable.a, 0);
    ASSERT_TRUE(telora.Start(program, L"--port " + std::to_wstring(cable.b) + extraArguments))
        << "cannot start " << ::testing::PrintToString(program);
    ASSERT_NE(telora.WaitForWindow(kStartLimitMs), nullptr) << "Telora.exe shows no window \"Telora\"";
    if (!greet) return;
    ASSERT_TRUE(handset.Open(cable.a)) << "COM" << cable.a << ": error " << handset.lastError();
    // The first greeting may come before Telora has its port open; whatever
    // answers it, the later greetings go to the command reader.
    ASSERT_GT(handset.Handshake(kStartLimitMs), 0) << "Telora.exe never answered the greeting";
}

void TeloraOverCable::TearDown() {
    handset.Close();
    if (!telora.running()) return;
    EXPECT_TRUE(telora.Close(kExitLimitMs)) << "Telora.exe did not exit after WM_CLOSE";
}

}  // namespace telora::tests
