// The main dialog in this process, on a thread of its own, with the English
// language module of the build: keys, the tray, the exit, the folder picker,
// the port list, the settings file, the pointer, and the reminder's closes.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Handles.h"
#include "common/OwnerOnlyObjects.h"
#include "common/PluginContract.h"
#include "common/Worker.h"
#include "host/connection/FixedPortLink.h"
#include "host/connection/LinkControl.h"
#include "host/core/AppMessages.h"
#include "host/link/SerialLink.h"
#include "host/ui/HostDialog.h"
#include "host/ui/ReminderWindow.h"
#include "host/web/PhoneRemote.h"
#include "res/DialogIds.h"
#include "res/StringIds.h"
#include "tests/support/CableEnd.h"
#include "tests/support/Desktop.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SearchBed.h"
#include "tests/support/TestBed.h"
#include "tests/ui/StandInShow.h"
#include "tools/handset/HandsetPort.h"
#include "tools/pptstub/StandInSession.h"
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
        options_.userSettingsFolder = user_.PathOf(L"Telora");
        options_.shareRoot = program_.path();
        options_.pickFolder = [](HWND, const std::wstring&) { return std::nullopt; };
    }
    void TearDown() override { SetLanguageModule(nullptr); }

    UniqueLibrary language_;
    ScratchFolder program_{L"dialog"};
    ScratchFolder user_{L"dialog-user"};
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
    EXPECT_FALSE(link.handsets().held()) << "the exit left the link held";
    EXPECT_TRUE(tests::WaitUntilGone(icon, kTrayWaitMs)) << "the icon outlived the dialog";
    run.reset();
}

// A connection control whose worker asks the dialog something at the moment
// the exit stops it, as a worker that updates a control would.
class AskingControl : public ConnectionControl {
public:
    HandsetChannel& handset() override { return link_; }
    PortChoice Ports() override { return {}; }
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
    SerialLink link_;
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
    HandsetChannel& handset() override { return link_; }
    PortChoice Ports() override { return choice_; }
    void Start(HostCore&, ConnectionView&) override {}
    void Stop() override {}

private:
    PortChoice choice_;
    SerialLink link_;
};

// The state line names whoever holds the link, whichever thread claims it,
// and whether a phone is paired; unpairing shows at once.
TEST_F(MainDialog, TheStateLineFollowsTheHolderOfTheLinkAndThePhonesPairing) {
    const std::string savedHash(64, 'a');
    ASSERT_TRUE(program_.AddFile(kSettingsFileName, "<host PhoneKey=\"" + savedHash + "\"/>"));
    OfferedPorts ports({false, {}, 0});
    PhoneRemoteOptions phoneOptions;
    phoneOptions.firstPort = 18730;
    phoneOptions.lastPort = 18750;
    phoneOptions.lanAddresses = [] { return std::vector<std::string>{"192.0.2.10"}; };
    PhoneRemote phone(phoneOptions);
    options_.connection = &ports;
    options_.phone = &phone;
    DialogRun run(options_);
    const HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    const auto stateBecomes = [&](UINT text) {
        return WaitFor([&] { return ControlText(dialog, IDC_HANDSET_STATE) == LoadAppString(text); }, kWindowWaitMs);
    };
    EXPECT_TRUE(stateBecomes(IDS_PHONE_PAIRED)) << "the saved pairing";
    EXPECT_NE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_PHONE)), FALSE) << "the remote listens";
    EXPECT_EQ(ControlText(dialog, IDC_PHONE), LoadAppString(IDS_PHONE));

    HandsetSwitch& handsets = ports.handsets();
    SerialLink serial;
    ASSERT_TRUE(handsets.Claim(serial));
    EXPECT_TRUE(stateBecomes(IDS_HANDSET_SERIAL));
    handsets.Release(serial);
    EXPECT_TRUE(stateBecomes(IDS_PHONE_PAIRED));
    ASSERT_TRUE(handsets.Claim(phone.channel()));
    EXPECT_TRUE(stateBecomes(IDS_PHONE_LINKED));
    handsets.Release(phone.channel());
    EXPECT_TRUE(stateBecomes(IDS_PHONE_PAIRED));

    const auto fromTheView = [&](const char* target) {
        PhoneRequest request;
        request.method = "POST";
        request.target = target;
        request.host = "127.0.0.1:" + std::to_string(phone.port());
        request.remoteAddress = "127.0.0.1";
        request.viewKey = phone.viewKey();
        return phone.Handle(request);
    };
    ASSERT_EQ(fromTheView("/api/unpair").status, 200);
    EXPECT_TRUE(stateBecomes(IDS_HANDSET_NONE));
    EXPECT_EQ(FileText(program_.PathOf(kSettingsFileName)).find(savedHash), std::string::npos)
        << "the unpaired phone's hash was kept";

    // A phone that pairs is named: its address, and its browser as far as
    // the line has room.
    const std::string offer = fromTheView("/api/pairing/offer").body;
    const size_t code = offer.find("\"code\":\"");
    ASSERT_NE(code, std::string::npos) << offer;
    PhoneRequest pair;
    pair.method = "POST";
    pair.target = "/api/pair";
    pair.host = "192.0.2.10:" + std::to_string(phone.port());
    pair.remoteAddress = "192.0.2.177";
    pair.userAgent = "Mozilla/5.0 (Linux; Android 14; SAMSUNG SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) "
                     "SamsungBrowser/25.0 Chrome/121.0.0.0 Mobile Safari/537.36";
    pair.body = "{\"code\":\"" + offer.substr(code + 8, 6) + "\"}";
    ASSERT_EQ(phone.Handle(pair).status, 200);
    const auto named = [](std::wstring text, const wchar_t* browser) {
        text.replace(text.find(L"%1"), 2, L"192.0.2.177");
        const size_t at = text.find(L"%2");
        return browser ? text.replace(at, 2, browser) : text.substr(0, at - 2);
    };
    const std::wstring paired = LoadAppString(IDS_PHONE_PAIRED_NAMED);
    const std::wstring forms[] = {named(paired, L"Samsung Internet on Android"), named(paired, L"Samsung Internet"),
                                  named(paired, nullptr)};
    EXPECT_TRUE(WaitFor([&] { return ControlText(dialog, IDC_HANDSET_STATE).rfind(forms[2], 0) == 0; }, kWindowWaitMs))
        << std::string(forms[2].begin(), forms[2].end());
    const std::wstring shown = ControlText(dialog, IDC_HANDSET_STATE);
    EXPECT_TRUE(shown == forms[0] || shown == forms[1] || shown == forms[2]) << std::string(shown.begin(), shown.end());
    // All of it is seen: one line within the label.
    const HWND line = ::GetDlgItem(dialog, IDC_HANDSET_STATE);
    const HDC dc = ::GetDC(line);
    const HGDIOBJ before = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(line, WM_GETFONT, 0, 0)));
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
    ::SelectObject(dc, before);
    ::ReleaseDC(line, dc);
    RECT client{};
    ::GetClientRect(line, &client);
    EXPECT_GT(extent.cx, 0);
    EXPECT_LE(extent.cx, client.right) << std::string(shown.begin(), shown.end());
}

