// Telora.exe as a user starts it (no --port), driven from outside as a user
// and a handset would: the test writes the Bluetooth stack's registry state,
// plays the handset on a cable, presses the dialog's buttons, reads the
// controls and host.xml across processes, and photographs the reminders.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "res/DialogIds.h"
#include "tests/support/Desktop.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SearchBed.h"
#include "tests/support/TestBed.h"
#include "tools/handset/HandsetPort.h"
#include "tools/process/ChildProcess.h"

namespace telora::tests {
namespace {

using handset::HandsetPort;
using handset::HostMessage;
using handset::HostMessageKind;

constexpr DWORD kWindowWaitMs = 20000;
constexpr DWORD kStateWaitMs = 20000;
constexpr DWORD kExitLimitMs = 10000;
constexpr DWORD kAnswerWaitMs = 15000;
constexpr wchar_t kReminderTitle[] = L"RemindAutoFind";

std::wstring WindowText(HWND window) {
    wchar_t text[512] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &copied);
    return text;
}

std::wstring LanguageString(UINT id) {
    static HMODULE module = ::LoadLibraryExW((ProgramFolder() + L"\\Telora_0409.dll").c_str(), nullptr,
                                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    wchar_t text[512] = {};
    ::LoadStringW(module, id, text, 512);
    return text;
}

int ThreadsOf(DWORD processId) {
    UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot.get(), &entry); more; more = ::Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == processId) ++count;
    }
    return count;
}

