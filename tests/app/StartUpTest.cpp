// Telora.exe started without arguments from a scratch program folder that
// holds a copy of it and test copies of language modules: which module the
// system language picks, the message when there is none, and a second start.
// The ctest entries set LC_ALL, which Wine turns into each process's system
// language; the suites are named after the language they expect.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/Handles.h"
#include "tests/support/Desktop.h"
#include "tests/support/ScratchFolder.h"
#include "tools/process/ChildProcess.h"

namespace telora::tests {
namespace {

constexpr DWORD kWindowWaitMs = 20000;
constexpr DWORD kExitWaitMs = 20000;
constexpr wchar_t kMutexName[] = L"{EC1A2126-156D-4f6e-A21C-C80D084DBD6E}";

std::wstring ProbeModules() { return ProgramFolder() + L"\\probe-modules"; }

// Keeps this thread's windows answering while a test waits for another process.
void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

// A program folder with Telora.exe and the given test copies of modules.
class ProgramCopy {
public:
    explicit ProgramCopy(const std::vector<std::wstring>& modules) {
        copied_ = !folder_.path().empty() &&
                  ::CopyFileW((ProgramFolder() + L"\\Telora.exe").c_str(), folder_.PathOf(L"Telora.exe").c_str(), TRUE);
        for (const std::wstring& module : modules) AddModule(module);
    }
    bool AddModule(const std::wstring& name) {
        const bool added =
            ::CopyFileW((ProbeModules() + L"\\" + name).c_str(), folder_.PathOf(name).c_str(), TRUE) != FALSE;
        copied_ = copied_ && added;
        return added;
    }
    bool ready() const { return copied_; }
    bool Start(ChildProcess& process) const { return process.Start(L"\"" + folder_.PathOf(L"Telora.exe") + L"\""); }

private:
    ScratchFolder folder_{L"program"};
    bool copied_ = false;
};

HWND WaitForTitle(const ChildProcess& process, const wchar_t* title) {
    HWND window = nullptr;
    WaitFor(
        [&] {
            Pump();
            window = FindProcessWindow(process.id(), title);
            return window != nullptr || !process.running();
        },
        kWindowWaitMs);
    return window;
}

// Ends a program through its dialog, as a user's exit would; its exit code.
DWORD CloseAndWait(ChildProcess& process, HWND dialog) {
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    DWORD exitCode = 99;
    EXPECT_TRUE(process.WaitForExit(kExitWaitMs, &exitCode)) << "the program did not end";
    return exitCode;
}

// Starts the program with these modules and expects the dialog of the module
// titled title.
void ExpectModule(LANGID systemLanguage, const std::vector<std::wstring>& modules, const wchar_t* title) {
    ASSERT_EQ(::GetSystemDefaultLangID(), systemLanguage) << "this suite needs the LC_ALL of its ctest entry";
    ProgramCopy program(modules);
    ASSERT_TRUE(program.ready());
    ChildProcess telora;
    ASSERT_TRUE(program.Start(telora));
    const HWND dialog = WaitForTitle(telora, title);
    ASSERT_NE(dialog, nullptr) << "no dialog titled " << ::testing::PrintToString(std::wstring(title));
    EXPECT_EQ(CloseAndWait(telora, dialog), 0u);
}

TEST(Language0407, TheGermanModuleWinsOverTheEnglishOne) {
    ExpectModule(0x0407, {L"Telora_0409.dll", L"Telora_0407.dll"}, L"Probe 0407");
}

TEST(Language0c07, AustrianGermanTakesTheGermanModule) {
    ExpectModule(0x0C07, {L"Telora_0409.dll", L"Telora_0407.dll"}, L"Probe 0407");
}

TEST(Language040c, AModuleNamedInCapitalsIsNotTheFrenchOne) {
    ExpectModule(0x040C, {L"Telora_0409.dll", L"Telora_040C.dll"}, L"Probe 0409");
}

TEST(Language0404, TaiwanTakesTraditionalChinese) {
    ExpectModule(0x0404, {L"Telora_0409.dll", L"Telora_0404.dll", L"Telora_0804.dll"}, L"Probe 0404");
}

TEST(Language0c04, HongKongTakesTraditionalChineseOrElseEnglish) {
    ExpectModule(0x0C04, {L"Telora_0409.dll", L"Telora_0404.dll"}, L"Probe 0404");
    ExpectModule(0x0C04, {L"Telora_0409.dll", L"Telora_0804.dll"}, L"Probe 0409");
}

TEST(Language0804, ChinaTakesSimplifiedChinese) {
    ExpectModule(0x0804, {L"Telora_0409.dll", L"Telora_0404.dll", L"Telora_0804.dll"}, L"Probe 0804");
}

TEST(Language1004, SingaporeTakesSimplifiedChinese) {
    ExpectModule(0x1004, {L"Telora_0409.dll", L"Telora_0804.dll"}, L"Probe 0804");
}

bool MutexExists() {
    UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, kMutexName));
    return mutex.valid();
}

