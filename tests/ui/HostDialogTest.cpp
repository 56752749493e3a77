// The main dialog in this process, on a thread of its own, with the English
// language module of the build: keys, the tray, the exit, the folder picker,
// the port list and the settings file.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "common/Handles.h"
#include "host/app/FixedPortLink.h"
#include "host/core/AppMessages.h"
#include "common/Worker.h"
#include "host/ui/HostDialog.h"
#include "res/DialogIds.h"
#include "res/StringIds.h"
#include "tests/support/CableEnd.h"
#include "tests/support/Desktop.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestBed.h"
#include "tools/process/ChildProcess.h"

namespace telora {
namespace {

using tests::FileText;
using tests::ScratchFolder;
using tests::WaitFor;

constexpr DWORD kWindowWaitMs = 20000;
constexpr DWORD kTrayWaitMs = 10000;
constexpr DWORD kEndWaitMs = 20000;

// The dialog, run the way the program runs it, on its own thread.
class DialogRun {
public:
    explicit DialogRun(HostDialogOptions options) : dialog_(std::move(options)) {
        runner_.Start([this](const StopFlag&) {
            exitCode_ = dialog_.Run();
            return 0;
        });
    }
    ~DialogRun() {
        if (!runner_.WaitForEnd(0)) {
            if (const HWND window = FindProcessWindow(::GetCurrentProcessId(), L"Telora")) {
                ::PostMessageW(window, WM_CLOSE, 0, 0);
            }
        }
        runner_.Join();
    }

