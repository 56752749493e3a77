// The plug-in driving the PowerPoint stand-in: first as the handset uses it,
// bound by Telora.exe through "LIB:" and commanded over a cable, then loaded
// straight into the test for the results the host does not pass on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "tests/support/TeloraOverCable.h"
#include "tests/plugin/PluginHarness.h"
#include "tools/pptstub/StandInSession.h"

namespace telora {
namespace {

using pptstub::KeyRecord;
using pptstub::KeyTarget;
using pptstub::PptStubClient;
using pptstub::ShowScreen;
using pptstub::StubStatus;

constexpr DWORD kStubWaitMs = 8000;
constexpr DWORD kAnswerWaitMs = 10000;
// The host reads whatever the cable holds as one message, so commands are
// spaced out rather than sent back to back.
constexpr DWORD kCommandGapMs = 300;

constexpr char kTalkDeck[] =
    "slide\ntitle: Welcome\nnotes: First\n"
    "slide\ntitle: Agenda\n"
    "slide\ntitle: Details\n"
    "slide\ntitle: Summary\n"
    "slide\ntitle: Questions\n";
constexpr char kSecondDeck[] = "slide\ntitle: One\nslide\ntitle: Two\n";

// A stand-in registered with only a version 12 frame, running with Talk.ppt
// open; shut down again afterwards.
class StandIn : public pptstub::StandInSession {
public:
    StandIn() : StandInSession(L"TeloraPluginDecks") {}

    void Start() {
        ASSERT_TRUE(Register(L"PP12FRAMECLASS"));
        talkPath = WriteDeck(L"Talk.ppt", kTalkDeck);
        secondPath = WriteDeck(L"Second.ppt", kSecondDeck);
        ASSERT_FALSE(talkPath.empty() || secondPath.empty());
        ASSERT_TRUE(LaunchWith(talkPath));
    }
    void Stop() { EXPECT_TRUE(Shutdown()) << "a stand-in outlived the test"; }

    std::optional<StubStatus> WaitFor(const std::function<bool(const StubStatus&)>& condition) const {
        return client().WaitForStatus(condition, kStubWaitMs);
    }

    std::wstring talkPath;
    std::wstring secondPath;
};

bool ShowAt(const StubStatus& s, int position) { return s.showRunning && s.showPosition == position; }

class PlugInThroughTelora : public tests::TeloraOverCable {
protected:
    void SetUp() override {
        powerPoint_.Start();
        if (HasFatalFailure()) return;
        StartTelora();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Send(L"LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ"));
    }
    void TearDown() override {
        TeloraOverCable::TearDown();
        powerPoint_.Stop();
    }

    bool Send(const std::wstring& command) {
        const bool sent = handset.SendCommand(command);
        ::Sleep(kCommandGapMs);
        return sent;
    }
    // The host's answer to a window query, which it takes from the plug-in.
    std::wstring Query(const std::wstring& windowClass) {
        if (!Send(L"CURRENTWINDOW:" + windowClass)) return L"(not sent)";
        const auto answer = handset.WaitFor(L"CURRENTWINDOW:*", kAnswerWaitMs);
        return answer ? answer->text : L"(no answer)";
    }
    std::optional<StubStatus> SendAndWaitFor(const std::wstring& command,
                                             const std::function<bool(const StubStatus&)>& condition) {
        if (!Send(command)) return std::nullopt;
        return powerPoint_.WaitFor(condition);
    }

