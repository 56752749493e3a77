// The stand-in on the desktop: its windows, the keys it reacts to, the
// second launch that hands a deck to the running one, and its pipe.
#include <gtest/gtest.h>
#include <ole2.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tools/PptStubTestSupport.h"

namespace telora::pptstub {
namespace {

using namespace telora::pptstub::testing;

// Three slides, so a show's positions run 1 to 3 and position 4 is the end-of-show screen; the
// first desktop test reaches it with three Right presses from slide 1.
constexpr char kTalk[] =
    "slide\n"
    "title: Welcome\n"
    "slide\n"
    "title: Agenda\n"
    "slide\n"
    "title: Questions\n";

// A one-slide deck used as the deck a second launch hands over; status lists it by its file name,
// Other.tdeck.
constexpr char kOther[] =
    "slide\n"
    "title: Other\n";

// Milliseconds allowed for every status wait, key-log wait and process wait in this file.
constexpr DWORD kWait = 5000;

// Sends a down and an up through the system input stream, so the keys reach whichever window has
// keyboard focus and not a chosen one; tests bring the right window to the foreground first. Each
// call yields two key records, which is why the key log is later awaited at twice the number of
// presses.
void Press(BYTE vk) {
    ::keybd_event(vk, 0, 0, 0);
    ::keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
}

// Keeps a path with blanks as one command-line argument.
std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Passes the last window found as the starting point of the next search, so every top-level window
// of the class is visited once; the result is 0 when none exists.
int CountWindows(const wchar_t* className) {
    int count = 0;
    HWND window = nullptr;
    while ((window = ::FindWindowExW(nullptr, window, className, nullptr)) != nullptr) ++count;
    return count;
}

class PptStubDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        talkPath_ = session_.WriteDeck(L"Talk.tdeck", kTalk);
        otherPath_ = session_.WriteDeck(L"Other.tdeck", kOther);
        ASSERT_FALSE(talkPath_.empty() || otherPath_.empty());
    }

    // Waits until the status meets the condition; the failure names the step.
    StubStatus Await(const char* step, const std::function<bool(const StubStatus&)>& condition) {
        // On timeout this records a non-fatal failure naming the step and returns a default
        // StubStatus, so the test goes on and later checks fail against default values instead of
        // reading an empty optional.
        auto status = client().WaitForStatus(condition, kWait);
        EXPECT_TRUE(status) << "timed out waiting for: " << step;
        return status.value_or(StubStatus{});
    }

    const PptStubClient& client() const { return session_.client(); }

    StubSession session_;
    std::wstring talkPath_;
    std::wstring otherPath_;
};