    // The dialog's window once it stands; null when it does not come.
    HWND Window() {
        HWND window = nullptr;
        WaitFor([&] { return (window = FindProcessWindow(::GetCurrentProcessId(), L"Telora")) != nullptr; },
                kWindowWaitMs);
        // The first messages (the connection control's start) are done once
        // the dialog answers.
        if (window) ::SendMessageW(window, WM_NULL, 0, 0);
        return window;
    }
    bool Ended(DWORD waitMs) { return runner_.WaitForEnd(waitMs); }
    int exitCode() const { return exitCode_.load(); }
    HostDialog& dialog() { return dialog_; }

private:
    HostDialog dialog_;
    std::atomic<int> exitCode_{-2};
    Worker runner_;
};

std::wstring ControlText(HWND dialog, int id) {
    wchar_t text[MAX_PATH] = {};
    ::GetDlgItemTextW(dialog, id, text, MAX_PATH);
    return text;
}

class MainDialog : public ::testing::Test {
protected:
    void SetUp() override {
        language_ = UniqueLibrary(::LoadLibraryExW((ProgramFolder() + L"\\Telora_0409.dll").c_str(), nullptr,
                                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
        ASSERT_TRUE(language_) << "Telora_0409.dll beside the test";
        SetLanguageModule(language_.get());
        options_.programFolder = program_.path() + L"\\";
        options_.shareRoot = program_.path();
        options_.pickFolder = [](HWND, const std::wstring&) { return std::nullopt; };
    }
    void TearDown() override { SetLanguageModule(nullptr); }

    UniqueLibrary language_;
    ScratchFolder program_{L"dialog"};
    HostDialogOptions options_;
    tests::MessageRecorder messages_;
};

TEST_F(MainDialog, EnterAndEscapeDoNothing) {
    DialogRun run(options_);
    const HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    const HWND targets[] = {dialog, ::GetDlgItem(dialog, IDC_SHARE_BUTTON), ::GetDlgItem(dialog, IDC_PORT_LIST),
                            ::GetDlgItem(dialog, IDCANCEL)};
    for (HWND target : targets) {
        for (WPARAM key : {VK_ESCAPE, VK_RETURN}) {
            ::PostMessageW(target, WM_KEYDOWN, key, 1);
            ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
        }
    }
    EXPECT_FALSE(run.Ended(1500)) << "a key ended the dialog";
    EXPECT_TRUE(::IsWindowVisible(dialog));
    EXPECT_FALSE(run.dialog().inTray());

    // The exit button itself still ends it.
    ::PostMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(run.Ended(kEndWaitMs));
    EXPECT_EQ(run.exitCode(), 0);
}

TEST_F(MainDialog, TheCloseBoxHidesItIntoTheTrayAndADoubleClickOnTheIconBringsItBack) {
    DialogRun run(options_);
    const HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    const auto iconsBefore = tests::TrayIconWindows();

    ::SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(::IsWindowVisible(dialog));
    EXPECT_FALSE(run.Ended(0)) << "the close box ended the program";
    const HWND icon = tests::NewTrayIcon(iconsBefore, kTrayWaitMs);
    ASSERT_NE(icon, nullptr) << "no icon in the tray";

    tests::DoubleClickCentre(icon);
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(dialog) != FALSE; }, kTrayWaitMs)) << "not back";
    EXPECT_TRUE(tests::WaitUntilGone(icon, kTrayWaitMs)) << "the icon stayed";
    EXPECT_TRUE(WaitFor([&] { return !run.dialog().inTray(); }, kTrayWaitMs));
}

TEST_F(MainDialog, TheTrayMenuOffersRestoreThenExitAndItsExitStopsEveryThread) {
    const tests::ComPair cable = tests::TestCable();
    ASSERT_NE(cable.a, 0);
    tests::CableEnd handset;
    ASSERT_TRUE(handset.Open(cable.a, tests::kLeftoverDrainMs));
    const LONG threadsBefore = Worker::LiveThreads();

    FixedPortLink link(cable.b);
    options_.connection = &link;
    auto run = std::make_unique<DialogRun>(options_);
    const HWND dialog = run->Window();
    ASSERT_NE(dialog, nullptr);
    // A link with its reader, as after a handset's greeting.
    ASSERT_TRUE(WaitFor(
        [&] {
            handset.SendText(L"KEMUTEST");
            return handset.Receive(40, 1000).size() == 40;  // five "NEXT"
        },
        kWindowWaitMs));
    ASSERT_TRUE(WaitFor([&] { return run->dialog().core().reader.recorded(); }, kWindowWaitMs));

    const auto iconsBefore = tests::TrayIconWindows();
    ::SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    const HWND icon = tests::NewTrayIcon(iconsBefore, kTrayWaitMs);
    ASSERT_NE(icon, nullptr);
    tests::RightClickCentre(icon);
    const HWND menu = tests::OpenPopupMenu(kTrayWaitMs);
    ASSERT_NE(menu, nullptr) << "no menu on the icon";
    EXPECT_EQ(tests::MenuCommands(menu), (std::vector<UINT>{IDM_TRAY_RESTORE, IDM_TRAY_EXIT}));
    tests::ChooseMenuItem(menu, 1);

    ASSERT_TRUE(run->Ended(kEndWaitMs)) << "the menu's exit did not end the dialog";
    EXPECT_EQ(run->exitCode(), 0);
    EXPECT_EQ(Worker::LiveThreads(), threadsBefore) << "a thread outlived the exit";
    EXPECT_EQ(run->dialog().core().link.state.connectedHandle.load(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(tests::WaitUntilGone(icon, kTrayWaitMs)) << "the icon outlived the dialog";
    run.reset();
}

// A connection control whose worker asks the dialog something at the moment
// the exit stops it, as a worker that updates a control would.
class AskingControl : public ConnectionControl {
public:
    PortChoice Ports(const HostCore&) override { return {}; }
    void Start(HostCore& core, ConnectionView&) override {
        const HWND dialog = core.window.window();
        stop_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        worker_.Start([this, dialog](const StopFlag&) {
            ::WaitForSingleObject(stop_.get(), INFINITE);
            DWORD_PTR result = 0;
            answered = ::SendMessageTimeoutW(dialog, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &result) != 0;
            return 0;
        });
    }
    void Stop() override {
        ::SetEvent(stop_.get());
        worker_.Join();
    }
    std::atomic<bool> answered{false};

private:
    UniqueHandle stop_;
    Worker worker_;
};

TEST_F(MainDialog, TheExitKeepsServingTheDialogWhileItWaitsForAWorker) {
    AskingControl control;
    options_.connection = &control;
    DialogRun run(options_);
    const HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    ::PostMessageW(dialog, HostDialog::kMsgExitProgram, 7, 0);
    ASSERT_TRUE(run.Ended(kEndWaitMs));
    EXPECT_TRUE(control.answered) << "the worker's message waited for the exit that waited for the worker";
    EXPECT_EQ(run.exitCode(), 7);
}

TEST_F(MainDialog, AnOutsideCloseEndsTheProgramThroughTheExit) {
    DialogRun run(options_);
    const HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.Ended(kEndWaitMs));
    EXPECT_EQ(run.exitCode(), 0);
}

TEST_F(MainDialog, AFixedPortThatCannotOpenEndsTheProgramWithCodeOne) {
    FixedPortLink link(250);  // no such port on the bed
    options_.connection = &link;
    DialogRun run(options_);
    ASSERT_TRUE(run.Ended(kEndWaitMs));
    EXPECT_EQ(run.exitCode(), 1);
}

TEST_F(MainDialog, TheFolderPickersChoiceBecomesTheSharedFolder) {
    struct Answer {
        std::optional<std::wstring> picked;
        bool taken;
    } answers[] = {{L"C:\\Talks\\2024", true}, {std::nullopt, false}, {L"", false}, {L"D:\\", true}};
    std::wstring askedTitle;
    HWND askedOwner = nullptr;
    size_t next = 0;
    options_.pickFolder = [&](HWND owner, const std::wstring& title) {
        askedOwner = owner;
        askedTitle = title;
        return answers[next].picked;
    };
    DialogRun run(options_);
    const HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ControlText(dialog, IDC_SHARE_FIELD), program_.path());

    std::wstring expected = program_.path();
    for (next = 0; next < sizeof answers / sizeof answers[0]; ++next) {
        SCOPED_TRACE(next);
        ::SendMessageW(::GetDlgItem(dialog, IDC_SHARE_BUTTON), BM_CLICK, 0, 0);
        if (answers[next].taken) expected = *answers[next].picked;
        EXPECT_EQ(ControlText(dialog, IDC_SHARE_FIELD), expected);
        EXPECT_EQ(run.dialog().core().listing.ShareRoot(), expected);
    }
    EXPECT_EQ(askedOwner, dialog);
    EXPECT_EQ(askedTitle, LoadAppString(IDS_PICK_SHARE_FOLDER));
}

// Ports as a connection control offers them; no workers.
class OfferedPorts : public ConnectionControl {
public:
    explicit OfferedPorts(PortChoice choice) : choice_(std::move(choice)) {}
    PortChoice Ports(const HostCore&) override { return choice_; }
    void Start(HostCore&, ConnectionView&) override {}
    void Stop() override {}

private:
    PortChoice choice_;
};

TEST_F(MainDialog, ThePortListStartsOnTheSettingsPortAndAnEstablishedPortIsWrittenBack) {
    ASSERT_TRUE(program_.AddFile(kSettingsFileName, "<host ReadPort=\"1\" WritePort=\"keep me\"/>"));
    OfferedPorts ports({false, {1, 10}, 0});
    options_.connection = &ports;
    DialogRun run(options_);
    const HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ControlText(dialog, IDC_PORT_LIST), L"COM1");
    EXPECT_EQ(run.dialog().settings().writePort, L"keep me");

    ::SendMessageW(dialog, HostDialog::kMsgRememberPort, 10, 0);
    EXPECT_EQ(ControlText(dialog, IDC_PORT_LIST), L"COM10");
    const std::string file = FileText(program_.PathOf(kSettingsFileName));
    EXPECT_NE(file.find("ReadPort=\"10\""), std::string::npos) << file;
    EXPECT_NE(file.find("WritePort=\"keep me\""), std::string::npos) << file;
}

TEST_F(MainDialog, WithoutASettingsFileNoneIsMadeAndTheStackSelectsTheLastPort) {
    OfferedPorts ports({true, {4, 6, 9}, 0});
    options_.connection = &ports;
    DialogRun run(options_);
    const HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ControlText(dialog, IDC_PORT_LIST), L"COM9");
    ::SendMessageW(dialog, HostDialog::kMsgRememberPort, 6, 0);
    EXPECT_EQ(::GetFileAttributesW(program_.PathOf(kSettingsFileName).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(messages_.Messages().empty());
}

}  // namespace
}  // namespace telora