    StandIn powerPoint_;
};

TEST_F(PlugInThroughTelora, WindowQueryFindsAVersion12FrameWithAnOpenPresentation) {
    EXPECT_EQ(Query(L"PP11FRAMECLASS"), L"CURRENTWINDOW:TRUE");
    EXPECT_EQ(Query(L"PP11FRAMECLASS;X"), L"CURRENTWINDOW:TRUE");
    EXPECT_EQ(Query(L"PP12FRAMECLASS"), L"CURRENTWINDOW:TRUE");
    EXPECT_EQ(Query(L"SCREENCLASS"), L"CURRENTWINDOW:FALSE") << "no show runs";

    ASSERT_TRUE(powerPoint_.client().CloseActive());
    EXPECT_EQ(Query(L"PP11FRAMECLASS"), L"CURRENTWINDOW:FALSE") << "a frame without a presentation";

    ASSERT_TRUE(powerPoint_.client().Shutdown());
    EXPECT_EQ(Query(L"PP11FRAMECLASS"), L"CURRENTWINDOW:FALSE") << "no PowerPoint at all";
}

TEST_F(PlugInThroughTelora, KeysStartMoveAndEndTheShow) {
    EXPECT_TRUE(SendAndWaitFor(L"PP11FRAMECLASS:0X74", [](const StubStatus& s) { return ShowAt(s, 1); }));
    // The frame's keys go to the show while one runs.
    EXPECT_TRUE(SendAndWaitFor(L"PP11FRAMECLASS:0X27", [](const StubStatus& s) { return ShowAt(s, 2); }));
    EXPECT_TRUE(SendAndWaitFor(L"PP11FRAMECLASS:0X22", [](const StubStatus& s) { return ShowAt(s, 3); }));
    EXPECT_TRUE(SendAndWaitFor(L"PP11FRAMECLASS:0X25", [](const StubStatus& s) { return ShowAt(s, 2); }));
    // "OS" sends to whatever has the focus: the show, focused by the last command.
    EXPECT_TRUE(SendAndWaitFor(L"OS:0X27", [](const StubStatus& s) { return ShowAt(s, 3); }));
    // F5 during a show is turned into Esc, Esc without a show into F5.
    EXPECT_TRUE(SendAndWaitFor(L"PP11FRAMECLASS:0X74", [](const StubStatus& s) { return !s.showRunning; }));
    EXPECT_TRUE(SendAndWaitFor(L"PP11FRAMECLASS:0X1B", [](const StubStatus& s) { return ShowAt(s, 1); }));
    EXPECT_TRUE(SendAndWaitFor(L"PP11FRAMECLASS:0X1B", [](const StubStatus& s) { return !s.showRunning; }));
}

TEST_F(PlugInThroughTelora, BlackScreenStartsTheShowFirst) {
    const auto status = SendAndWaitFor(L"PP11FRAMECLASS:0X42",
                                       [](const StubStatus& s) { return s.showRunning && s.screen == ShowScreen::Black; });
    ASSERT_TRUE(status) << "no black screen";
    EXPECT_EQ(status->showPosition, 1);
}

TEST_F(PlugInThroughTelora, SlideJumpMovesTheEditWindowAndTheRunningShow) {
    const auto edit = SendAndWaitFor(L"PP11FRAMECLASS:GOTO3", [](const StubStatus& s) { return s.editSlide == 3; });
    ASSERT_TRUE(edit);
    EXPECT_FALSE(edit->showRunning);

    ASSERT_TRUE(powerPoint_.client().StartShow(1));
    EXPECT_TRUE(SendAndWaitFor(L"PP11FRAMECLASS:GOTO4", [](const StubStatus& s) { return ShowAt(s, 4); }));
}

TEST_F(PlugInThroughTelora, KeyCombinationIsPressedInOrderAndAnUnknownWindowGetsNothing) {
    // Focus the frame first, so that keys sent to "whatever has the focus"
    // would show up at the stand-in.
    ASSERT_TRUE(Send(L"PP11FRAMECLASS:0X10"));
    ASSERT_TRUE(powerPoint_.client().WaitForKeys(2, kStubWaitMs));
    ASSERT_TRUE(powerPoint_.client().ClearKeys());

    ASSERT_TRUE(Send(L"NOSUCHCLASS:0X27"));
    ASSERT_TRUE(Send(L"PP11FRAMECLASS:0X11+0X50"));
    const auto keys = powerPoint_.client().WaitForKeys(4, kStubWaitMs);
    ASSERT_TRUE(keys);
    const std::vector<KeyRecord> expected = {
        {0x11, true, KeyTarget::Frame}, {0x50, true, KeyTarget::Frame},
        {0x50, false, KeyTarget::Frame}, {0x11, false, KeyTarget::Frame}};
    EXPECT_EQ(*keys, expected);
}

TEST_F(PlugInThroughTelora, LaunchHandsTheFileToTheRunningPowerPoint) {
    EXPECT_TRUE(SendAndWaitFor(L"CALL:POWERPNT.EXE:" + powerPoint_.secondPath + L"<",
                               [](const StubStatus& s) { return s.active == L"Second.ppt" && s.presentations.size() == 2; }));
}

TEST_F(PlugInThroughTelora, StopEndsTheShowAndClosesPowerPoint) {
    ASSERT_TRUE(powerPoint_.client().StartShow(2));
    // As a handset does, ask for PowerPoint first: the stop closes the frame
    // class that was found last.
    ASSERT_EQ(Query(L"PP11FRAMECLASS"), L"CURRENTWINDOW:TRUE");
    ASSERT_TRUE(Send(L"<NOPPT>"));
    EXPECT_TRUE(telora::tests::PumpUntil([&] { return !powerPoint_.client().Status(); }, kStubWaitMs))
        << "the stand-in still runs";
    EXPECT_EQ(Query(L"PP11FRAMECLASS"), L"CURRENTWINDOW:FALSE");
}

// An edited deck answers the close with a save prompt that waits for someone
// at the PC: the stop must not wait with it, or the handset gets no answer
// and Telora cannot be closed until somebody clicks.
TEST_F(PlugInThroughTelora, StopDoesNotWaitForAPowerPointAskingToSave) {
    ASSERT_TRUE(powerPoint_.Shutdown());
    ASSERT_TRUE(powerPoint_.LaunchWith(powerPoint_.talkPath, L"/saveprompt"));
    ASSERT_EQ(Query(L"PP11FRAMECLASS"), L"CURRENTWINDOW:TRUE");
    ASSERT_TRUE(Send(L"<PPT>"));
    ASSERT_TRUE(Send(L"<NOPPT>"));
    HWND prompt = nullptr;
    ASSERT_TRUE(telora::tests::PumpUntil(
        [&] { return (prompt = ::FindWindowW(L"#32770", pptstub::kSavePromptCaption)) != nullptr; }, kStubWaitMs))
        << "the stand-in never asked";
    // The prompt is still up, and Telora answers.
    EXPECT_EQ(Query(L"SCREENCLASS"), L"CURRENTWINDOW:FALSE");
    // The presenter says "don't save"; PowerPoint closes.
    ASSERT_TRUE(::PostMessageW(prompt, WM_COMMAND, IDNO, 0));
    EXPECT_TRUE(telora::tests::PumpUntil([&] { return !powerPoint_.client().Status(); }, kStubWaitMs));
}

// PowerPoint ends without a word in the middle of a followed show: Telora
// goes on answering the handset, and closes as usual.
TEST_F(PlugInThroughTelora, PowerPointKilledDuringAFollowedShowLeavesTeloraAnswering) {
    ASSERT_EQ(Query(L"PP11FRAMECLASS"), L"CURRENTWINDOW:TRUE");
    ASSERT_TRUE(Send(L"<PPT>"));
    ASSERT_TRUE(SendAndWaitFor(L"PP11FRAMECLASS:0X74", [](const StubStatus& s) { return ShowAt(s, 1); }));
    ASSERT_TRUE(powerPoint_.client().Vanish(kStubWaitMs));

    for (const wchar_t* command : {L"PP11FRAMECLASS:0X27", L"PP11FRAMECLASS:GOTO2", L"OS:0X10"}) {
        ASSERT_TRUE(Send(command));
    }
    EXPECT_EQ(Query(L"PP11FRAMECLASS"), L"CURRENTWINDOW:FALSE");
    ASSERT_TRUE(Send(L"<NOPPT>"));
    EXPECT_EQ(Query(L"SCREENCLASS"), L"CURRENTWINDOW:FALSE");
    // TearDown closes Telora and fails when it does not end in time.
}

// The plug-in loaded straight into the test, for results that the host only
// passes on for the window query.
class PlugInWithStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        powerPoint_.Start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(plugin_.loaded());
        captureEvent_.reset(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, L"PPTCAPTURE"));
        ASSERT_TRUE(captureEvent_);
    }
    void TearDown() override { powerPoint_.Stop(); }

    bool CaptureSignalled() const { return ::WaitForSingleObject(captureEvent_.get(), 0) == WAIT_OBJECT_0; }

    StandIn powerPoint_;
    telora::tests::LoadedPlugin plugin_;
    UniqueHandle captureEvent_;
};