// A screenshot of the window as a BMP in the build's screenshots folder;
// false when the picture could not be taken or shows one colour only.
bool SaveWindowShot(HWND window, const std::wstring& name) {
    // A window that has just appeared may not have painted yet, nor come in
    // front of the main dialog (its timer brings it there within 500 ms).
    ::Sleep(1500);
    RECT area{};
    if (!::GetWindowRect(window, &area)) return false;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return false;
    WindowDc screen(nullptr);
    UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    UniqueBitmap picture(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !picture || !bits) return false;
    {
        SelectedObject selected(memory.get(), picture.get());
        ::BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY);
    }
    const auto* pixels = static_cast<const DWORD*>(bits);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const bool oneColour = std::all_of(pixels, pixels + count, [&](DWORD pixel) { return pixel == pixels[0]; });

    const std::wstring folder = ProgramFolder() + L"\\..\\screenshots";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    UniqueHandle file(::CreateFileW((folder + L"\\" + name + L".bmp").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    const DWORD imageBytes = static_cast<DWORD>(count * 4);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + imageBytes;
    DWORD written = 0;
    ::WriteFile(file.get(), &header, sizeof header, &written, nullptr);
    ::WriteFile(file.get(), &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
    ::WriteFile(file.get(), bits, imageBytes, &written, nullptr);
    return written == imageBytes && !oneColour;
}

// The stack's state as the tests write it: the host end of the test's cable
// is the one Bluetooth serial port.
struct StackState {
    bool stack = true;
    bool serialPort = true;
    DWORD radioScan = 3;
};

class ConnectionScenario : public ::testing::Test {
protected:
    void SetUp() override {
        cable_ = TestCable();
        const std::wstring bin = ProgramFolder();
        for (const wchar_t* file : {L"Telora.exe", L"Telora_0409.dll", L"host.xml"}) {
            ASSERT_TRUE(::CopyFileW((bin + L"\\" + file).c_str(), program_.PathOf(file).c_str(), FALSE)) << file;
        }
    }
    void TearDown() override {
        handset_.Close();
        if (telora_.running()) {
            if (dialog_) ::PostMessageW(dialog_, WM_CLOSE, 0, 0);
            EXPECT_TRUE(telora_.WaitForExit(kExitLimitMs)) << "Telora.exe did not end";
        }
    }

    int hostPort() const { return cable_.b; }

    void WriteStack(const StackState& state) {
        if (state.stack) {
            ASSERT_TRUE(registry_.SetStackCount(1));
        }
        if (state.serialPort) {
            ASSERT_TRUE(registry_.AddBluetoothPort(hostPort()));
        }
        ASSERT_TRUE(registry_.SetRadio(L"RADIO", state.radioScan));
    }
    // Without the stack: the device map names ports up to the host end.
    void WriteSerialPorts() {
        ASSERT_TRUE(registry_.AddDeviceMapValue(L"\\Device\\TestSerial", L"COM" + std::to_wstring(hostPort())));
    }

    void StartTelora() {
        ASSERT_TRUE(telora_.Start(L"\"" + program_.PathOf(L"Telora.exe") + L"\""));
        WaitFor([&] { return (dialog_ = FindProcessWindow(telora_.id(), L"Telora")) != nullptr; }, kWindowWaitMs);
        ASSERT_NE(dialog_, nullptr) << "no main dialog";
        ASSERT_TRUE(handset_.Open(cable_.a)) << "COM" << cable_.a;
    }

    HWND Control(int id) const { return ::GetDlgItem(dialog_, id); }
    bool Enabled(int id) const { return ::IsWindowEnabled(Control(id)) != FALSE; }
    void Click(int id) const { ::PostMessageW(Control(id), BM_CLICK, 0, 0); }

    bool WaitUntil(const std::function<bool()>& condition, DWORD waitMs = kStateWaitMs) const {
        return WaitFor(condition, waitMs);
    }
    bool ConnectLooks(bool linked) const {
        return WindowText(Control(IDC_CONNECT)) == LanguageString(linked ? 148 : 157) && Enabled(IDC_CONNECT);
    }

    HWND Reminder(DWORD waitMs = kStateWaitMs) const {
        HWND found = nullptr;
        WaitFor([&] { return (found = FindProcessWindow(telora_.id(), kReminderTitle)) != nullptr; }, waitMs);
        return found;
    }
    std::wstring ReminderMessage(HWND reminder) const {
        return WindowText(::GetDlgItem(reminder, IDC_REMINDER_MESSAGE));
    }
    void CloseReminder(HWND reminder) const {
        ::PostMessageW(::GetDlgItem(reminder, IDC_REMINDER_CLOSE), BM_CLICK, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(reminder); }, kStateWaitMs)) << "the reminder stayed";
    }

    // Greets while the search listens, then presses connect: the answer
    // held back by the search comes now.
    std::vector<HostMessage> GreetAndConfirm() {
        EXPECT_TRUE(WaitUntil([&] { return Enabled(IDC_CONNECT); })) << "connect never enabled";
        handset_.SendGreeting();
        ::Sleep(1600);
        handset_.SendGreeting();
        ::Sleep(300);
        Click(IDC_CONNECT);
        return Nexts(kAnswerWaitMs);
    }
    std::vector<HostMessage> Nexts(DWORD waitMs) {
        std::vector<HostMessage> nexts;
        const ULONGLONG deadline = ::GetTickCount64() + waitMs;
        while (nexts.size() < 5 && ::GetTickCount64() < deadline) {
            if (auto message = handset_.Next(500)) {
                if (message->kind == HostMessageKind::Next) nexts.push_back(*message);
            }
        }
        return nexts;
    }
    // The command reader answers the window query.
    bool ReaderAnswers() {
        handset_.SendCommand(L"CURRENTWINDOW:");
        return handset_.WaitFor(L"CURRENTWINDOW:FALSE", kAnswerWaitMs).has_value();
    }

    ComPair cable_{};
    ScratchFolder program_{L"scenario"};
    BluetoothRegistryBed registry_;
    ChildProcess telora_;
    HWND dialog_ = nullptr;
    HandsetPort handset_;
};

TEST_F(ConnectionScenario, AllReadyTheSearchFindsTheHandsetAndConnectConfirmsIt) {
    WriteStack({});
    StartTelora();
    EXPECT_EQ(WindowText(Control(IDC_PORT_LIST)), L"COM" + std::to_wstring(hostPort()));
    const auto nexts = GreetAndConfirm();
    ASSERT_EQ(nexts.size(), 5u) << "the held-back answer did not come";
    EXPECT_TRUE(ReaderAnswers());
    EXPECT_TRUE(WaitUntil([&] { return ConnectLooks(true); }));
    EXPECT_FALSE(Enabled(IDC_PORT_LIST));
    EXPECT_TRUE(WaitUntil([&] {
        return FileText(program_.PathOf(L"host.xml")).find("ReadPort=\"" + std::to_string(hostPort()) + "\"") !=
               std::string::npos;
    })) << FileText(program_.PathOf(L"host.xml"));

    // Connect while connected: the link goes, the button looks as before.
    Click(IDC_CONNECT);
    EXPECT_TRUE(WaitUntil([&] { return WindowText(Control(IDC_CONNECT)) == LanguageString(157); }));
    handset_.SendCommand(L"CURRENTWINDOW:");
    EXPECT_FALSE(handset_.WaitFor(L"CURRENTWINDOW:FALSE", 2000).has_value()) << "the reader still runs";
    // The checks start again and find the handset again.
    EXPECT_EQ(GreetAndConfirm().size(), 5u);
    EXPECT_TRUE(ReaderAnswers());
}