// The dialog with a phone paired and linked, its slide pictures read from a
// manifest of this test's own that names the PowerPoint the plug-in
// follows, as the plug-in's names it.
class PointerFromThePhone : public MainDialog {
protected:
    void SetUp() override {
        MainDialog::SetUp();
        const std::wstring id = std::to_wstring(::GetCurrentProcessId());
        PhoneRemoteOptions phoneOptions;
        phoneOptions.firstPort = 18760;
        phoneOptions.lastPort = 18780;
        phoneOptions.lanAddresses = [] { return std::vector<std::string>{"192.0.2.10"}; };
        phoneOptions.slidePictures = {L"TeloraDialogSlides" + id, L"TeloraDialogSlidesChanged" + id, L""};
        manifest_ = CreateOwnerOnlyMapping(phoneOptions.slidePictures.manifest.c_str(),
                                           static_cast<DWORD>(kSlidePicturesBytes));
        if (manifest_) view_.reset(::MapViewOfFile(manifest_.get(), FILE_MAP_WRITE, 0, 0, kSlidePicturesBytes));
        changed_ = CreateOwnerOnlyEvent(phoneOptions.slidePictures.changed.c_str(), false, false);
        ASSERT_TRUE(view_ && changed_);
        phone_ = std::make_unique<PhoneRemote>(phoneOptions);
        options_.connection = &ports_;
        options_.phone = phone_.get();
        run_ = std::make_unique<DialogRun>(options_);
        ASSERT_NE(run_->Window(), nullptr);

        const std::string offer = Ask("POST", "/api/pairing/offer", {}, false).body;
        const size_t code = offer.find("\"code\":\"");
        ASSERT_NE(code, std::string::npos) << offer;
        const std::string paired = Ask("POST", "/api/pair", "{\"code\":\"" + offer.substr(code + 8, 6) + "\"}", true).body;
        const size_t at = paired.find("\"token\":\"");
        ASSERT_NE(at, std::string::npos) << paired;
        token_ = paired.substr(at + 9, 32);
        events_ = Ask("GET", "/api/events", {}, true);
        ASSERT_TRUE(events_.stream);
        ASSERT_TRUE(phone_->linked());
    }
    void TearDown() override {
        run_.reset();
        phone_.reset();
        MainDialog::TearDown();
    }

    PhoneResponse Ask(const char* method, const char* target, const std::string& body, bool fromThePhone) {
        PhoneRequest request;
        request.method = method;
        request.target = target;
        request.body = body;
        request.host = (fromThePhone ? "192.0.2.10:" : "127.0.0.1:") + std::to_string(phone_->port());
        request.remoteAddress = fromThePhone ? "192.0.2.177" : "127.0.0.1";
        request.viewKey = phone_->viewKey();
        if (!token_.empty()) request.authorization = "Bearer " + token_;
        return phone_->Handle(request);
    }
    unsigned Point(const std::string& body) { return Ask("POST", "/api/pointer", body, true).status; }
    // The manifest names the process of the PowerPoint the plug-in follows.
    void Follow(DWORD process) {
        auto* manifest = static_cast<SlidePictureManifest*>(view_.get());
        ++manifest->change;
        manifest->powerPointProcess = process;
        ++manifest->change;
        ::SetEvent(changed_.get());
    }
    // The finger rests at the spot, as the page sends it again and again,
    // until the pointer stands there.
    bool PointerComesTo(const std::string& body, POINT spot) {
        return WaitFor(
            [&] {
                Point(body);
                const std::optional<POINT> centre = PointerCentre();
                return centre && centre->x == spot.x && centre->y == spot.y;
            },
            kWindowWaitMs);
    }
    static std::optional<POINT> PointerCentre() {
        const HWND pointer = ::FindWindowW(ShowPointer::kWindowClass, nullptr);
        RECT area{};
        if (!pointer || !::IsWindowVisible(pointer) || !::GetWindowRect(pointer, &area)) return std::nullopt;
        return POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    }

