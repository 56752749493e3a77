// Telora.exe as a user starts it (no --port), driven from outside as a user
// and a handset would: the test writes the Bluetooth stack's registry state,
// plays the handset on a cable, presses the dialog's buttons, reads the
// controls and host.xml across processes, and photographs the reminders.
// Each ctest entry runs one group of these in a Wine prefix of its own.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Handles.h"
#include "res/DialogIds.h"
#include "res/StringIds.h"
#include "tests/support/Desktop.h"
#include "tests/support/PhoneClient.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SearchBed.h"
#include "tests/support/TestBed.h"
#include "tools/handset/HandsetPort.h"
#include "tools/pptstub/StandInSession.h"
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
// A probe reads until its port has been quiet for five read time-outs, about
// 1.5 s: a handset greets again only after that, or its greetings run into
// one long read.
constexpr DWORD kGreetingRepeatMs = 2000;
// Greets often enough that a probe listening for one read cycle hears one
// whenever it opened its port.
constexpr DWORD kEagerGreetingRepeatMs = 400;
// After a search the program closes the ports it opened one by one, with a
// pause for the Bluetooth stack after each; a reminder's close path waits
// for that, so its window may stand this long per port.
constexpr DWORD kClosePausePerPortMs = 2000;
// What arrives within one read cycle of a probe and a margin: a handset
// that gets nothing in this time is not being listened to.
constexpr DWORD kProbeCycleMs = 3000;

bool IsNext(const HostMessage& message) { return message.kind == HostMessageKind::Next; }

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

// The window's area of the screen, as 32-bit pixels.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<DWORD> pixels;

    bool OneColour() const {
        return std::all_of(pixels.begin(), pixels.end(), [&](DWORD pixel) { return pixel == pixels.front(); });
    }
};

Picture TakePicture(HWND window) {
    Picture picture;
    RECT area{};
    if (!::GetWindowRect(window, &area)) return picture;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return picture;
    WindowDc screen(nullptr);
    UniqueMemoryDc memory(::CreateCompatibleDC(screen.get()));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    UniqueBitmap bitmap(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !bitmap || !bits) return picture;
    {
        SelectedObject selected(memory.get(), bitmap.get());
        ::BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY);
    }
    const auto* first = static_cast<const DWORD*>(bits);
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(first, first + static_cast<size_t>(width) * static_cast<size_t>(height));
    return picture;
}

bool SavePicture(const Picture& picture, const std::wstring& name) {
    const std::wstring folder = ProgramFolder() + L"\\..\\screenshots";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    UniqueHandle file(::CreateFileW((folder + L"\\" + name + L".bmp").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr));
    if (!file) return false;
    BITMAPINFOHEADER info{sizeof(BITMAPINFOHEADER), picture.width, -picture.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    const DWORD imageBytes = static_cast<DWORD>(picture.pixels.size() * 4);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + imageBytes;
    DWORD written = 0;
    ::WriteFile(file.get(), &header, sizeof header, &written, nullptr);
    ::WriteFile(file.get(), &info, sizeof info, &written, nullptr);
    ::WriteFile(file.get(), picture.pixels.data(), imageBytes, &written, nullptr);
    return written == imageBytes;
}

// A screenshot of the reminder as a BMP in the build's screenshots folder,
// once it is in front and has painted; false when that did not happen.
bool SaveReminderShot(HWND reminder, const std::wstring& name) {
    Picture picture;
    const bool painted = WaitFor(
        [&] {
            picture = TakePicture(reminder);
            return ::GetForegroundWindow() == reminder && !picture.pixels.empty() && !picture.OneColour();
        },
        kStateWaitMs);
    return SavePicture(picture, name) && painted;
}

// The documents folder of the prefix's user, which a plain start shares,
// pointed elsewhere for as long as the object lives.
class DocumentsFolder {
public:
    explicit DocumentsFolder(const std::wstring& folder) {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                              nullptr) == ERROR_SUCCESS) {
            key_.reset(key);
        }
        wchar_t before[MAX_PATH] = {};
        DWORD bytes = sizeof before;
        had_ = ::RegQueryValueExW(key_.get(), kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(before), &bytes) ==
               ERROR_SUCCESS;
        before_ = before;
        set_ = Write(folder);
    }
    ~DocumentsFolder() {
        if (had_) {
            Write(before_);
        } else {
            ::RegDeleteValueW(key_.get(), kValue);
        }
    }
    DocumentsFolder(const DocumentsFolder&) = delete;
    DocumentsFolder& operator=(const DocumentsFolder&) = delete;

    bool set() const { return set_; }