TEST_F(ConnectionScenario, ARadioThatDoesNotAcceptConnectionsIsRemindedAndTheSearchGoesOnOnceItDoes) {
    WriteStack({true, true, 2});
    StartTelora();
    const HWND reminder = Reminder();
    ASSERT_NE(reminder, nullptr) << "no reminder";
    EXPECT_EQ(ReminderMessage(reminder), LanguageString(181));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(reminder, IDC_REMINDER_SEARCH)));
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindowEnabled(dialog_); })) << "the main dialog stays usable";
    EXPECT_FALSE(Enabled(IDC_CONNECT));
    EXPECT_TRUE(SaveWindowShot(reminder, L"reminder-2"));

    ASSERT_TRUE(registry_.SetRadio(L"RADIO", 3));
    CloseReminder(reminder);
    EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(dialog_) != FALSE; }));
    EXPECT_EQ(GreetAndConfirm().size(), 5u);
}

TEST_F(ConnectionScenario, WithoutABluetoothSerialPortReminderOneShowsAndTheExitClosesIt) {
    WriteStack({true, false, 3});
    StartTelora();
    const HWND reminder = Reminder();
    ASSERT_NE(reminder, nullptr);
    EXPECT_EQ(ReminderMessage(reminder), LanguageString(180));
    EXPECT_TRUE(SaveWindowShot(reminder, L"reminder-1"));
    // The exit with a reminder up: everything ends.
    ::PostMessageW(dialog_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(telora_.WaitForExit(kExitLimitMs)) << "Telora.exe did not end";
}

TEST_F(ConnectionScenario, ConnectWithoutAHandsetWithinFiveSecondsRemindsAndChecksAgain) {
    WriteStack({});
    StartTelora();
    ASSERT_TRUE(WaitUntil([&] { return Enabled(IDC_CONNECT); }));
    Click(IDC_CONNECT);
    const HWND reminder = Reminder();
    ASSERT_NE(reminder, nullptr);
    EXPECT_EQ(ReminderMessage(reminder), LanguageString(147));
    EXPECT_TRUE(SaveWindowShot(reminder, L"reminder-3"));
    CloseReminder(reminder);
    EXPECT_EQ(GreetAndConfirm().size(), 5u) << "the checks did not start again";
}

TEST_F(ConnectionScenario, TheStackGoingAwayEndsTheLinkAndItsReturnStartsTheChecksAgain) {
    WriteStack({});
    StartTelora();
    ASSERT_EQ(GreetAndConfirm().size(), 5u);
    ASSERT_TRUE(ReaderAnswers());

    ASSERT_TRUE(ChangeRegistryFromAnotherProcess(
        L"delete HKLM\\SYSTEM\\CurrentControlSet\\Services\\BthEnum\\Enum /v Count /f"));
    const HWND reminder = Reminder();
    ASSERT_NE(reminder, nullptr);
    EXPECT_EQ(ReminderMessage(reminder), LanguageString(147));
    EXPECT_TRUE(SaveWindowShot(reminder, L"reminder-4"));
    EXPECT_TRUE(WaitUntil([&] { return WindowText(Control(IDC_CONNECT)) == LanguageString(157); }));
    CloseReminder(reminder);
    handset_.SendCommand(L"CURRENTWINDOW:");
    EXPECT_FALSE(handset_.WaitFor(L"CURRENTWINDOW:FALSE", 2000).has_value()) << "the reader outlived the stack";

    ASSERT_TRUE(registry_.SetStackCount(1));
    EXPECT_EQ(GreetAndConfirm().size(), 5u) << "the checks did not start again";
    EXPECT_TRUE(ReaderAnswers());
}

TEST_F(ConnectionScenario, WithoutTheStackTheChosenPortLinksAndAWrongOneRemindsOfTheSearch) {
    WriteSerialPorts();
    StartTelora();
    const HWND list = Control(IDC_PORT_LIST);
    ASSERT_EQ(::SendMessageW(list, CB_GETCOUNT, 0, 0), hostPort()) << "COM1 up to the highest port";

    // A port whose peer is silent.
    ::SendMessageW(list, CB_SETCURSEL, 2, 0);
    ASSERT_TRUE(Enabled(IDC_CONNECT));
    Click(IDC_CONNECT);
    const HWND reminder = Reminder();
    ASSERT_NE(reminder, nullptr);
    EXPECT_EQ(ReminderMessage(reminder), LanguageString(160));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(reminder, IDC_REMINDER_SEARCH)));
    EXPECT_TRUE(SaveWindowShot(reminder, L"reminder-0"));
    // Escape is the close path: nothing was found, nothing counts as linked.
    ::PostMessageW(reminder, WM_KEYDOWN, VK_ESCAPE, 1);
    ::PostMessageW(reminder, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(reminder); }, kStateWaitMs));
    EXPECT_TRUE(WaitUntil([&] { return ConnectLooks(false) && Enabled(IDC_PORT_LIST); }));

    // The handset's port: the probe answers the greeting, the reader follows.
    ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(hostPort() - 1), 0);
    Click(IDC_CONNECT);
    ASSERT_GT(handset_.Handshake(kAnswerWaitMs, 400), 0) << "no answer on the chosen port";
    EXPECT_TRUE(WaitUntil([&] { return ConnectLooks(true); }));
    EXPECT_TRUE(ReaderAnswers());
}