    OfferedPorts ports_{{false, {}, 0}};
    UniqueHandle manifest_;
    UniqueView view_;
    UniqueHandle changed_;
    std::unique_ptr<PhoneRemote> phone_;
    std::unique_ptr<DialogRun> run_;
    std::string token_;
    PhoneResponse events_;
};

// The linked phone's finger, sent as its page sends it, moves the pointer
// the dialog draws over the running show; no show, no pointer; the pointer
// goes with the phone's stream.
TEST_F(PointerFromThePhone, TheLinkedPhoneMovesThePointerOverTheShow) {
    Follow(::GetCurrentProcessId());
    EXPECT_EQ(Point(R"({"x":0.5,"y":0.5})"), 409) << "a pointer without a show";
    tests::StandInShow show(100, 80, 800, 600);
    const struct {
        const char* body;
        POINT spot;
    } path[] = {
        {R"({"x":0.1,"y":0.2})", {180, 200}},
        {R"({"x":0.3,"y":0.35})", {340, 290}},
        {R"({"x":0.6,"y":0.5})", {580, 380}},
        {R"({"x":0.9,"y":0.75})", {820, 530}},
    };
    for (const auto& step : path) EXPECT_TRUE(PointerComesTo(step.body, step.spot)) << step.body;
    EXPECT_EQ(::GetForegroundWindow(), show.window()) << "the pointer took the foreground";

    // The page has gone: its stream ends, and with it the pointer.
    events_.stream->End();
    EXPECT_TRUE(WaitFor([&] { return !PointerCentre(); }, kWindowWaitMs));
    EXPECT_EQ(Point(R"({"x":0.5,"y":0.5})"), 409);
}

// Any program may make a window of the show's class, and a second PowerPoint
// may run a show of its own: the pointer goes over the show of the
// PowerPoint the plug-in follows, and over no other.
TEST_F(PointerFromThePhone, ThePointerGoesOverTheShowOfTheFollowedPowerPointOnly) {
    pptstub::StandInSession powerPoint(L"telora-dialog-pointer");
    ASSERT_TRUE(powerPoint.Register());
    ASSERT_TRUE(powerPoint.LaunchWith(powerPoint.WriteDeck(L"Talk.ppt", "slide\ntitle: One\n")));
    ASSERT_TRUE(powerPoint.client().StartShow(1));
    const auto status = powerPoint.client().Status();
    ASSERT_TRUE(status);
    const auto showOf = [](DWORD process) -> HWND {
        for (HWND window = ::FindWindowExW(nullptr, nullptr, kSlideShowClass, nullptr); window;
             window = ::FindWindowExW(nullptr, window, kSlideShowClass, nullptr)) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == process) return window;
        }
        return nullptr;
    };
    HWND followedShow = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (followedShow = showOf(status->processId)) != nullptr; }, kWindowWaitMs));
    RECT client{};
    ASSERT_TRUE(::GetClientRect(followedShow, &client));
    ::MapWindowPoints(followedShow, nullptr, reinterpret_cast<POINT*>(&client), 2);
    // The slide's middle pixel, as the pointer maps the fractions.
    const auto middle = [](const RECT& area) {
        return POINT{area.left + std::lround(0.5 * (area.right - area.left - 1)),
                     area.top + std::lround(0.5 * (area.bottom - area.top - 1))};
    };
    // Of another process, looking like PowerPoint's (a frame beside it), and
    // in the foreground, above the followed show.
    tests::StandInShow other(40, 30, 320, 240);

    Follow(status->processId);
    EXPECT_TRUE(PointerComesTo(R"({"x":0.5,"y":0.5})", middle(client)))
        << "not over the followed PowerPoint's show but at " << PointerCentre().value_or(POINT{-1, -1}).x << ","
        << PointerCentre().value_or(POINT{-1, -1}).y;

    // The plug-in follows the other one now.
    Follow(::GetCurrentProcessId());
    EXPECT_TRUE(PointerComesTo(R"({"x":0.5,"y":0.5})", middle(RECT{40, 30, 360, 270})));

    // Following none, no show runs for the phone.
    Follow(0);
    EXPECT_TRUE(WaitFor([&] { return Point(R"({"x":0.5,"y":0.5})") == 409; }, kWindowWaitMs));
    EXPECT_TRUE(powerPoint.Shutdown());
}