// A window callback is stdcall on 32-bit x86, which a lambda cannot be.
BOOL CALLBACK AppendChildText(HWND child, LPARAM text) {
    wchar_t part[256] = {};
    ::GetWindowTextW(child, part, 256);
    *reinterpret_cast<std::wstring*>(text) += std::wstring(part) + L"|";
    return TRUE;
}

std::wstring TextOfChildren(HWND window) {
    std::wstring all;
    ::EnumChildWindows(window, AppendChildText, reinterpret_cast<LPARAM>(&all));
    return all;
}

TEST(StartUp, WithoutAnyModuleItSaysSoAndEndsWithoutClaimingTheOneCopy) {
    ASSERT_FALSE(MutexExists()) << "another copy of Telora runs";
    ProgramCopy program({});
    ASSERT_TRUE(program.ready());
    ChildProcess telora;
    ASSERT_TRUE(program.Start(telora));
    const HWND box = WaitForTitle(telora, L"Telora");
    ASSERT_NE(box, nullptr) << "no message";
    EXPECT_NE(TextOfChildren(box).find(L"Load DLL error!"), std::wstring::npos) << TextOfChildren(box);
    EXPECT_FALSE(MutexExists());
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    DWORD exitCode = 99;
    ASSERT_TRUE(telora.WaitForExit(kExitWaitMs, &exitCode));
    EXPECT_EQ(exitCode, 1u);

    // With a module the next start is a first start.
    ASSERT_TRUE(program.AddModule(L"Telora_0409.dll"));
    ASSERT_TRUE(program.Start(telora));
    const HWND dialog = WaitForTitle(telora, L"Probe 0409");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(CloseAndWait(telora, dialog), 0u);
}

TEST(StartUp, ASecondStartBringsTheFirstBackFromTheTrayAndEnds) {
    ProgramCopy program({L"Telora_0409.dll"});
    ASSERT_TRUE(program.ready());
    ChildProcess first;
    ASSERT_TRUE(program.Start(first));
    const HWND dialog = WaitForTitle(first, L"Probe 0409");
    ASSERT_NE(dialog, nullptr);
    const auto iconsBefore = TrayIconWindows();
    ::SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_FALSE(::IsWindowVisible(dialog));
    const HWND icon = NewTrayIcon(iconsBefore, kWindowWaitMs);
    ASSERT_NE(icon, nullptr);

    // A hidden dialog of another program with the same title, newer than the
    // first copy's: a search by title alone would find it first.
    UniqueWindow lookalike(::CreateWindowExW(0, L"#32770", L"Probe 0409", WS_POPUP, 0, 0, 100, 50, nullptr, nullptr,
                                             nullptr, nullptr));
    ASSERT_TRUE(lookalike);

    ChildProcess second;
    ASSERT_TRUE(program.Start(second));
    DWORD secondExit = 99;
    ASSERT_TRUE(WaitFor(
        [&] {
            Pump();
            return second.WaitForExit(0, &secondExit);
        },
        kExitWaitMs))
        << "the second copy did not end";
    EXPECT_EQ(secondExit, 0u);
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(dialog) != FALSE; }, kWindowWaitMs)) << "the first stayed hidden";
    EXPECT_TRUE(WaitUntilGone(icon, kWindowWaitMs)) << "its tray icon stayed";
    Pump();
    EXPECT_FALSE(::IsWindowVisible(lookalike.get())) << "the look-alike was shown";
    EXPECT_TRUE(first.running());
    EXPECT_EQ(CloseAndWait(first, dialog), 0u);
}

}  // namespace
}  // namespace telora::tests
