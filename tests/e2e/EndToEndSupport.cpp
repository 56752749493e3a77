/*
 * Holds the shared end-to-end helpers: a fixture that starts Telora.exe on the b end of the first
 * cable pair, opens the a end as the handset and greets until Telora answers, then closes both in
 * TearDown. It also turns host messages into text lines, and runs a console program with its
 * output sent to a temporary file that is read back afterwards. StartTelora must run before a test
 * uses cable, telora or handset.
 */
#include "tests/e2e/EndToEndSupport.h"

#include "common/Handles.h"

namespace telora::handset::testing {

namespace {

// Bounds both waits in StartTelora: the one for Telora's window and the one for an answer to the
// greeting.
constexpr DWORD kStartLimitMs = 20000;
// How long TearDown waits for Telora.exe to exit after WM_CLOSE.
constexpr DWORD kExitLimitMs = 15000;

}  // namespace

std::vector<std::wstring> Described(const std::vector<HostMessage>& messages) {
    std::vector<std::wstring> lines;
    for (const auto& message : messages) lines.push_back(Describe(message));
    return lines;
}

// A failed ASSERT here only returns from this method, not from the test that called it.
void TeloraOverCable::StartTelora(const std::wstring& extraArguments) {
    cable = telora::testing::FirstComPair();
    // A zero a port means the bed has no cable pair.
    ASSERT_NE(cable.a, 0);
    const std::wstring program = TeloraBesideThisProgram();
    // Telora takes the b end; the handset opens the a end below.
    ASSERT_TRUE(telora.Start(program, L"--port " + std::to_wstring(cable.b) + extraArguments))
        << "cannot start " << ::testing::PrintToString(program);
    ASSERT_NE(telora.WaitForWindow(kStartLimitMs), nullptr) << "Telora.exe shows no window \"Telora\"";
    ASSERT_TRUE(handset.Open(cable.a)) << "COM" << cable.a << ": error " << handset.lastError();
    // The first greeting may come before Telora has its port open; whatever
    // answers it, the later greetings go to the command reader.
    ASSERT_GT(handset.Handshake(kStartLimitMs), 0) << "Telora.exe never answered the greeting";
}

void TeloraOverCable::TearDown() {
    handset.Close();
    // Nothing is checked when Telora is not running, for instance when StartTelora failed before
    // starting it.
    if (!telora.running()) return;
    EXPECT_TRUE(telora.Close(kExitLimitMs)) << "Telora.exe did not exit after WM_CLOSE";
}

bool RunCapturingOutput(const std::wstring& commandLine, const std::wstring& inputPath, DWORD timeoutMs,
                        DWORD& exitCode, std::string& output) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The process id in the name keeps two test processes from writing to the same file.
    const std::wstring outputPath =
        std::wstring(temp) + L"telora-output-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";

    // bInheritHandle is TRUE because CreateProcessW below passes inheritance on, and the child
    // uses these handles as its standard handles.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    UniqueHandle file(::CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (!file) return false;
    UniqueHandle input;
    // With an empty inputPath the child's stdin handle stays null.
    if (!inputPath.empty()) {
        input.reset(::CreateFileW(inputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable, OPEN_EXISTING, 0,
                                  nullptr));
        if (!input) return false;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = file.get();
    startup.hStdError = file.get();
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into its command line buffer, so it gets a modifiable copy.
    std::wstring line = commandLine;
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                          &info)) {
        return false;
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    file.reset();
    input.reset();

    // On timeout the child is terminated and given up to 5 s to end; exitCode and output are still
    // filled, but the result is false.
    bool ended = ::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
    if (!ended) {
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), 5000);
    }
    ::GetExitCodeProcess(process.get(), &exitCode);

    output.clear();
    // The file is opened again for reading. The loop stops at end of file or on a read error, and
    // a failed open leaves output empty.
    UniqueHandle reader(::CreateFileW(outputPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    char buffer[4096];
    DWORD got = 0;
    while (reader && ::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        output.append(buffer, got);
    }
    reader.reset();
    ::DeleteFileW(outputPath.c_str());
    return ended;
}

}  // namespace telora::handset::testing