// The remote listens where it listened last time, so that the page a phone
// keeps on its home screen still finds it; a port another program took since
// gives way to a free one, which is kept for the next time. A port of the
// command line wins and is not kept.
TEST_F(MainDialog, ThePhoneRemoteListensOnThePortOfTheLastRunAndKeepsTheOneItGot) {
    ASSERT_TRUE(program_.AddFile(kSettingsFileName, "<host PhonePort=\"18977\"/>"));
    PhoneRemoteOptions phoneOptions;
    phoneOptions.firstPort = 18960;
    phoneOptions.lastPort = 18969;
    const auto listensOn = [&] {
        OfferedPorts ports({false, {}, 0});
        PhoneRemote phone(phoneOptions);
        options_.connection = &ports;
        options_.phone = &phone;
        DialogRun run(options_);
        EXPECT_NE(run.Window(), nullptr);
        return phone.port();
    };
    const auto keptPort = [&] {
        const std::string file = FileText(program_.PathOf(kSettingsFileName));
        const size_t at = file.find("PhonePort=\"");
        return at == std::string::npos ? std::string() : file.substr(at + 11, file.find('"', at + 11) - at - 11);
    };

    EXPECT_EQ(listensOn(), 18977);
    EXPECT_EQ(keptPort(), "18977");

    int moved = 0;
    {
        PhoneServer other([](const PhoneRequest&) { return PhoneResponse{}; });
        ASSERT_EQ(other.Start(18977, 18977), 18977);
        moved = listensOn();
    }
    EXPECT_GE(moved, phoneOptions.firstPort);
    EXPECT_LE(moved, phoneOptions.lastPort);
    EXPECT_EQ(keptPort(), std::to_string(moved));
    EXPECT_EQ(listensOn(), moved) << "the kept port, the next time";

    // Nothing kept yet and the usual port free: nothing to write.
    ASSERT_TRUE(::DeleteFileW(program_.PathOf(kSettingsFileName).c_str()));
    ASSERT_TRUE(program_.AddFile(kSettingsFileName, "<host/>"));
    EXPECT_EQ(listensOn(), phoneOptions.firstPort);
    EXPECT_EQ(keptPort(), "");

    options_.remembersPhonePort = false;
    phoneOptions.firstPort = phoneOptions.lastPort = 18979;
    EXPECT_EQ(listensOn(), 18979);
    EXPECT_EQ(keptPort(), "");
    EXPECT_TRUE(messages_.Messages().empty());
}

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

TEST_F(MainDialog, AnInstalledCopyWritesThePortToTheUsersFileAndStartsOnItNextTime) {
    const std::string defaults = "<host ReadPort=\"1\" WritePort=\"keep me\"/>";
    ASSERT_TRUE(program_.AddFile(kInstallMarkerName));
    ASSERT_TRUE(program_.AddFile(kSettingsFileName, defaults));
    OfferedPorts ports({false, {1, 10}, 0});
    options_.connection = &ports;
    {
        DialogRun run(options_);
        const HWND dialog = run.Window();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(ControlText(dialog, IDC_PORT_LIST), L"COM1");
        ::SendMessageW(dialog, HostDialog::kMsgRememberPort, 10, 0);
    }
    EXPECT_EQ(FileText(program_.PathOf(kSettingsFileName)), defaults);
    const std::string file = FileText(user_.PathOf(L"Telora\\host.xml"));
    EXPECT_NE(file.find("ReadPort=\"10\""), std::string::npos) << file;
    EXPECT_NE(file.find("WritePort=\"keep me\""), std::string::npos) << file;

    DialogRun again(options_);
    const HWND dialog = again.Window();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ControlText(dialog, IDC_PORT_LIST), L"COM10");
    EXPECT_TRUE(messages_.Messages().empty());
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

// A connection control that puts one reminder up from its worker as soon as
// the dialog stands, as the control does when no link can be made, and keeps
// what the reminder left behind. Its search of all ports only records what
// the reminder asks: a started search runs until the test ends it, and a
// search's end is done when the test says so.
class RemindingControl : public ConnectionControl, private ReminderSearch {
public:
    explicit RemindingControl(int kind) : kind_(kind) {}
    HandsetChannel& handset() override { return link_; }
    PortChoice Ports() override { return {}; }
    ReminderSearch* reminderSearch() override { return this; }
    void Start(HostCore& core, ConnectionView& view) override {
        window_ = &core.window;
        view_.store(&view);
        worker_.Start([this, &view](const StopFlag&) {
            outcome = view.ShowReminder(kind_, cancel_);
            closed.store(1);
            return 0;
        });
    }
    void Stop() override {
        cancel_.store(1);
        worker_.Join();
    }

    ConnectionView& view() { return *view_.load(); }
    // Raised once the reminder has closed; outcome is what it reported.
    Signal closed;
    ReminderOutcome outcome;
    // Raised when the reminder asked for its search, and for its end.
    Signal searchAsked;
    Signal endAsked;
    // The search's end is done: the reminder hears of it on its thread.
    void FinishEnd() { window_->Post(endDone_); }
    // The search is over, having linked the port (0: none).
    void FinishSearch(int foundPort) {
        window_->Post([done = searchDone_, foundPort] { done(foundPort); });
    }

private:
    SearchStart StartSearch(std::function<void(int)> done) override {
        searchDone_ = std::move(done);
        searchAsked.store(1);
        return SearchStart::kStarted;
    }
    void EndSearch(std::function<void()> done) override {
        endDone_ = std::move(done);
        endAsked.store(1);
    }