private:
    static constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr wchar_t kValue[] = L"Personal";

    bool Write(const std::wstring& folder) {
        return key_ && ::RegSetValueExW(key_.get(), kValue, 0, REG_EXPAND_SZ,
                                        reinterpret_cast<const BYTE*>(folder.c_str()),
                                        static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    UniqueRegKey key_;
    bool had_ = false;
    bool set_ = false;
    std::wstring before_;
};

// A device on a search cable that sends a filler unit every fifth of a
// second, so the probe of its port keeps reading and the search runs until
// it is stopped; once told to greet, it greets at the same pace instead.
class ChattyHandset {
public:
    explicit ChattyHandset(int portNumber) {
        opened_ = port_.Open(portNumber);
        if (opened_) talker_ = std::thread([this] { Talk(); });
    }
    ~ChattyHandset() {
        ::SetEvent(stop_.get());
        if (talker_.joinable()) talker_.join();
    }
    ChattyHandset(const ChattyHandset&) = delete;
    ChattyHandset& operator=(const ChattyHandset&) = delete;

    bool opened() const { return opened_; }
    void StartGreeting() { greeting_.store(true); }
    // Receiving stays on the test's thread.
    HandsetPort& port() { return port_; }

private:
    static constexpr DWORD kPaceMs = 200;

    void Talk() {
        while (::WaitForSingleObject(stop_.get(), kPaceMs) == WAIT_TIMEOUT) {
            if (greeting_.load()) {
                port_.SendGreeting();
            } else {
                port_.SendBytes(std::string("x\0", 2));
            }
        }
    }

    HandsetPort port_;
    bool opened_ = false;
    std::atomic<bool> greeting_{false};
    UniqueHandle stop_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread talker_;
};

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
        for (const wchar_t* file : {L"Telora.exe", L"Telora_0409.dll", L"TeloraDll.dll"}) {
            ASSERT_TRUE(::CopyFileW((bin + L"\\" + file).c_str(), program_.PathOf(file).c_str(), FALSE)) << file;
        }
        // The settings file as the installer leaves it; the build's copy
        // beside the test is rewritten by every "--port" run.
        ASSERT_TRUE(::CopyFileW(TELORA_DEFAULT_SETTINGS, program_.PathOf(L"host.xml").c_str(), FALSE));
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
    // Without the stack the port list runs from COM1 to the highest port the
    // device map names.
    void WriteSerialPorts(int highest) {
        ASSERT_TRUE(registry_.AddDeviceMapValue(L"\\Device\\TestSerial", L"COM" + std::to_wstring(highest)));
    }
    void WriteSerialPorts() { WriteSerialPorts(hostPort()); }

    void StartTelora(const std::wstring& arguments = {}) {
        ASSERT_TRUE(telora_.Start(L"\"" + program_.PathOf(L"Telora.exe") + L"\"" +
                                  (arguments.empty() ? L"" : L" " + arguments)));
        WaitFor([&] { return (dialog_ = FindProcessWindow(telora_.id(), L"Telora")) != nullptr; }, kWindowWaitMs);
        ASSERT_NE(dialog_, nullptr) << "no main dialog";
        ASSERT_TRUE(handset_.Open(cable_.a)) << "COM" << cable_.a;
    }

    HWND Control(int id) const { return ::GetDlgItem(dialog_, id); }
    bool Enabled(int id) const { return ::IsWindowEnabled(Control(id)) != FALSE; }
    void Click(int id) const { ::PostMessageW(Control(id), BM_CLICK, 0, 0); }
    // Without the stack the list holds COM1 up to the highest port, so COM n
    // is its entry n - 1.
    void ChoosePort(int number) const {
        ::SendMessageW(Control(IDC_PORT_LIST), CB_SETCURSEL, static_cast<WPARAM>(number - 1), 0);
    }

    bool WaitUntil(const std::function<bool()>& condition, DWORD waitMs = kStateWaitMs) const {
        return WaitFor(condition, waitMs);
    }
    bool ConnectLooks(bool linked) const {
        return WindowText(Control(IDC_CONNECT)) == LanguageString(linked ? IDS_DISCONNECT : IDS_CONNECT) &&
               Enabled(IDC_CONNECT);
    }
    // The search with the stack runs (or has its find): connect is offered
    // while the search holds the port list, which it gives back only when
    // it ends without a find.
    bool SearchRuns() const {
        return Enabled(IDC_CONNECT) && !Enabled(IDC_PORT_LIST) && ::IsWindowEnabled(dialog_) != FALSE;
    }
    // Nothing linked, nothing running: the user may choose a port and connect.
    bool Idle() const {
        return ConnectLooks(false) && Enabled(IDC_PORT_LIST) && ::IsWindowEnabled(dialog_) != FALSE;
    }

    HWND Reminder(DWORD waitMs = kStateWaitMs) const {
        HWND found = nullptr;
        WaitFor([&] { return (found = FindProcessWindow(telora_.id(), kReminderTitle)) != nullptr; }, waitMs);
        return found;
    }
    static std::wstring ReminderText(HWND reminder, int id) { return WindowText(::GetDlgItem(reminder, id)); }
    static std::wstring ReminderMessage(HWND reminder) { return ReminderText(reminder, IDC_REMINDER_MESSAGE); }
    static bool Gone(HWND window, DWORD waitMs) {
        return WaitFor([&] { return !::IsWindow(window); }, waitMs);
    }
    void CloseReminder(HWND reminder, DWORD waitMs = kStateWaitMs) const {
        ::PostMessageW(::GetDlgItem(reminder, IDC_REMINDER_CLOSE), BM_CLICK, 0, 0);
        EXPECT_TRUE(Gone(reminder, waitMs)) << "the reminder stayed";
    }

    // What the dialog shows, for a failure's message.
    std::string DialogState() const {
        std::wstring state = L"connect \"" + WindowText(Control(IDC_CONNECT)) + L"\"" +
                             (Enabled(IDC_CONNECT) ? L" enabled" : L" disabled") + L", port list " +
                             (Enabled(IDC_PORT_LIST) ? L"enabled" : L"disabled");
        if (const HWND reminder = FindProcessWindow(telora_.id(), kReminderTitle)) {
            state += L", reminder \"" + ReminderMessage(reminder) + L"\"";
        }
        return std::string(state.begin(), state.end());
    }

    // Presses connect while the search listens and greets until the answer
    // the search holds back for that press comes: the press gives a search
    // without a find yet its grace time, and the search's verdict reaches
    // the handset as the five "NEXT". A second greeting covers one that came
    // before the search had opened its port.
    std::vector<HostMessage> PressConnectAndGreet(const std::vector<std::wstring>& capabilities = {}) {
        EXPECT_TRUE(WaitUntil([&] { return SearchRuns(); })) << "no search runs; " << DialogState();
        return ConnectAndGreet(capabilities);
    }
    // The same press, whatever the port list shows.
    std::vector<HostMessage> ConnectAndGreet(const std::vector<std::wstring>& capabilities = {}) {
        // Whatever an earlier round left is not this round's answer.
        handset_.CollectFor(0);
        Click(IDC_CONNECT);
        std::vector<HostMessage> nexts;
        const ULONGLONG deadline = ::GetTickCount64() + kAnswerWaitMs;
        while (nexts.empty() && ::GetTickCount64() < deadline) {
            handset_.SendGreeting(capabilities);
            if (auto first = handset_.WaitFor(IsNext, kGreetingRepeatMs)) nexts.push_back(*first);
        }
        while (!nexts.empty() && nexts.size() < 5) {
            const ULONGLONG now = ::GetTickCount64();
            auto more = now < deadline ? handset_.WaitFor(IsNext, static_cast<DWORD>(deadline - now)) : std::nullopt;
            if (!more) break;
            nexts.push_back(*more);
        }
        EXPECT_EQ(nexts.size(), 5u) << DialogState();
        return nexts;
    }
    // The command reader answers the window query. It takes one message per
    // read, and a query that shares a read with what the handset sent just
    // before counts as that: the query is asked again until it is answered.
    // Once it is, everything sent before has been read.
    bool ReaderAnswers(HandsetPort& handset) {
        const ULONGLONG deadline = ::GetTickCount64() + kAnswerWaitMs;
        while (::GetTickCount64() < deadline) {
            handset.SendCommand(L"CURRENTWINDOW:");
            if (handset.WaitFor(L"CURRENTWINDOW:FALSE", kGreetingRepeatMs)) return true;
        }
        return false;
    }
    bool ReaderAnswers() { return ReaderAnswers(handset_); }
    // Greets, as a handset does, until the first "NEXT"; then asks at once.
    bool AskedAtOnceIsAnswered(DWORD greetingRepeatMs) {
        const ULONGLONG deadline = ::GetTickCount64() + kAnswerWaitMs;
        bool answered = false;
        while (!answered && ::GetTickCount64() < deadline) {
            handset_.SendGreeting();
            answered = handset_.WaitFor(IsNext, greetingRepeatMs).has_value();
        }
        if (!answered) return false;
        handset_.SendCommand(L"CURRENTWINDOW:");
        return handset_.WaitFor(L"CURRENTWINDOW:FALSE", kAnswerWaitMs).has_value();
    }

    // Without the stack: connect on a port whose peer is silent brings the
    // reminder that offers the search of all ports.
    HWND ConnectOnASilentPort(int silentPort) {
        ChoosePort(silentPort);
        EXPECT_TRUE(Enabled(IDC_CONNECT));
        Click(IDC_CONNECT);
        const HWND reminder = Reminder();
        EXPECT_NE(reminder, nullptr) << "no reminder";
        if (!reminder) return nullptr;
        EXPECT_EQ(ReminderMessage(reminder), LanguageString(IDS_PORT_GAVE_NO_LINK));
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(reminder, IDC_REMINDER_SEARCH)));
        return reminder;
    }
    // Presses the reminder's search; true once the reminder says it searches.
    bool StartTheSearch(HWND reminder) const {
        ::PostMessageW(::GetDlgItem(reminder, IDC_REMINDER_SEARCH), BM_CLICK, 0, 0);
        return WaitUntil([&] {
            return ReminderText(reminder, IDC_REMINDER_HEADING) == LanguageString(IDS_REMINDER_SEARCHING) &&
                   ReminderMessage(reminder) == LanguageString(IDS_SEARCHING) &&
                   ReminderText(reminder, IDC_REMINDER_CLOSE) == LanguageString(IDS_STOP_SEARCH);
        });
    }
    // The search has given up and says so; the window stands.
    bool SearchFailed(HWND reminder) const {
        return WaitUntil([&] {
            return ReminderText(reminder, IDC_REMINDER_HEADING) == LanguageString(IDS_REMINDER_HEADING) &&
                   ReminderMessage(reminder) == LanguageString(IDS_SEARCH_FAILED);
        });
    }
    // How long a reminder that searched COM1 up to highestPort may take to
    // close the ports it opened.
    static DWORD PacedCloseMs(int highestPort) {
        return static_cast<DWORD>(highestPort) * kClosePausePerPortMs + kStateWaitMs;
    }

    ComPair cable_{};
    ScratchFolder program_{L"scenario"};
    BluetoothRegistryBed registry_;
    ChildProcess telora_;
    HWND dialog_ = nullptr;
    HandsetPort handset_;
};