// Launched with /frameclass PP9FRAMECLASS, so that frame class exists, the default PP12FRAMECLASS
// does not, and no show window exists before F5.
TEST_F(PptStubDesktop, KeysDriveTheEditWindowAndTheShowThroughTheEndOfShowScreen) {
    ASSERT_TRUE(LaunchStub(L"/frameclass PP9FRAMECLASS " + Quoted(talkPath_)));
    Await("the deck is open", [](const StubStatus& s) { return s.active == L"Talk.tdeck"; });
    HWND frame = ::FindWindowW(L"PP9FRAMECLASS", nullptr);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(::FindWindowW(L"PP12FRAMECLASS", nullptr));
    EXPECT_FALSE(::FindWindowW(L"screenClass", nullptr));
    ASSERT_TRUE(client().ClearKeys());
    ::SetForegroundWindow(frame);

    // Edit view trace: PageDown 1 to 2, Up 2 to 1, Down 1 to 2.
    Press(VK_NEXT);
    Await("PageDown moves the edit slide", [](const StubStatus& s) { return s.editSlide == 2; });
    Press(VK_UP);
    Await("Up moves it back", [](const StubStatus& s) { return s.editSlide == 1; });
    Press(VK_DOWN);
    Await("Down moves it on", [](const StubStatus& s) { return s.editSlide == 2; });

    // F5 starts at slide 1 even though the edit slide is 2, and the show window must take the
    // foreground so the following keys reach it.
    Press(VK_F5);
    Await("F5 starts the show at slide 1", [](const StubStatus& s) { return s.showRunning && s.showPosition == 1; });
    HWND show = ::FindWindowW(L"screenClass", nullptr);
    ASSERT_TRUE(show);
    EXPECT_EQ(::GetForegroundWindow(), show);
    // Positions 2, 3 and 4; the lambda reads position by reference, which holds because Await
    // returns before the loop variable changes.
    for (int position = 2; position <= 4; ++position) {
        Press(VK_RIGHT);
        Await("Right moves on", [&](const StubStatus& s) { return s.showPosition == position; });
    }

    {
        // The end-of-show screen is position count + 1 for automation too.
        ASSERT_EQ(::OleInitialize(nullptr), S_OK);
        {
            // The inner braces release every ComPtr before OleUninitialize runs; the integer
            // identifiers are dispatch members chained from the application object down to one
            // whose integer value must read 4, the end-of-show position.
            auto application = ConnectPowerPoint();
            auto presentation = GetObjectProperty(application.get(), 2005);
            auto view = GetObjectProperty(GetObjectProperty(presentation.get(), 2047).get(), 2003);
            EXPECT_EQ(GetInt(view.get(), 2027), 4);
        }
        ::OleUninitialize();
    }

    // Blanking trace: B gives black, B again normal, W white; Left on the white screen only
    // restores the slide, so the position stays 4.
    Press('B');
    Await("B blanks to black", [](const StubStatus& s) { return s.screen == ShowScreen::Black; });
    Press('B');
    Await("B again shows the slide", [](const StubStatus& s) { return s.screen == ShowScreen::Normal; });
    Press('W');
    Await("W blanks to white", [](const StubStatus& s) { return s.screen == ShowScreen::White; });
    Press(VK_LEFT);
    const StubStatus back = Await("Left brings the slide back", [](const StubStatus& s) {
        return s.screen == ShowScreen::Normal;
    });
    EXPECT_EQ(back.showPosition, 4);

    // Right on the end-of-show screen ends the show, and the edit window comes back on the last
    // slide, 3, with the frame in the foreground so the next F5 reaches it.
    Press(VK_RIGHT);
    const StubStatus ended = Await("Right on the end-of-show screen ends the show", [](const StubStatus& s) {
        return !s.showRunning;
    });
    EXPECT_EQ(ended.editSlide, 3);
    EXPECT_FALSE(::FindWindowW(L"screenClass", nullptr));
    EXPECT_EQ(::GetForegroundWindow(), frame);

    // The second show starts at slide 1, so Esc leaves the edit slide at 1.
    Press(VK_F5);
    Await("F5 again", [](const StubStatus& s) { return s.showRunning && s.showPosition == 1; });
    Press(VK_ESCAPE);
    Await("Esc ends the show", [](const StubStatus& s) { return !s.showRunning && s.editSlide == 1; });

    // Every key press reached the window that had the focus, in order, and every release came too.
    const std::vector<std::pair<unsigned, KeyTarget>> pressed = {
        {VK_NEXT, KeyTarget::Frame}, {VK_UP, KeyTarget::Frame},    {VK_DOWN, KeyTarget::Frame},
        {VK_F5, KeyTarget::Frame},   {VK_RIGHT, KeyTarget::Show},  {VK_RIGHT, KeyTarget::Show},
        {VK_RIGHT, KeyTarget::Show}, {'B', KeyTarget::Show},       {'B', KeyTarget::Show},
        {'W', KeyTarget::Show},      {VK_LEFT, KeyTarget::Show},   {VK_RIGHT, KeyTarget::Show},
        {VK_F5, KeyTarget::Frame},   {VK_ESCAPE, KeyTarget::Show}};
    // 14 presses, so 28 records: a down and an up for each.
    const auto keys = client().WaitForKeys(pressed.size() * 2, kWait);
    ASSERT_TRUE(keys);
    // Downs keep their target window for the comparison; ups are compared by key only, in order.
    std::vector<std::pair<unsigned, KeyTarget>> downs;
    std::vector<unsigned> ups;
    for (const auto& key : *keys) {
        if (key.down) {
            downs.emplace_back(key.vk, key.target);
        } else {
            ups.push_back(key.vk);
        }
    }
    EXPECT_EQ(downs, pressed);
    std::vector<unsigned> pressedKeys;
    for (const auto& p : pressed) pressedKeys.push_back(p.first);
    EXPECT_EQ(ups, pressedKeys);
}

// Launched without /frameclass, so the frame has the class PP12FRAMECLASS; the process id from the
// status lets the test wait for the process to exit.
TEST_F(PptStubDesktop, CloseOnTheShowEndsItAndCloseOnTheFrameEndsTheProgram) {
    ASSERT_TRUE(LaunchStub(Quoted(talkPath_)));
    ASSERT_TRUE(client().StartShow(2));
    const StubStatus running = Await("the show runs", [](const StubStatus& s) { return s.showRunning; });
    HWND show = ::FindWindowW(L"screenClass", nullptr);
    HWND frame = ::FindWindowW(L"PP12FRAMECLASS", nullptr);
    ASSERT_TRUE(show && frame);
    UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, running.processId));
    ASSERT_TRUE(process);

    // As the plug-in's stop does: both windows looked up first, then closed, show first.
    ::SendMessageW(show, WM_CLOSE, 0, 0);
    // SendMessageW returns only after the window has handled WM_CLOSE, so the status read next
    // already shows the show ended, with the edit window on slide 2 where the show was.
    EXPECT_FALSE(::IsWindow(show));
    const auto afterShow = client().Status();
    ASSERT_TRUE(afterShow);
    EXPECT_FALSE(afterShow->showRunning);
    EXPECT_EQ(afterShow->editSlide, 2);

    ::SendMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(process.get(), kWait), WAIT_OBJECT_0);
    // Preset to 1 so the 0 checked below can only come from GetExitCodeProcess.
    DWORD code = 1;
    ASSERT_TRUE(::GetExitCodeProcess(process.get(), &code));
    EXPECT_EQ(code, 0u);
}