    const int kind_;
    std::atomic<ConnectionView*> view_{nullptr};
    const WindowLink* window_ = nullptr;
    std::function<void()> endDone_;
    std::function<void(int)> searchDone_;
    Signal cancel_;
    Worker worker_;
    SerialLink link_;
};

// The reminder once it shows; null when it does not come.
HWND ShownReminder() {
    HWND reminder = nullptr;
    WaitFor(
        [&] {
            reminder = FindProcessWindow(::GetCurrentProcessId(), kReminderTitle);
            return reminder && ::IsWindowVisible(reminder);
        },
        kWindowWaitMs);
    return reminder && ::IsWindowVisible(reminder) ? reminder : nullptr;
}

void ClickButton(HWND dialog, int id) {
    const HWND button = ::GetDlgItem(dialog, id);
    ASSERT_TRUE(button && ::IsWindowEnabled(button)) << "button " << id << " cannot be clicked";
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The dialog's reminder, once its search was pressed and the control asked
// for it; null (the failure recorded) when any step did not come.
HWND ReminderSearching(DialogRun& run, RemindingControl& control) {
    if (!run.Window()) {
        ADD_FAILURE() << "no dialog";
        return nullptr;
    }
    const HWND reminder = ShownReminder();
    if (!reminder) {
        ADD_FAILURE() << "no reminder";
        return nullptr;
    }
    ClickButton(reminder, IDC_REMINDER_SEARCH);
    if (!control.searchAsked.WaitFor(kWindowWaitMs)) {
        ADD_FAILURE() << "the search did not start";
        return nullptr;
    }
    return reminder;
}

// The ways a user closes a reminder besides its button.
void PressEscape(HWND reminder) {
    ::PostMessageW(reminder, WM_KEYDOWN, VK_ESCAPE, 1);
    ::PostMessageW(reminder, WM_KEYUP, VK_ESCAPE, 0xC0000001);
}
void PressAltF4(HWND reminder) { ::PostMessageW(reminder, WM_CLOSE, 0, 0); }

// The test's thread shares the input state of a window's thread, so that the
// pointer that thread sets is the one the test reads.
class SharedInput {
public:
    explicit SharedInput(HWND window) : other_(::GetWindowThreadProcessId(window, nullptr)) {
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // attaching needs a queue of our own
        attached_ = ::AttachThreadInput(::GetCurrentThreadId(), other_, TRUE) != FALSE;
    }
    ~SharedInput() {
        if (attached_) ::AttachThreadInput(::GetCurrentThreadId(), other_, FALSE);
    }
    bool attached() const { return attached_; }

    // The pointer once the window has answered a move over it, starting from
    // a shape no window of ours asks for.
    static HCURSOR AfterMoveOver(HWND window) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_CROSS));
        ::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return ::GetCursor();
    }

private:
    const DWORD other_;
    bool attached_ = false;
};

// The dialog class is shared by the main dialog and every message box of the
// process: a reminder must leave its pointer alone.
TEST_F(MainDialog, AfterAReminderThePointerOverTheDialogIsTheArrowOrWhileBusyTheHourglass) {
    RemindingControl control(kReminderNoSerialPort);
    options_.connection = &control;
    DialogRun run(options_);
    const HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    const HWND reminder = ShownReminder();
    ASSERT_NE(reminder, nullptr) << "no reminder";
    ClickButton(reminder, IDC_REMINDER_CLOSE);
    ASSERT_TRUE(control.closed.WaitFor(kEndWaitMs)) << "the reminder did not close";

    const HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(::GetClassLongPtrW(dialog, GCLP_HCURSOR)), arrow)
        << "the dialog class lost its pointer";

    SharedInput input(dialog);
    ASSERT_TRUE(input.attached());
    const HWND field = ::GetDlgItem(dialog, IDC_SHARE_FIELD);
    const struct {
        bool busy;
        HWND over;
        LPCWSTR expected;
    } cases[] = {
        {false, dialog, IDC_ARROW},
        {false, field, IDC_IBEAM},  // a control keeps its own
        {true, dialog, IDC_WAIT},
        {true, field, IDC_WAIT},
        {false, dialog, IDC_ARROW},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(testing::Message() << "busy " << entry.busy << (entry.over == dialog ? ", dialog" : ", field"));
        control.view().SetBusy(entry.busy);
        ASSERT_TRUE(WaitFor([&] { return run.dialog().busyPointer() == entry.busy; }, kWindowWaitMs));
        EXPECT_EQ(SharedInput::AfterMoveOver(entry.over), ::LoadCursorW(nullptr, entry.expected));
    }
}