// The search cable whose host end is COM hostPort; the first ten lie below
// every other cable of the bed.
ComPair SearchCable(int hostPort) {
    for (const ComPair& pair : SearchComPairs()) {
        if (pair.a == hostPort) return pair;
    }
    ADD_FAILURE() << "the bed has no search cable on COM" << hostPort;
    return {0, 0};
}

// The highest host end of every cable of the bed.
int HighestPortOfTheBed() {
    int highest = 0;
    for (const ComPair& pair : SearchComPairs()) highest = std::max(highest, pair.a);
    for (const ComPair& pair : ComPairs()) highest = std::max({highest, pair.a, pair.b});
    return highest;
}

// With the Microsoft Bluetooth stack: its registry state decides what the
// checks do, and the search's find waits for the user's connect.
using WithTheStack = ConnectionScenario;

TEST_F(WithTheStack, AllReadyTheSearchFindsTheHandsetAndConnectConfirmsIt) {
    WriteStack({});
    StartTelora();
    EXPECT_EQ(WindowText(Control(IDC_PORT_LIST)), L"COM" + std::to_wstring(hostPort()));
    const auto nexts = PressConnectAndGreet();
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
    EXPECT_TRUE(WaitUntil([&] { return WindowText(Control(IDC_CONNECT)) == LanguageString(IDS_CONNECT); }));
    handset_.SendCommand(L"CURRENTWINDOW:");
    EXPECT_FALSE(handset_.WaitFor(L"CURRENTWINDOW:FALSE", 2000).has_value()) << "the reader still runs";
    // The checks start again and find the handset again.
    EXPECT_EQ(PressConnectAndGreet().size(), 5u);
    EXPECT_TRUE(ReaderAnswers());
}

