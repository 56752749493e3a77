// Telora.exe as a user starts it: one program on one COM port, with the test
// playing the handset on the other end of the cable.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/CableEnd.h"
#include "tests/support/TestBed.h"

namespace telora {
namespace {

using testing::CableEnd;
using testing::ChildProcess;
using testing::Repeat;
using testing::WireBytes;
using testing::WireMessage;

std::wstring TeloraCommand(const std::wstring& arguments) {
    return L"\"" + testing::ProgramFolder() + L"\\Telora.exe\" " + arguments;
}

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchTeloraWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t title[16] = {};
    ::GetWindowTextW(window, title, 16);
    if (owner != search->processId || std::wstring(title) != L"Telora") return TRUE;
    search->found = window;
    return FALSE;
}

// The hidden window titled "Telora" of the given process, once it exists.
HWND WaitForTeloraWindow(DWORD processId, DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        WindowSearch search{processId, nullptr};
        ::EnumWindows(MatchTeloraWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        ::Sleep(50);
    }
    return nullptr;
}

// Sends until an answer of the expected size comes: a text that reaches the
// host before it listens is lost, and the handset cannot tell when that is.
std::string Ask(CableEnd& handset, const std::wstring& text, size_t answerBytes, DWORD waitMs) {
    std::string answer;
    for (int attempt = 0; attempt < 4 && answer.empty(); ++attempt) {
        EXPECT_TRUE(handset.SendText(text));
        answer = handset.Receive(answerBytes, waitMs);
    }
    return answer;
}

TEST(TeloraApp, AnswersTheHandsetAndEndsWhenItsWindowIsClosed) {
    const auto pair = testing::FirstComPair();
    ASSERT_NE(pair.a, 0);
    CableEnd handset;
    ASSERT_TRUE(handset.Open(pair.a, testing::kLeftoverDrainMs));

    ChildProcess telora;
    ASSERT_TRUE(telora.Start(TeloraCommand(L"--port " + std::to_wstring(pair.b) + L" --share \"" +
                                           testing::ProgramFolder() + L"\"")));
    const HWND window = WaitForTeloraWindow(telora.id(), 15000);
    ASSERT_NE(window, nullptr) << "no window titled Telora";

    // The answer during the greeting is the probe's: five "NEXT" without terminator.
    const std::string fiveNext = Repeat(WireBytes(L"NEXT"), 5);
    EXPECT_EQ(Ask(handset, L"KEMUTEST", fiveNext.size(), 4000), fiveNext);
    EXPECT_EQ(handset.ReceiveFor(500), "");

    const std::string no = WireMessage(L"CURRENTWINDOW:FALSE");
    EXPECT_EQ(Ask(handset, L"CURRENTWINDOW:", no.size(), 2000), no);

    ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0));
    DWORD exitCode = 99;
    ASSERT_TRUE(telora.WaitForExit(15000, &exitCode)) << "Telora did not end after WM_CLOSE";
    EXPECT_EQ(exitCode, 0u);
}

TEST(TeloraApp, BadArgumentsEndTheProgramWithCodeTwo) {
    for (const wchar_t* arguments : {L"", L"--port", L"--port 0", L"--port 12 --bogus", L"--share C:\\"}) {
        ChildProcess telora;
        ASSERT_TRUE(telora.Start(TeloraCommand(arguments)));
        DWORD exitCode = 99;
        ASSERT_TRUE(telora.WaitForExit(15000, &exitCode)) << "still running with: " << arguments;
        EXPECT_EQ(exitCode, 2u);
    }
}

}  // namespace
}  // namespace telora