// A connection control whose two workers ask for a reminder each, at once.
class TwoRemindersControl : public ConnectionControl {
public:
    HandsetChannel& handset() override { return link_; }
    PortChoice Ports() override { return {}; }
    void Start(HostCore&, ConnectionView& view) override {
        for (int i = 0; i < 2; ++i) {
            askers_[i].Start([this, &view, i](const StopFlag&) {
                view.ShowReminder(i == 0 ? kReminderNoSerialPort : kReminderRadioClosed, cancel_);
                closed[i].store(1);
                return 0;
            });
        }
    }
    void Stop() override {
        cancel_.store(1);
        for (Worker& asker : askers_) asker.Join();
    }
    Signal closed[2];

private:
    Signal cancel_;
    Worker askers_[2];
    SerialLink link_;
};

struct FoundReminders {
    DWORD process;
    std::vector<HWND> windows;
};

// A window enumeration callback is stdcall on 32-bit x86, which a lambda cannot be.
BOOL CALLBACK CollectReminder(HWND window, LPARAM parameter) {
    auto* into = reinterpret_cast<FoundReminders*>(parameter);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    if (process == into->process && ::IsWindowVisible(window) && std::wstring(title) == kReminderTitle) {
        into->windows.push_back(window);
    }
    return TRUE;
}

// The visible reminders of this process.
std::vector<HWND> VisibleReminders() {
    FoundReminders found{::GetCurrentProcessId(), {}};
    ::EnumWindows(&CollectReminder, reinterpret_cast<LPARAM>(&found));
    return found.windows;
}

TEST_F(MainDialog, TwoRemindersAskedAtOnceShowOneAfterTheOther) {
    TwoRemindersControl control;
    options_.connection = &control;
    DialogRun run(options_);
    const HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);

    const HWND first = ShownReminder();
    ASSERT_NE(first, nullptr) << "no reminder";
    EXPECT_EQ(VisibleReminders().size(), 1u) << "two reminders at once";
    EXPECT_FALSE(::IsWindowEnabled(dialog)) << "the main dialog stays usable under a reminder";
    ClickButton(first, IDC_REMINDER_CLOSE);

    // The second comes once the first has gone, and the first worker is
    // answered before it.
    ASSERT_TRUE(WaitFor([&] { return control.closed[0].raised() || control.closed[1].raised(); }, kEndWaitMs));
    HWND second = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto shown = VisibleReminders();
            second = shown.size() == 1 && shown[0] != first ? shown[0] : nullptr;
            return second != nullptr;
        },
        kWindowWaitMs))
        << "the second reminder never came";
    EXPECT_EQ(VisibleReminders().size(), 1u);
    ClickButton(second, IDC_REMINDER_CLOSE);
    ASSERT_TRUE(control.closed[0].WaitFor(kEndWaitMs));
    ASSERT_TRUE(control.closed[1].WaitFor(kEndWaitMs));
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(dialog) != FALSE; }, kWindowWaitMs));
}

// The close button, Escape and Alt+F4 (WM_CLOSE) during the reminder's search
// all take its close path: the search is told to end, and the window goes
// only once it has, reporting no search and no port.
TEST_F(MainDialog, EveryCloseOfTheReminderEndsItsSearchBeforeTheWindowGoes) {
    const struct {
        const char* name;
        void (*close)(HWND reminder);
    } closes[] = {
        {"close button", [](HWND reminder) { ClickButton(reminder, IDC_REMINDER_CLOSE); }},
        {"Escape", PressEscape},
        {"Alt+F4", PressAltF4},
    };
    for (const auto& way : closes) {
        SCOPED_TRACE(way.name);
        RemindingControl control(kReminderPortGaveNoLink);
        options_.connection = &control;
        DialogRun run(options_);
        const HWND reminder = ReminderSearching(run, control);
        ASSERT_NE(reminder, nullptr);

        way.close(reminder);
        ASSERT_TRUE(control.endAsked.WaitFor(kEndWaitMs)) << "the close did not end the search";
        EXPECT_TRUE(::IsWindowVisible(reminder)) << "the window went before its search had ended";
        EXPECT_FALSE(control.closed.raised());
        control.FinishEnd();
        ASSERT_TRUE(control.closed.WaitFor(kEndWaitMs)) << "the reminder never reported";
        EXPECT_FALSE(::IsWindow(reminder) && ::IsWindowVisible(reminder));
        EXPECT_FALSE(control.outcome.searchStarted);
        EXPECT_EQ(control.outcome.foundPort, 0);
    }
}

// Escape and Alt+F4 in the pause after the search's find: the link stands
// already, so they close the window as the pause's end does and the find is
// the caller's, with no end of the search asked.
TEST_F(MainDialog, EscapeOrAltF4DuringThePauseAfterAFindKeepTheFind) {
    constexpr int kFoundPort = 7;
    const struct {
        const char* name;
        void (*close)(HWND reminder);
    } closes[] = {
        {"Escape", PressEscape},
        {"Alt+F4", PressAltF4},
    };
    for (const auto& way : closes) {
        SCOPED_TRACE(way.name);
        RemindingControl control(kReminderPortGaveNoLink);
        options_.connection = &control;
        DialogRun run(options_);
        const HWND reminder = ReminderSearching(run, control);
        ASSERT_NE(reminder, nullptr);
        control.FinishSearch(kFoundPort);
        ASSERT_TRUE(WaitFor(
            [&] { return ControlText(reminder, IDC_REMINDER_MESSAGE) == LoadAppString(IDS_HANDSET_FOUND); },
            kWindowWaitMs))
            << "the find was not shown";

        way.close(reminder);
        ASSERT_TRUE(WaitFor([&] { return control.closed.raised() || control.endAsked.raised(); }, kEndWaitMs));
        EXPECT_FALSE(control.endAsked.raised()) << "the close threw the found link away";
        if (control.endAsked.raised()) control.FinishEnd();
        ASSERT_TRUE(control.closed.WaitFor(kEndWaitMs)) << "the reminder never reported";
        EXPECT_TRUE(control.outcome.searchStarted);
        EXPECT_EQ(control.outcome.foundPort, kFoundPort);
    }
}