// The first launch goes through ShellExecuteW; the second uses ShellExecuteExW with
// SEE_MASK_NOCLOSEPROCESS to get a process handle, and that process must exit with 0 after handing
// its deck to the first.
TEST_F(PptStubDesktop, ShellExecuteOpenStartsOneStandInAndASecondLaunchHandsItsDeckOver) {
    // Nothing runs: the shell finds POWERPNT.EXE through its App Path.
    const auto started = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", L"POWERPNT.EXE", Quoted(talkPath_).c_str(), nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value greater than 32.
    EXPECT_GT(started, 32);
    const StubStatus first = Await("the first launch opens its deck", [](const StubStatus& s) {
        return s.active == L"Talk.tdeck";
    });

    // The plug-in passes the path upper-cased; the running stand-in opens it under the file's own name.
    std::wstring upper = otherPath_;
    // Upper-cases each character of the path.
    std::transform(upper.begin(), upper.end(), upper.begin(), ::towupper);
    const std::wstring parameters = Quoted(upper);
    SHELLEXECUTEINFOW second{};
    second.cbSize = sizeof second;
    second.fMask = SEE_MASK_NOCLOSEPROCESS;
    second.lpVerb = L"open";
    second.lpFile = L"POWERPNT.EXE";
    second.lpParameters = parameters.c_str();
    second.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(::ShellExecuteExW(&second));
    ASSERT_TRUE(second.hProcess);
    // Owns the process handle so it is closed on every exit path, including failed ASSERTs.
    UniqueHandle handover(second.hProcess);
    ASSERT_EQ(::WaitForSingleObject(handover.get(), kWait), WAIT_OBJECT_0);
    DWORD code = 1;
    ASSERT_TRUE(::GetExitCodeProcess(handover.get(), &code));
    EXPECT_EQ(code, 0u);

    const auto status = client().Status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->processId, first.processId);
    EXPECT_EQ(status->presentations, (std::vector<std::wstring>{L"Other.tdeck", L"Talk.tdeck"}));
    EXPECT_EQ(CountWindows(L"PP12FRAMECLASS"), 1);
}

TEST_F(PptStubDesktop, ThePipeReportsWhyAControlRequestFailed) {
    const std::wstring broken = session_.WriteDeck(L"Broken.tdeck", "slide\ntitle: fine\nsubtitle: no such thing\n");
    // No deck is open, so the close, show-start and show-end requests below fail for lack of a
    // presentation.
    ASSERT_TRUE(LaunchStub());
    std::wstring error;
    EXPECT_FALSE(client().OpenDeck(broken, &error));
    EXPECT_NE(error.find(L"Broken.tdeck: line 3"), std::wstring::npos) << std::string(error.begin(), error.end());
    // The status reports the same text as the failed request returned.
    EXPECT_EQ(client().Status()->lastError, error);
    EXPECT_FALSE(client().OpenDeck(talkPath_ + L".missing", &error));
    EXPECT_FALSE(client().CloseActive());
    EXPECT_FALSE(client().StartShow(1));
    EXPECT_FALSE(client().EndShow());
    // An unknown verb still gets a reply that parses; only its ok flag is false.
    const auto unknown = client().Request({L"bogus", L""});
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->ok);

    // With the deck open, Activate fails for a deck that was never opened and StartShow(4) lies
    // outside a three-slide deck; afterwards only Talk.tdeck is listed, lastError reads empty and
    // no show runs.
    ASSERT_TRUE(client().OpenDeck(talkPath_));
    EXPECT_FALSE(client().Activate(L"Broken.tdeck", &error));
    EXPECT_FALSE(client().StartShow(4));
    const auto status = client().Status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->presentations, std::vector<std::wstring>{L"Talk.tdeck"});
    EXPECT_TRUE(status->lastError.empty());
    EXPECT_FALSE(status->showRunning);
}

}  // namespace
}  // namespace telora::pptstub