TEST_F(WithTheStack, ARadioThatDoesNotAcceptConnectionsIsRemindedAndTheSearchGoesOnOnceItDoes) {
    WriteStack({true, true, 2});
    StartTelora();
    const HWND reminder = Reminder();
    ASSERT_NE(reminder, nullptr) << "no reminder";
    EXPECT_EQ(ReminderMessage(reminder), LanguageString(IDS_RADIO_NOT_CONNECTABLE));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(reminder, IDC_REMINDER_SEARCH)));
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindowEnabled(dialog_); })) << "the main dialog stays usable";
    EXPECT_FALSE(Enabled(IDC_CONNECT));
    EXPECT_TRUE(SaveReminderShot(reminder, L"reminder-2"));

    ASSERT_TRUE(registry_.SetRadio(L"RADIO", 3));
    CloseReminder(reminder);
    EXPECT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(dialog_) != FALSE; }));
    EXPECT_EQ(PressConnectAndGreet().size(), 5u);
}

TEST_F(WithTheStack, WithoutABluetoothSerialPortReminderOneShowsAndTheExitClosesIt) {
    WriteStack({true, false, 3});
    StartTelora();
    const HWND reminder = Reminder();
    ASSERT_NE(reminder, nullptr);
    EXPECT_EQ(ReminderMessage(reminder), LanguageString(IDS_NO_BLUETOOTH_PORT));
    EXPECT_TRUE(SaveReminderShot(reminder, L"reminder-1"));
    // The exit with a reminder up: everything ends.
    ::PostMessageW(dialog_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(telora_.WaitForExit(kExitLimitMs)) << "Telora.exe did not end";
}

TEST_F(WithTheStack, ConnectWithoutAHandsetWithinFiveSecondsRemindsAndChecksAgain) {
    WriteStack({});
    StartTelora();
    // The press meets the search the checks started: a press before it would
    // meet checks still under way, which go on behind the reminder and take
    // the port list for their search.
    ASSERT_TRUE(WaitUntil([&] { return Enabled(IDC_CONNECT) && !Enabled(IDC_PORT_LIST); })) << DialogState();
    Click(IDC_CONNECT);
    const HWND reminder = Reminder();
    ASSERT_NE(reminder, nullptr);
    EXPECT_EQ(ReminderMessage(reminder), LanguageString(IDS_SEARCH_FAILED));
    EXPECT_TRUE(SaveReminderShot(reminder, L"reminder-3"));
    // The press is still being handled until the reminder goes and the
    // checks start again; a press before that counts for nothing. The link
    // reset that runs meanwhile gives the port list back, and the new
    // search takes it.
    EXPECT_TRUE(WaitUntil([&] { return Enabled(IDC_PORT_LIST); })) << DialogState();
    CloseReminder(reminder);
    EXPECT_EQ(PressConnectAndGreet().size(), 5u) << "the checks did not start again";
}

TEST_F(WithTheStack, TheStackGoingAwayEndsTheLinkAndItsReturnStartsTheChecksAgain) {
    WriteStack({});
    StartTelora();
    ASSERT_EQ(PressConnectAndGreet().size(), 5u);
    ASSERT_TRUE(ReaderAnswers());

    ASSERT_TRUE(ChangeRegistryFromAnotherProcess(
        L"delete HKLM\\SYSTEM\\CurrentControlSet\\Services\\BthEnum\\Enum /v Count /f"));
    const HWND reminder = Reminder();
    ASSERT_NE(reminder, nullptr);
    EXPECT_EQ(ReminderMessage(reminder), LanguageString(IDS_SEARCH_FAILED));
    EXPECT_TRUE(SaveReminderShot(reminder, L"reminder-4"));
    EXPECT_TRUE(WaitUntil([&] { return WindowText(Control(IDC_CONNECT)) == LanguageString(IDS_CONNECT); }));
    CloseReminder(reminder);
    handset_.SendCommand(L"CURRENTWINDOW:");
    EXPECT_FALSE(handset_.WaitFor(L"CURRENTWINDOW:FALSE", 2000).has_value()) << "the reader outlived the stack";

    ASSERT_TRUE(registry_.SetStackCount(1));
    EXPECT_EQ(PressConnectAndGreet().size(), 5u) << "the checks did not start again";
    EXPECT_TRUE(ReaderAnswers());
}

// What MessageBoxSaying looks for, and what it found.
struct BoxSearch {
    DWORD processId;
    const std::wstring* text;
    HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM context) {
    auto& wanted = *reinterpret_cast<BoxSearch*>(context);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t className[16] = {};
    ::GetClassNameW(window, className, 16);
    if (owner != wanted.processId || std::wstring(className) != L"#32770") return TRUE;
    // The box's text is its static control 0xFFFF.
    if (WindowText(::GetDlgItem(window, 0xFFFF)) != *wanted.text) return TRUE;
    wanted.found = window;
    return FALSE;
}

// A message box of the process that says the text; null when none comes
// within the wait.
HWND MessageBoxSaying(DWORD processId, const std::wstring& text, DWORD waitMs) {
    BoxSearch search{processId, &text, nullptr};
    WaitFor(
        [&] {
            ::EnumWindows(&MatchBox, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        waitMs);
    return search.found;
}

// One handset at a time, from the serial side: while a phone holds the link
// the automatic search leaves the handset's port alone and Connect says why
// it does nothing; once the page goes, the search runs, finds the handset,
// and the phone that comes back hears that another handset holds the link.
TEST_F(WithTheStack, APhoneHoldingTheLinkKeepsTheSearchWaitingUntilThePageGoes) {
    constexpr int kPhonePort = 18900;
    WriteStack({true, true, 2});
    const std::string key = tests::kTestViewKey;
    StartTelora(L"--phone-port " + std::to_wstring(kPhonePort) + L" --phone-view-key " + std::wstring(key.begin(), key.end()));
    const HWND reminder = Reminder();
    ASSERT_NE(reminder, nullptr) << "no reminder";

    PhoneClient phone(kPhonePort);
    ASSERT_TRUE(phone.PairByCode());
    ASSERT_TRUE(phone.OpenEvents());
    ASSERT_TRUE(phone.WaitForEvent("\"linked\":true", kStateWaitMs)) << "the phone did not get the link";
    // The state line names the phone by its address (and its browser, as far as there is room).
    std::wstring named = LanguageString(IDS_PHONE_LINKED_NAMED);
    named = named.substr(0, named.find(L"%1")) + L"127.0.0.1";
    EXPECT_TRUE(WaitUntil([&] { return WindowText(Control(IDC_HANDSET_STATE)).rfind(named, 0) == 0; }));

    // Everything is ready for the search now, but the phone holds the link:
    // a greeting handset is not listened to, the port list stays the user's.
    ASSERT_TRUE(registry_.SetRadio(L"RADIO", 3));
    CloseReminder(reminder);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(IDC_CONNECT) && ::IsWindowEnabled(dialog_) != FALSE; }))
        << DialogState();
    const ULONGLONG quietUntil = ::GetTickCount64() + kProbeCycleMs;
    bool searched = false;
    while (!searched && ::GetTickCount64() < quietUntil) {
        handset_.SendGreeting();
        searched = handset_.WaitFor(IsNext, 400).has_value() || !Enabled(IDC_PORT_LIST);
    }
    EXPECT_FALSE(searched) << "the search ran while the phone held the link; " << DialogState();
    Click(IDC_CONNECT);
    const HWND box = MessageBoxSaying(telora_.id(), LanguageString(IDS_PHONE_HOLDS_LINK), kStateWaitMs);
    ASSERT_NE(box, nullptr) << "Connect did not say why it does nothing";
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(Gone(box, kStateWaitMs));

    phone.CloseEvents();
    EXPECT_EQ(PressConnectAndGreet().size(), 5u) << "the search did not run once the phone let go";
    EXPECT_TRUE(ReaderAnswers());
    EXPECT_TRUE(WaitUntil([&] { return WindowText(Control(IDC_HANDSET_STATE)) == LanguageString(IDS_HANDSET_SERIAL); }));
    ASSERT_TRUE(phone.OpenEvents());
    EXPECT_TRUE(phone.WaitForEvent("\"busy\":\"serial\"", kStateWaitMs)) << "the phone was not told";
    EXPECT_EQ(phone.Command("PP12FRAMECLASS:0X27"), 409u);
}