// A handset may send its first command the moment it has its answer; the
// link's start must not drop it as stale input.
class FirstCommand : public ConnectionScenario {
public:
    // Greets until the first "NEXT", then asks at once.
    bool AskedAtOnceIsAnswered() {
        const auto isNext = [](const HostMessage& m) { return m.kind == HostMessageKind::Next; };
        const ULONGLONG deadline = ::GetTickCount64() + kAnswerWaitMs;
        bool answered = false;
        while (!answered && ::GetTickCount64() < deadline) {
            handset_.SendGreeting();
            answered = handset_.WaitFor(isNext, 400).has_value();
        }
        if (!answered) return false;
        handset_.SendCommand(L"CURRENTWINDOW:");
        return handset_.WaitFor(L"CURRENTWINDOW:FALSE", kAnswerWaitMs).has_value();
    }
};

TEST_F(FirstCommand, AfterTheConfirmedAnswerOfTheSearchWithTheStack) {
    WriteStack({});
    StartTelora();
    ASSERT_TRUE(WaitUntil([&] { return Enabled(IDC_CONNECT); }));
    // As in GreetAndConfirm: the search has its winner before the click.
    handset_.SendGreeting();
    ::Sleep(1600);
    handset_.SendGreeting();
    ::Sleep(300);
    Click(IDC_CONNECT);
    EXPECT_TRUE(AskedAtOnceIsAnswered());
}

TEST_F(FirstCommand, AfterTheAnswerOfTheChosenPortWithoutTheStack) {
    WriteSerialPorts();
    StartTelora();
    ::SendMessageW(Control(IDC_PORT_LIST), CB_SETCURSEL, static_cast<WPARAM>(hostPort() - 1), 0);
    Click(IDC_CONNECT);
    EXPECT_TRUE(AskedAtOnceIsAnswered());
}