TEST_F(PlugInWithStandIn, SlideJumpSucceedsOnlyWhenBothJumpsWereMade) {
    ::ResetEvent(captureEvent_.get());
    EXPECT_EQ(plugin_.Call(L"PP11FRAMECLASS:GOTO3"), 0) << "no show to move";
    EXPECT_TRUE(CaptureSignalled()) << "the edit window moved, so the capture must look";
    EXPECT_EQ(powerPoint_.client().Status().value_or(StubStatus{}).editSlide, 3);

    ASSERT_TRUE(powerPoint_.client().StartShow(1));
    ::ResetEvent(captureEvent_.get());
    EXPECT_EQ(plugin_.Call(L"PP11FRAMECLASS:GOTO4"), 1);
    EXPECT_TRUE(CaptureSignalled());
    EXPECT_TRUE(ShowAt(powerPoint_.client().Status().value_or(StubStatus{}), 4));

    ASSERT_TRUE(powerPoint_.client().CloseActive());
    ::ResetEvent(captureEvent_.get());
    EXPECT_EQ(plugin_.Call(L"PP11FRAMECLASS:GOTO2"), 0) << "no presentation";
    EXPECT_FALSE(CaptureSignalled()) << "nothing moved";
}

TEST_F(PlugInWithStandIn, CommandsThatNeedAutomationFailWithoutPowerPoint) {
    ASSERT_TRUE(powerPoint_.Shutdown());
    // Unregistered, so that no command can start a stand-in through COM.
    ASSERT_TRUE(pptstub::UnregisterStub());
    for (const wchar_t* command : {L"PP11FRAMECLASS:GOTO2", L"PP11FRAMECLASS:0X74", L"OS:0X1B", L"OS:0X42",
                                   L"CURRENTWINDOW:PP11FRAMECLASS"}) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(command)));
        EXPECT_EQ(plugin_.Call(command), 0);
    }
}

}  // namespace
}  // namespace telora