// A handset may send its first command the moment it has its answer; the
// link's start must not drop it as stale input.
TEST_F(WithTheStack, TheFirstCommandRightAfterTheConfirmedAnswerIsAnswered) {
    WriteStack({});
    StartTelora();
    ASSERT_TRUE(WaitUntil([&] { return SearchRuns(); })) << DialogState();
    Click(IDC_CONNECT);
    EXPECT_TRUE(AskedAtOnceIsAnswered(kGreetingRepeatMs));
}

// Without the stack: the list offers COM1 up to the highest serial port, and
// connect probes the chosen one.
using WithoutTheStack = ConnectionScenario;

TEST_F(WithoutTheStack, TheChosenPortLinksAndASilentOneRemindsOfTheSearch) {
    WriteSerialPorts();
    StartTelora();
    ASSERT_EQ(::SendMessageW(Control(IDC_PORT_LIST), CB_GETCOUNT, 0, 0), hostPort()) << "COM1 up to the highest port";

    // The handset's own end of the cable: nobody writes to its peer.
    const HWND reminder = ConnectOnASilentPort(cable_.a);
    ASSERT_NE(reminder, nullptr);
    EXPECT_TRUE(SaveReminderShot(reminder, L"reminder-0"));
    // Escape is the close path: nothing was found, nothing counts as linked.
    ::PostMessageW(reminder, WM_KEYDOWN, VK_ESCAPE, 1);
    ::PostMessageW(reminder, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(Gone(reminder, kStateWaitMs));
    EXPECT_TRUE(WaitUntil([&] { return Idle(); }));

    // The handset's port: the probe answers the greeting, the reader follows.
    ChoosePort(hostPort());
    Click(IDC_CONNECT);
    ASSERT_GT(handset_.Handshake(kAnswerWaitMs, kEagerGreetingRepeatMs), 0) << "no answer on the chosen port";
    EXPECT_TRUE(WaitUntil([&] { return ConnectLooks(true); }));
    EXPECT_TRUE(ReaderAnswers());
}

// The stack comes while reminder 0 is up, and with it the automatic search;
// the reminder's own search then runs beside it. Closing the reminder ends
// its search alone: the automatic one still finds the handset.
TEST_F(WithoutTheStack, ClosingReminderZeroEndsItsOwnSearchAndNotTheAutomaticOne) {
    WriteSerialPorts();
    StartTelora();
    const HWND reminder = ConnectOnASilentPort(cable_.a);
    ASSERT_NE(reminder, nullptr);
    WriteStack({});
    ASSERT_TRUE(WaitUntil([&] { return Enabled(IDC_CONNECT) && !Enabled(IDC_PORT_LIST); }))
        << "the stack's arrival started no search; " << DialogState();
    ASSERT_TRUE(StartTheSearch(reminder));
    CloseReminder(reminder, PacedCloseMs(1));
    // The connect worker has given the port list back as its last step.
    ASSERT_TRUE(WaitUntil([&] { return Enabled(IDC_PORT_LIST) && ::IsWindowEnabled(dialog_) != FALSE; }));
    EXPECT_EQ(ConnectAndGreet().size(), 5u) << "the automatic search ended with the reminder's";
    EXPECT_TRUE(ReaderAnswers());
}

TEST_F(WithoutTheStack, TheFirstCommandRightAfterTheChosenPortsAnswerIsAnswered) {
    WriteSerialPorts();
    StartTelora();
    ChoosePort(hostPort());
    Click(IDC_CONNECT);
    EXPECT_TRUE(AskedAtOnceIsAnswered(kEagerGreetingRepeatMs));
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

TEST_F(WithoutTheStack, ConnectAndDisconnectCyclesLeaveHandlesAndThreadsAsTheyWere) {
    WriteSerialPorts();
    StartTelora();
    ChoosePort(hostPort());
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, telora_.id()));
    ASSERT_TRUE(process);
    // Greets until the probe of the chosen port answers.
    const auto link = [&] {
        const ULONGLONG deadline = ::GetTickCount64() + kAnswerWaitMs;
        while (::GetTickCount64() < deadline) {
            handset_.SendGreeting();
            if (handset_.WaitFor(IsNext, 300)) return true;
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

// Without the stack, the reminder of a port that gave no link offers the
// search of every port of the list (reminder kind 0). The list runs from
// COM1 to COM3 here, the host ends of three search cables: after a search
// the ports are closed with a pause each, and a short list keeps that short.
class SearchOfAllPorts : public ConnectionScenario {
protected:
    static constexpr int kHighestPort = 3;

    void SetUp() override {
        ConnectionScenario::SetUp();
        if (HasFatalFailure()) return;
        WriteSerialPorts(kHighestPort);
        StartTelora();
    }
    HWND RemindOfTheSearch() { return ConnectOnASilentPort(silentCable_.a); }

    const ComPair silentCable_ = SearchCable(1);
    // The cable whose handset this test plays.
    const ComPair handsetCable_ = SearchCable(kHighestPort);
};

TEST_F(SearchOfAllPorts, WithoutAHandsetItSaysSoAndStaysAndItsCloseLeavesTheProgramAsBefore) {
    const HWND reminder = RemindOfTheSearch();
    ASSERT_NE(reminder, nullptr);
    ASSERT_TRUE(StartTheSearch(reminder)) << "the search did not start";
    ASSERT_TRUE(SearchFailed(reminder)) << "no word of the failed search";
    EXPECT_TRUE(::IsWindow(reminder)) << "the reminder went by itself";
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(reminder, IDC_REMINDER_CLOSE)));

    CloseReminder(reminder, PacedCloseMs(kHighestPort));
    EXPECT_TRUE(WaitUntil([&] { return Idle(); })) << "the main dialog did not come back; " << DialogState();
    // A next connect works as the first would.
    HandsetPort handset;
    ASSERT_TRUE(handset.Open(handsetCable_.b)) << "COM" << handsetCable_.b;
    ChoosePort(handsetCable_.a);
    Click(IDC_CONNECT);
    ASSERT_GT(handset.Handshake(kAnswerWaitMs, kEagerGreetingRepeatMs), 0) << "no answer on the chosen port";
    EXPECT_TRUE(WaitUntil([&] { return ConnectLooks(true); }));
    EXPECT_TRUE(ReaderAnswers(handset));
}

TEST_F(SearchOfAllPorts, FindsAHandsetOnAnyPortSaysSoClosesByItselfAndLinksThatPort) {
    HandsetPort found;
    ASSERT_TRUE(found.Open(handsetCable_.b)) << "COM" << handsetCable_.b;
    const HWND reminder = RemindOfTheSearch();
    ASSERT_NE(reminder, nullptr);
    ASSERT_TRUE(StartTheSearch(reminder));
    // The handset greets as handsets do, until it is answered: the probe of
    // its port answers at once, without the stack.
    bool answered = false;
    const ULONGLONG deadline = ::GetTickCount64() + kAnswerWaitMs;
    while (!answered && ::GetTickCount64() < deadline) {
        found.SendGreeting();
        answered = found.WaitFor(IsNext, kEagerGreetingRepeatMs).has_value();
    }
    ASSERT_TRUE(answered) << "the search did not answer";

    // The find stays on screen a moment, then the window closes by itself.
    bool saidFound = false;
    EXPECT_TRUE(WaitUntil([&] {
        saidFound = saidFound || ReminderMessage(reminder) == LanguageString(IDS_HANDSET_FOUND);
        return !::IsWindow(reminder);
    })) << "the reminder stayed";
    EXPECT_TRUE(saidFound) << "the reminder never said it found the handset";

    EXPECT_TRUE(WaitUntil([&] { return ConnectLooks(true); }));
    EXPECT_TRUE(ReaderAnswers(found)) << "the reader does not follow the found port";
    EXPECT_TRUE(WaitUntil([&] {
        return FileText(program_.PathOf(L"host.xml")).find("ReadPort=\"" + std::to_string(handsetCable_.a) + "\"") !=
               std::string::npos;
    })) << FileText(program_.PathOf(L"host.xml"));
}

// The search of all ports while a phone holds the link (it linked while
// reminder 0 was up): no port is opened and no handset greeted for a link
// the phone keeps; the reminder says why and offers its search again, which
// runs once the phone has let go.
class SearchOfAllPortsWithAPhone : public SearchOfAllPorts {
protected:
    static constexpr int kPhonePort = 18910;

    void SetUp() override {
        ConnectionScenario::SetUp();
        if (HasFatalFailure()) return;
        WriteSerialPorts(kHighestPort);
        const std::string key = tests::kTestViewKey;
        StartTelora(L"--phone-port " + std::to_wstring(kPhonePort) + L" --phone-view-key " +
                    std::wstring(key.begin(), key.end()));
    }
    // Greets as handsets do until the first "NEXT" or the wait is over.
    static bool GreetingAnswered(HandsetPort& handset, DWORD waitMs) {
        const ULONGLONG deadline = ::GetTickCount64() + waitMs;
        while (::GetTickCount64() < deadline) {
            handset.SendGreeting();
            if (handset.WaitFor(IsNext, kEagerGreetingRepeatMs)) return true;
        }
        return false;
    }
};

TEST_F(SearchOfAllPortsWithAPhone, TheSearchOpensNoPortWhileThePhoneHoldsTheLinkAndSaysWhy) {
    HandsetPort handset;
    ASSERT_TRUE(handset.Open(handsetCable_.b)) << "COM" << handsetCable_.b;
    const HWND reminder = RemindOfTheSearch();
    ASSERT_NE(reminder, nullptr);
    PhoneClient phone(kPhonePort);
    ASSERT_TRUE(phone.PairByCode());
    ASSERT_TRUE(phone.OpenEvents());
    ASSERT_TRUE(phone.WaitForEvent("\"linked\":true", kStateWaitMs)) << "the phone did not get the link";

    ::PostMessageW(::GetDlgItem(reminder, IDC_REMINDER_SEARCH), BM_CLICK, 0, 0);
    EXPECT_FALSE(GreetingAnswered(handset, kProbeCycleMs)) << "the search greeted a handset while the phone held the link";
    EXPECT_TRUE(WaitUntil([&] { return ReminderMessage(reminder) == LanguageString(IDS_PHONE_HOLDS_SEARCH); }))
        << "the reminder did not say why; " << DialogState();
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(reminder, IDC_REMINDER_SEARCH))) << "the search is not offered again";
    EXPECT_EQ(FileText(program_.PathOf(L"host.xml")).find("ReadPort=\"" + std::to_string(handsetCable_.a) + "\""),
              std::string::npos)
        << "a port was remembered";

    phone.CloseEvents();
    // The state line names a linked phone; once it no longer says linked,
    // the phone has let go.
    std::wstring linked = LanguageString(IDS_PHONE_LINKED_NAMED);
    linked = linked.substr(0, linked.find(L"%1"));
    ASSERT_TRUE(WaitUntil([&] {
        const std::wstring state = WindowText(Control(IDC_HANDSET_STATE));
        return state != LanguageString(IDS_PHONE_LINKED) && state.rfind(linked, 0) != 0;
    })) << "the phone's link did not end";
    ASSERT_TRUE(StartTheSearch(reminder)) << "the search did not start once the phone had let go";
    EXPECT_TRUE(GreetingAnswered(handset, kAnswerWaitMs)) << "the search did not answer";
    EXPECT_TRUE(WaitUntil([&] { return ConnectLooks(true); })) << DialogState();
    EXPECT_TRUE(ReaderAnswers(handset));
}