// The program ended from one state: gone within 10 s, no thread left.
class ExitFromEveryState : public ConnectionScenario {
public:
    void Searching() {
        WriteStack({});
        StartTelora();
        ASSERT_TRUE(WaitUntil([&] { return Enabled(IDC_CONNECT); }));
    }
    void Linked() {
        Searching();
        ASSERT_EQ(GreetAndConfirm().size(), 5u);
    }
    void ReminderOpen() {
        WriteStack({true, true, 2});
        StartTelora();
        ASSERT_NE(Reminder(), nullptr);
    }
    void Listing() {
        Linked();
        // Telora shares the documents folder: the listing walks it, and
        // keeps the handset's link alive meanwhile.
        handset_.SendCommand(L"TYPE:.PPT;");
        ASSERT_TRUE(handset_.Next(kAnswerWaitMs).has_value()) << "the listing sent nothing";
    }
    void ShowFollowed() {
        Linked();
        handset_.SendCommand(L"LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ");
        handset_.SendCommand(L"PP11FRAMECLASS:<PPT>");
        ::Sleep(1000);
    }
    void ExpectEnds() {
        ::PostMessageW(dialog_, WM_CLOSE, 0, 0);
        DWORD exitCode = 99;
        EXPECT_TRUE(telora_.WaitForExit(kExitLimitMs, &exitCode)) << "Telora.exe did not end within 10 s";
        EXPECT_EQ(exitCode, 0u);
    }
    ScratchFolder share_{L"share"};
};

TEST_F(ExitFromEveryState, Searching) {
    Searching();
    ExpectEnds();
}
TEST_F(ExitFromEveryState, Linked) {
    Linked();
    ExpectEnds();
}
TEST_F(ExitFromEveryState, ReminderOpen) {
    ReminderOpen();
    ExpectEnds();
}
TEST_F(ExitFromEveryState, ListingRunning) {
    Listing();
    ExpectEnds();
}
TEST_F(ExitFromEveryState, ShowFollowed) {
    ShowFollowed();
    ExpectEnds();
}

// Each cycle costs about 5 s (a link reset pauses 2 s after closing the port,
// as a Bluetooth stack needs), so the suite runs 12 of them: a leak of one
// handle per cycle already passes the allowance of 5, and one thread per
// cycle shows after the first.
// TELORA_CYCLES=100 runs the full hundred.
int CycleCount() {
    char text[16] = {};
    const DWORD length = ::GetEnvironmentVariableA("TELORA_CYCLES", text, sizeof text);
    const int wanted = length > 0 && length < sizeof text ? std::atoi(text) : 0;
    return wanted > 0 ? wanted : 12;
}

TEST_F(ConnectionScenario, ConnectAndDisconnectCyclesLeaveHandlesAndThreadsAsTheyWere) {
    WriteSerialPorts();
    StartTelora();
    ::SendMessageW(Control(IDC_PORT_LIST), CB_SETCURSEL, static_cast<WPARAM>(hostPort() - 1), 0);
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, telora_.id()));
    ASSERT_TRUE(process);
    // Greets until the probe of the chosen port answers.
    const auto link = [&] {
        const ULONGLONG deadline = ::GetTickCount64() + kAnswerWaitMs;
        while (::GetTickCount64() < deadline) {
            handset_.SendGreeting();
            if (handset_.WaitFor([](const HostMessage& m) { return m.kind == HostMessageKind::Next; }, 300)) return true;
        }
        return false;
    };
    const auto cycle = [&](int round) {
        Click(IDC_CONNECT);
        ASSERT_TRUE(link()) << "round " << round;
        ASSERT_TRUE(WaitUntil([&] { return ConnectLooks(true); })) << "round " << round;
        Click(IDC_CONNECT);
        ASSERT_TRUE(WaitUntil([&] { return ConnectLooks(false); })) << "round " << round;
        handset_.CollectFor(20);
    };
    // One round first: what a first link creates once (the reader's buffers,
    // the settings file's XML object) is not a leak.
    cycle(0);
    DWORD handlesBefore = 0;
    ASSERT_TRUE(::GetProcessHandleCount(process.get(), &handlesBefore));
    const int threadsBefore = ThreadsOf(telora_.id());
    const int rounds = CycleCount();
    for (int round = 1; round <= rounds; ++round) {
        cycle(round);
        if (HasFatalFailure()) return;
    }
    DWORD handlesAfter = 0;
    ASSERT_TRUE(::GetProcessHandleCount(process.get(), &handlesAfter));
    EXPECT_LE(handlesAfter, handlesBefore + 5) << "handles: " << handlesBefore << " -> " << handlesAfter;
    EXPECT_LE(ThreadsOf(telora_.id()), threadsBefore) << "threads grew";
}

}  // namespace
}  // namespace telora::tests