// The one place that knows how a phone pairs and opens its event stream, in
// this process, as its page does over the network; the open stream links it.
std::shared_ptr<PhoneEventStream> LinkAPhone(PhoneRemote& phone) {
    PhoneRequest request;
    request.host = "127.0.0.1:" + std::to_string(phone.port());
    request.remoteAddress = "127.0.0.1";
    request.method = "POST";
    request.target = "/api/pairing/offer";
    request.viewKey = phone.viewKey();
    const std::string state = phone.Handle(request).body;
    const size_t at = state.find("\"code\":\"");
    if (at == std::string::npos) return nullptr;
    request.viewKey.clear();
    request.target = "/api/pair";
    request.body = "{\"code\":\"" + state.substr(at + 8, 6) + "\"}";
    const PhoneResponse paired = phone.Handle(request);
    const size_t token = paired.body.find("\"token\":\"");
    if (paired.status != 200 || token == std::string::npos) return nullptr;
    request.authorization = "Bearer " + paired.body.substr(token + 9, 32);
    request.method = "GET";
    request.target = "/api/events";
    request.body.clear();
    return phone.Handle(request).stream;
}

// The exit while a phone holds the link and the automatic search waits for
// it: the connection control stops before the phone lets go, so the search
// never wakes to open every port on the way out.
TEST_F(MainDialog, TheExitWithALinkedPhoneAndAWaitingSearchOpensNoPort) {
    const tests::ComPair cable = tests::TestCable();
    ASSERT_NE(cable.a, 0);
    // The stack with one Bluetooth serial port, and a radio that does not
    // accept connections yet: the search waits behind reminder 2 until the
    // phone has the link.
    tests::BluetoothRegistryBed registry;
    ASSERT_TRUE(registry.SetStackCount(1));
    ASSERT_TRUE(registry.AddBluetoothPort(cable.b));
    ASSERT_TRUE(registry.SetRadio(L"RADIO", 2));
    PhoneRemoteOptions phoneOptions;
    phoneOptions.firstPort = 18790;
    phoneOptions.lastPort = 18810;
    phoneOptions.lanAddresses = [] { return std::vector<std::string>{"192.0.2.10"}; };
    PhoneRemote phone(phoneOptions);
    LinkControl control;
    std::atomic<int> probed{0};
    control.portSearch().makeRecord = [&probed](int port, int index) {
        probed.fetch_add(1);
        return NewProbeRecord(port, index);
    };
    options_.connection = &control;
    options_.phone = &phone;
    auto run = std::make_unique<DialogRun>(options_);
    const HWND dialog = run->Window();
    ASSERT_NE(dialog, nullptr);
    const HWND reminder = ShownReminder();
    ASSERT_NE(reminder, nullptr) << "no reminder of the radio";
    ASSERT_TRUE(WaitFor([&] { return phone.port() != 0; }, kWindowWaitMs));
    const std::shared_ptr<PhoneEventStream> stream = LinkAPhone(phone);
    ASSERT_TRUE(stream) << "the phone did not pair";
    ASSERT_TRUE(control.handsets().Holds(phone.channel())) << "the phone did not get the link";

    ASSERT_TRUE(registry.SetRadio(L"RADIO", 3));
    ClickButton(reminder, IDC_REMINDER_CLOSE);
    // The checks end by enabling connect and starting the search.
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(dialog, IDC_CONNECT)) != FALSE; }, kWindowWaitMs));
    EXPECT_EQ(probed.load(), 0) << "the search ran while the phone held the link";

    ::PostMessageW(dialog, HostDialog::kMsgExitProgram, 0, 0);
    ASSERT_TRUE(run->Ended(kEndWaitMs));
    EXPECT_EQ(probed.load(), 0) << "the exit opened ports";
    EXPECT_FALSE(control.handsets().held()) << "the exit left the phone linked";
    EXPECT_TRUE(stream->ended());
    run.reset();
}