// The ways a user ends a running search: each must take the close path,
// which stops the search before the window goes.
struct CloseAction {
    const char* name;
    std::function<void(HWND reminder)> close;
};

void PrintTo(const CloseAction& action, std::ostream* out) { *out << action.name; }

class ClosingTheRunningSearch : public SearchOfAllPorts, public ::testing::WithParamInterface<CloseAction> {};

TEST_P(ClosingTheRunningSearch, TheReminderGoesAndNoLinkIsMadeWhenTheHandsetGreetsLater) {
    // The handset's filler keeps the probe of its port reading, so the
    // search is still running when the close comes.
    ChattyHandset chatty(handsetCable_.b);
    ASSERT_TRUE(chatty.opened()) << "COM" << handsetCable_.b;
    const HWND reminder = RemindOfTheSearch();
    ASSERT_NE(reminder, nullptr);
    ASSERT_TRUE(StartTheSearch(reminder));

    GetParam().close(reminder);
    EXPECT_TRUE(Gone(reminder, PacedCloseMs(kHighestPort))) << "the reminder stayed";
    chatty.StartGreeting();
    // Either the program is back where it was before the connect, or the
    // search it left running answers the handset.
    std::optional<HostMessage> answer;
    EXPECT_TRUE(WaitUntil([&] {
        answer = chatty.port().WaitFor(IsNext, 0);
        return answer || Idle();
    })) << "the main dialog did not come back";
    EXPECT_FALSE(answer) << "the search answered the handset after its window had gone";
    EXPECT_FALSE(chatty.port().WaitFor(IsNext, kProbeCycleMs)) << "a probe still listens";
    EXPECT_TRUE(ConnectLooks(false)) << "a link was made";
}