// A phone that links while the chosen port is probed keeps the link: the
// port the probe found goes again, nothing of it is remembered, and the user
// is told why.
TEST_F(MainDialog, APhoneThatLinksDuringTheChosenPortsProbeKeepsTheLinkAndNothingIsRemembered) {
    const tests::ComPair cable = tests::TestCable();
    ASSERT_NE(cable.a, 0);
    tests::BluetoothRegistryBed registry;  // no stack: the list runs from COM1 up to the device map's highest
    ASSERT_TRUE(registry.AddDeviceMapValue(L"\\Device\\TestSerial", L"COM" + std::to_wstring(cable.b)));
    ASSERT_TRUE(program_.AddFile(kSettingsFileName, "<host/>"));
    handset::HandsetPort handset;
    ASSERT_TRUE(handset.Open(cable.a));
    PhoneRemoteOptions phoneOptions;
    phoneOptions.firstPort = 18820;
    phoneOptions.lastPort = 18840;
    phoneOptions.lanAddresses = [] { return std::vector<std::string>{"192.0.2.10"}; };
    PhoneRemote phone(phoneOptions);
    LinkControl control;
    options_.connection = &control;
    options_.phone = &phone;
    DialogRun run(options_);
    const HWND dialog = run.Window();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(WaitFor([&] { return phone.port() != 0; }, kWindowWaitMs));
    ::SendDlgItemMessageW(dialog, IDC_PORT_LIST, CB_SETCURSEL, static_cast<WPARAM>(cable.b - 1), 0);

    ClickButton(dialog, IDC_CONNECT);
    // Connect goes grey as the probe begins.
    ASSERT_TRUE(WaitFor([&] { return !::IsWindowEnabled(::GetDlgItem(dialog, IDC_CONNECT)); }, kWindowWaitMs));
    const std::shared_ptr<PhoneEventStream> stream = LinkAPhone(phone);
    ASSERT_TRUE(stream) << "the phone did not pair";
    ASSERT_TRUE(control.handsets().Holds(phone.channel())) << "the phone did not get the link";
    EXPECT_GT(handset.Handshake(kEndWaitMs, 400), 0) << "the probe did not answer";

    const auto told = [&] {
        for (const AppMessage& message : messages_.Messages()) {
            if (message.textId == IDS_PHONE_HOLDS_LINK) return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitFor(told, kEndWaitMs)) << "the user was not told why no link came";
    EXPECT_TRUE(control.handsets().Holds(phone.channel()));
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(dialog, IDC_CONNECT)) != FALSE; }, kWindowWaitMs))
        << "connect was not given back";
    EXPECT_EQ(FileText(program_.PathOf(kSettingsFileName)).find("ReadPort=\"" + std::to_string(cable.b) + "\""),
              std::string::npos)
        << "the port was remembered: " << FileText(program_.PathOf(kSettingsFileName));
}

// No worker of the connection control starts once its stop has come: a
// connect press whose wait for the press before serves the program's close
// must not start a connect that probes the chosen port after the exit. The
// dialog's thread is held while the press and the close queue up behind
// each other, so the close comes inside the press's handling.
TEST_F(MainDialog, AConnectPressThatServesTheExitStartsNothingAfterIt) {
    const tests::ComPair cable = tests::TestCable();
    ASSERT_NE(cable.a, 0);
    tests::BluetoothRegistryBed registry;  // no stack: the list runs from COM1 up to the device map's highest
    ASSERT_TRUE(registry.AddDeviceMapValue(L"\\Device\\TestSerial", L"COM" + std::to_wstring(cable.b)));
    tests::CableEnd handset;
    ASSERT_TRUE(handset.Open(cable.a, tests::kLeftoverDrainMs));
    const LONG threadsBefore = Worker::LiveThreads();

    LinkControl control;
    options_.connection = &control;
    auto run = std::make_unique<DialogRun>(options_);
    const HWND dialog = run->Window();
    ASSERT_NE(dialog, nullptr);
    ::SendDlgItemMessageW(dialog, IDC_PORT_LIST, CB_SETCURSEL, static_cast<WPARAM>(cable.b - 1), 0);
    ASSERT_EQ(ControlText(dialog, IDC_PORT_LIST), L"COM" + std::to_wstring(cable.b));
    // The handset is silent: the chosen port gives no link, and the connect
    // stays under way while reminder 0 is up.
    ClickButton(dialog, IDC_CONNECT);
    ASSERT_NE(ShownReminder(), nullptr) << "no reminder";

    UniqueHandle held(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE heldEvent = held.get();
    const HANDLE releaseEvent = release.get();
    ASSERT_TRUE(run->dialog().core().window.Post([heldEvent, releaseEvent] {
        ::SetEvent(heldEvent);
        ::WaitForSingleObject(releaseEvent, INFINITE);
    }));
    ASSERT_EQ(::WaitForSingleObject(heldEvent, kWindowWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDC_CONNECT)));
    ::PostMessageW(dialog, WM_CLOSE, 0, 0);

    // The handset talks on: a probe of a connect started after the stop
    // keeps reading, and is still counted once the dialog has ended.
    std::atomic<bool> talking{true};
    std::thread talker([&] {
        while (talking.load()) {
            handset.SendText(L"KEMUTEST");
            ::Sleep(200);
        }
    });
    ::SetEvent(releaseEvent);
    const bool ended = run->Ended(kEndWaitMs);
    const LONG threadsAfterExit = Worker::LiveThreads();
    talking.store(false);
    talker.join();
    ASSERT_TRUE(ended) << "the close did not end the dialog";
    // At most as many: a thread an earlier case forgot may end meanwhile.
    EXPECT_LE(threadsAfterExit, threadsBefore) << "a worker of the connection control runs after its stop";
    run.reset();
}

}  // namespace
}  // namespace telora