INSTANTIATE_TEST_SUITE_P(
    CloseActions, ClosingTheRunningSearch,
    ::testing::Values(
        CloseAction{"CloseButton",
                    [](HWND reminder) { ::PostMessageW(::GetDlgItem(reminder, IDC_REMINDER_CLOSE), BM_CLICK, 0, 0); }},
        CloseAction{"Escape",
                    [](HWND reminder) {
                        ::PostMessageW(reminder, WM_KEYDOWN, VK_ESCAPE, 1);
                        ::PostMessageW(reminder, WM_KEYUP, VK_ESCAPE, 0xC0000001);
                    }},
        // Alt+F4: the system turns it into WM_CLOSE to the window.
        CloseAction{"AltF4", [](HWND reminder) { ::PostMessageW(reminder, WM_CLOSE, 0, 0); }}),
    [](const ::testing::TestParamInfo<CloseAction>& info) { return std::string(info.param.name); });

// The program ended from one state: gone within 10 s, no thread left.
class ExitFromEveryState : public ConnectionScenario {
public:
    void Searching() {
        WriteStack({});
        StartTelora();
        ASSERT_TRUE(WaitUntil([&] { return SearchRuns(); })) << DialogState();
    }
    // The link stands and the reader has taken everything sent so far.
    void Linked(const std::vector<std::wstring>& capabilities = {}) {
        Searching();
        ASSERT_EQ(PressConnectAndGreet(capabilities).size(), 5u);
        ASSERT_TRUE(ReaderAnswers());
    }
    void ReminderOpen() {
        WriteStack({true, true, 2});
        StartTelora();
        ASSERT_NE(Reminder(), nullptr);
    }
    // A handset with batches gets five entries, then a pause of a second
    // before the next five: with dozens of files the listing is still going
    // when its first batch has arrived.
    void ListingRunning() {
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(share_.AddFile(L"talk" + std::to_wstring(i) + L".ppt"));
        ASSERT_TRUE(documents_.set());
        Linked({L"ESF"});
        handset_.SendCommand(L"TYPE:.PPT;");
        const auto first = handset_.WaitFor(L"SHAREPATH:*", kAnswerWaitMs);
        ASSERT_TRUE(first) << "the listing did not start";
        const std::wstring folder = share_.path().substr(share_.path().rfind(L'\\') + 1);
        EXPECT_EQ(handset::Describe(*first).rfind(L"SHAREPATH:" + folder, 0), 0u) << "not the shared folder";
    }
    // Telora's plug-in follows a show of the PowerPoint stand-in: bound,
    // the deck opened through it, and the slide report at the handset.
    void ShowFollowed() {
        ASSERT_TRUE(powerPoint_.Register());
        const std::wstring deck = powerPoint_.WriteDeck(L"Talk.ppt", "slide\ntitle: Welcome\nnotes: Hello\n");
        ASSERT_FALSE(deck.empty());
        Linked();
        handset_.SendCommand(L"LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ");
        ASSERT_TRUE(ReaderAnswers());
        handset_.SendCommand(L"CALL:POWERPNT.EXE:" + deck + L"<<PPT>");
        const auto titles = handset_.WaitFor(
            [](const HostMessage& m) { return m.kind == HostMessageKind::SlideText; }, kAnswerWaitMs);
        ASSERT_TRUE(titles) << "no slide report reached the handset";
        EXPECT_EQ(titles->text, L"<TITLES><Talk.ppt><1>< 1.Welcome>");
        ASSERT_TRUE(powerPoint_.client().WaitForStatus(
            [](const pptstub::StubStatus& s) { return s.active == L"Talk.ppt"; }, kAnswerWaitMs))
            << "the stand-in does not show the deck";
    }
    // Without the stack, the reminder's search of every port of the bed.
    HWND SearchOfAllPortsStarted() {
        WriteSerialPorts(HighestPortOfTheBed());
        StartTelora();
        const HWND reminder = ConnectOnASilentPort(SearchCable(1).a);
        if (reminder) {
            EXPECT_TRUE(StartTheSearch(reminder));
        }
        return reminder;
    }
    void ExpectEnds() {
        ::PostMessageW(dialog_, WM_CLOSE, 0, 0);
        DWORD exitCode = 99;
        EXPECT_TRUE(telora_.WaitForExit(kExitLimitMs, &exitCode)) << "Telora.exe did not end within 10 s";
        EXPECT_EQ(exitCode, 0u);
    }

    ScratchFolder share_{L"share"};
    DocumentsFolder documents_{share_.path()};
    pptstub::StandInSession powerPoint_{L"telora-scenario-decks"};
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
    ListingRunning();
    ExpectEnds();
    // The exit cut the listing short: its end never went out.
    for (const HostMessage& message : handset_.CollectFor(0)) {
        EXPECT_NE(handset::Describe(message), L"FILEPATH:END") << "the listing was over before the exit";
    }
}
TEST_F(ExitFromEveryState, ShowFollowed) {
    ShowFollowed();
    ExpectEnds();
}
TEST_F(ExitFromEveryState, SearchOfAllPortsRunning) {
    // A handset's filler on one search cable keeps the search going.
    ChattyHandset chatty(SearchCable(3).b);
    ASSERT_TRUE(chatty.opened());
    ASSERT_NE(SearchOfAllPortsStarted(), nullptr);
    ExpectEnds();
}
TEST_F(ExitFromEveryState, SearchOfAllPortsJustEnded) {
    const HWND reminder = SearchOfAllPortsStarted();
    ASSERT_NE(reminder, nullptr);
    ASSERT_TRUE(SearchFailed(reminder));
    ExpectEnds();
}

}  // namespace
}  // namespace telora::tests
