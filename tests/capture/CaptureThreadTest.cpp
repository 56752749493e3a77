// The capture thread of the plug-in loaded into this process, driven through
// its export, with PowerPoint's stand-in on the desktop and this process in
// the host's place on the slide-text channel: every text the thread writes
// is taken out of "PPTTEXT" here, as the host's relay would take it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "common/Handles.h"
#include "tests/plugin/PluginHarness.h"
#include "tests/support/HostSideChannel.h"
#include "tools/pptstub/StandInSession.h"

namespace telora {
namespace {

using pptstub::PptStubClient;
using pptstub::StubStatus;

constexpr size_t kAreaUnits = 0x8000 / sizeof(wchar_t);
// A title list comes after a launch (1 s) and the stand-in's start; a report
// follows a key within a few hundred milliseconds. Both bounds are generous:
// another Wine prefix may keep both cores busy.
constexpr DWORD kTextWaitMs = 8000;
constexpr DWORD kLookWaitMs = 10000;

// The host's end of the channel, with this test's patience for a text.
class FakeHostChannel : public tests::HostSideChannel {
public:
    std::optional<std::wstring> Take(DWORD timeoutMs = kTextWaitMs) { return HostSideChannel::Take(timeoutMs); }
    std::optional<std::wstring> Peek(DWORD timeoutMs = kTextWaitMs) const { return HostSideChannel::Peek(timeoutMs); }
};

bool SignalNamedEvent(const wchar_t* name) {
    const UniqueHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
    return event && ::SetEvent(event.get());
}

bool ResetNamedEvent(const wchar_t* name) {
    const UniqueHandle event(::OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
    return event && ::ResetEvent(event.get());
}

// The thread signals "EXITPPTCAPTURETHREAD" only when it ends in order; one
// that the stop had to terminate never does.
bool CaptureThreadEndedInOrder() {
    const UniqueHandle event(::OpenEventW(SYNCHRONIZE, FALSE, L"EXITPPTCAPTURETHREAD"));
    return event && ::WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0;
}

// What the mouse hook does on every mouse message.
void MoveTheMouse() { ASSERT_TRUE(SignalNamedEvent(L"PPTCAPTURE")); }

// Waits until the thread has reset "PPTCAPTURE" after it was signalled,
// that is until the thread woke for it.
bool WokeFor(HANDLE capture) {
    if (!::SetEvent(capture)) return false;
    const ULONGLONG deadline = ::GetTickCount64() + kLookWaitMs;
    while (::WaitForSingleObject(capture, 0) == WAIT_OBJECT_0) {
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(1);
    }
    return true;
}

// Has the thread look at PowerPoint as it is now, and waits until that look
// is over: whatever it writes for this state has been written by then, and
// the checks for "nothing written" can tell. The thread resets "PPTCAPTURE"
// each time it wakes, so the first wake starts the look, and a wake for a
// second signal comes only after the look ended.
bool CaptureLookedAgain() {
    const UniqueHandle capture(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, L"PPTCAPTURE"));
    return capture && WokeFor(capture.get()) && WokeFor(capture.get());
}

// The thread is running and in its wait for a presentation, which also
// takes "PPTCAPTURE": it woke for a signal there.
bool CaptureWokeOnce() {
    const UniqueHandle capture(::OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, L"PPTCAPTURE"));
    return capture && WokeFor(capture.get());
}

class CaptureThread : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(powerPoint_.Register()) << "a stand-in from earlier is still running";
        ASSERT_TRUE(channel_.ready());
        ASSERT_TRUE(plugin_.loaded());
    }

    void TearDown() override {
        if (!stopped_) plugin_.Call(L"<NOPPT>");
        EXPECT_TRUE(powerPoint_.Shutdown());
    }

    std::wstring Deck(const std::wstring& fileName, const std::string& content) {
        const std::wstring path = powerPoint_.WriteDeck(fileName, content);
        EXPECT_FALSE(path.empty());
        return path;
    }

    // A key command, once the stand-in has got its keys.
    void Key(const wchar_t* code) {
        ASSERT_TRUE(stub_.ClearKeys());
        ASSERT_EQ(Call(std::wstring(L"PP11FRAMECLASS:") + code), 1);
        ASSERT_TRUE(stub_.WaitForKeys(2, kTextWaitMs)) << "the stand-in got no key";
    }

    int Call(const std::wstring& text) { return plugin_.Call(text); }

    // "<NOPPT>" and its answer; the test then checks how the thread ended.
    void Stop() {
        stopped_ = true;
        EXPECT_EQ(Call(L"<NOPPT>"), 1);
    }

    void ExpectText(const std::wstring& expected) {
        const auto text = channel_.Take();
        ASSERT_TRUE(text) << "no text; expected " << ::testing::PrintToString(expected);
        EXPECT_EQ(*text, expected);
    }

    bool WaitForStub(const std::function<bool(const StubStatus&)>& condition) {
        return stub_.WaitForStatus(condition, 5000).has_value();
    }

    pptstub::StandInSession powerPoint_{L"telora-capture"};
    const PptStubClient& stub_ = powerPoint_.client();
    FakeHostChannel channel_;
    tests::LoadedPlugin plugin_;
    bool stopped_ = false;
};

// Notes too long for the area, with a surrogate pair where "4:" and the
// notes reach the area's last unit.
std::wstring LongNotes() { return std::wstring(kAreaUnits - 4, L'n') + L"\U0001F600" + std::wstring(500, L'm'); }

std::string Utf8(const std::wstring& text) { return pptstub::ToUtf8(text); }

TEST_F(CaptureThread, FollowsAShowSlideBySlideAndReportsOnlyWhatChanged) {
    const std::wstring deck = Deck(L"Talk.ppt",
                                   "slide\ntitle: Welcome\nnotes: Hello\nnotes: world\n"
                                   "slide\nnotes: no title here\n"
                                   "slide\ntitle: A title of exactly forty characters here\nno-notes-shape\n"
                                   "slide\ntitle: Questions\nnotes: " + Utf8(LongNotes()) + "\n");

    ASSERT_EQ(Call(L"CALL:POWERPNT.EXE:" + deck + L"<<PPT>"), 1);
    ExpectText(L"<TITLES><Talk.ppt><4>< 1.Welcome>< 2. >< 3.A title of exactly forty characters>< 4.Questions>");
    ExpectText(L"1:Hello\rworld");  // the edit view's slide, right after its list

    // F5 starts the show; its first slide is reported again, now as the show's.
    ASSERT_EQ(Call(L"PP11FRAMECLASS:0X74"), 1);
    ExpectText(L"1:Hello\rworld");

    // A mouse move and a key that does not move the show write nothing: the
    // next text is the one for the key after them.
    ASSERT_TRUE(CaptureLookedAgain());
    Key(L"0X25");
    ASSERT_TRUE(CaptureLookedAgain());
    ASSERT_EQ(Call(L"PP11FRAMECLASS:0X27"), 1);
    ExpectText(L"2:no title here");
    ASSERT_EQ(Call(L"PP11FRAMECLASS:0X27"), 1);
    ExpectText(L"3:");  // no notes body on that slide
    ASSERT_EQ(Call(L"PP11FRAMECLASS:0X27"), 1);
    // The notes do not fit: cut where the area ends, before the pair that
    // would be split.
    ExpectText(L"4:" + std::wstring(kAreaUnits - 4, L'n'));

    // The end-of-show screen is not reported, and coming back from it
    // reports the last slide again.
    ASSERT_EQ(Call(L"PP11FRAMECLASS:0X27"), 1);
    ASSERT_TRUE(WaitForStub([](const StubStatus& s) { return s.showPosition == 5; }));
    ASSERT_TRUE(CaptureLookedAgain());
    ASSERT_EQ(Call(L"PP11FRAMECLASS:0X25"), 1);
    const auto again = channel_.Peek();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->substr(0, 4), L"4:nn");

    // Stopped while it waits for the area that this side never frees: it
    // still ends in order, and the area keeps the text it held.
    MoveTheMouse();
    Stop();
    EXPECT_TRUE(CaptureThreadEndedInOrder());
    EXPECT_EQ(channel_.AreaText(), *again);
}

// PowerPoint refuses incoming calls while it is busy ("retry later"): the
// capture asks again until it answers, so the title list and the report
// come complete, never with titles or notes left out.
TEST_F(CaptureThread, ABusyPowerPointIsAskedAgainUntilItAnswers) {
    const std::wstring deck = Deck(L"Busy.ppt", "slide\ntitle: One\nnotes: first\nslide\ntitle: Two\nnotes: second\n");
    ASSERT_TRUE(powerPoint_.LaunchWith(deck));
    ASSERT_TRUE(stub_.StartShow(1));
    ASSERT_EQ(Call(L"<PPT>"), 1);

    // Busy as the capture reads the titles for its first list.
    ASSERT_TRUE(stub_.BusyFor(700));
    ASSERT_TRUE(SignalNamedEvent(L"PPTOPENED"));
    ExpectText(L"<TITLES><Busy.ppt><2>< 1.One>< 2.Two>");
    ExpectText(L"1:first");
    const auto first = stub_.Status();
    ASSERT_TRUE(first);
    EXPECT_GT(first->refusedCalls, 0) << "no call met the busy stand-in: the test showed nothing";

    // Busy from the moment the capture has read which slide the show shows
    // after a key: the notes come once PowerPoint answers again.
    ASSERT_TRUE(stub_.BusyAfter(L"SlideIndex", 700));
    ASSERT_EQ(Call(L"PP11FRAMECLASS:0X27"), 1);
    ExpectText(L"2:second");
    const auto second = stub_.Status();
    ASSERT_TRUE(second);
    EXPECT_GT(second->refusedCalls, first->refusedCalls);
}

TEST_F(CaptureThread, AnnouncesEveryPresentationThatBecomesActiveAndTellsWhenNoneIsLeft) {
    const std::wstring alpha = Deck(L"Alpha.ppt", "slide\ntitle: A one\nnotes: a1\nslide\ntitle: A two\nnotes: a2\n");
    const std::wstring beta = Deck(L"Beta.ppt", "slide\ntitle: B one\nnotes: b1\n");
    const std::wstring alphaTitles = L"<TITLES><Alpha.ppt><2>< 1.A one>< 2.A two>";

    ASSERT_TRUE(powerPoint_.Launch());
    ASSERT_EQ(Call(L"<PPT>"), 1);
    ASSERT_EQ(Call(L"CURRENTWINDOW:PP12FRAMECLASS"), 1);  // releases the wait for a presentation
    ExpectText(L"<TITLES><><0>");

    // Nothing is open, and the handset has been told so: the passes after the
    // list (its own, a mouse move) write nothing, so the next text is the
    // list of the deck opened now.
    ASSERT_TRUE(CaptureLookedAgain());
    ASSERT_EQ(Call(L"CALL:POWERPNT.EXE:" + alpha + L"<"), 1);
    ASSERT_EQ(Call(L"CURRENTWINDOW:PP11FRAMECLASS"), 1);
    ExpectText(alphaTitles);
    ExpectText(L"1:a1");

    // A second deck: its list, then its slide, although the number is the same.
    ASSERT_EQ(Call(L"CALL:POWERPNT.EXE:" + beta + L"<"), 1);
    ASSERT_EQ(Call(L"CURRENTWINDOW:PP11FRAMECLASS"), 1);
    ExpectText(L"<TITLES><Beta.ppt><1>< 1.B one>");
    ExpectText(L"1:b1");

    // The last deck closes in the edit view.
    ASSERT_TRUE(stub_.CloseActive());
    ASSERT_TRUE(stub_.CloseActive());
    ASSERT_TRUE(WaitForStub([](const StubStatus& s) { return s.presentations.empty(); }));
    MoveTheMouse();
    ExpectText(L"0:");

    // Said once; the deck opened afterwards is announced afresh.
    ASSERT_TRUE(CaptureLookedAgain());
    ASSERT_TRUE(stub_.OpenDeck(alpha));
    MoveTheMouse();
    ExpectText(alphaTitles);
    ExpectText(L"1:a1");

    // PowerPoint quits: the passes fail and write nothing until the stop.
    ASSERT_TRUE(stub_.Shutdown());
    ASSERT_TRUE(CaptureLookedAgain());
    Stop();
    EXPECT_TRUE(CaptureThreadEndedInOrder());
    EXPECT_EQ(channel_.AreaText(), L"");
}

// The mouse moves all the time (its hook signals a thousand times a second):
// the thread looks less often than it is woken, but a slide change in the
// middle of it is still reported.
TEST_F(CaptureThread, ASlideChangeDuringAMouseStormIsStillReported) {
    const std::wstring deck = Deck(L"Storm.ppt",
                                   "slide\ntitle: One\nnotes: first\nslide\ntitle: Two\nnotes: second\n"
                                   "slide\ntitle: Three\nnotes: third\n");
    ASSERT_EQ(Call(L"CALL:POWERPNT.EXE:" + deck + L"<<PPT>"), 1);
    ExpectText(L"<TITLES><Storm.ppt><3>< 1.One>< 2.Two>< 3.Three>");
    ExpectText(L"1:first");
    ASSERT_TRUE(stub_.StartShow(2));
    MoveTheMouse();
    ExpectText(L"2:second");

    // Ends with the test, whatever the test's outcome.
    struct MouseStorm {
        std::atomic<bool> on{true};
        std::thread thread{[this] {
            const UniqueHandle capture(::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"PPTCAPTURE"));
            while (on) {
                ::SetEvent(capture.get());
                ::Sleep(1);
            }
        }};
        ~MouseStorm() {
            on = false;
            thread.join();
        }
    } storm;
    ASSERT_TRUE(stub_.StartShow(3));
    ExpectText(L"3:third");
}

// A deck without slides is open: it is announced, and then nothing more is
// said however often the thread looks (no "0:", which would claim that
// nothing is open, and no title list again).
TEST_F(CaptureThread, ADeckWithoutSlidesIsAnnouncedOnceAndThenLeftAlone) {
    const std::wstring empty = Deck(L"Empty.ppt", "");
    ASSERT_TRUE(powerPoint_.LaunchWith(empty));
    ASSERT_EQ(Call(L"<PPT>"), 1);
    ASSERT_EQ(Call(L"CURRENTWINDOW:PP11FRAMECLASS"), 1);
    ExpectText(L"<TITLES><Empty.ppt><0>");
    for (int look = 0; look < 5; ++look) {
        ASSERT_TRUE(CaptureLookedAgain());
        EXPECT_EQ(channel_.AreaText(), L"") << "look " << look;
    }
}

// A second "<PPT>" while the thread runs: the old thread is stopped as
// "<NOPPT>" stops it, not ended by force in the middle of whatever it does,
// and only then is the next one started, which runs and stops in its turn.
TEST_F(CaptureThread, ARepeatedPptEndsTheRunningThreadInOrderAndStartsANewOne) {
    ASSERT_TRUE(powerPoint_.Launch());
    ASSERT_TRUE(ResetNamedEvent(L"PPTOPENED"));
    ASSERT_EQ(Call(L"<PPT>"), 1);
    ASSERT_TRUE(CaptureWokeOnce());
    ASSERT_EQ(Call(L"<PPT>"), 1);
    EXPECT_TRUE(CaptureThreadEndedInOrder());
    EXPECT_TRUE(CaptureWokeOnce()) << "no capture thread runs after the second <PPT>";
    Stop();
    EXPECT_TRUE(CaptureThreadEndedInOrder());
}

// The host may unload the plug-in while its capture thread runs (without
// "<NOPPT>" first): the thread keeps the library loaded until it has ended,
// and lets go of it then.
TEST_F(CaptureThread, TheThreadKeepsTheLibraryLoadedUntilItHasEnded) {
    ASSERT_TRUE(powerPoint_.Launch());
    ASSERT_TRUE(ResetNamedEvent(L"PPTOPENED"));
    ASSERT_EQ(Call(L"<PPT>"), 1);
    ASSERT_TRUE(CaptureWokeOnce());
    plugin_.Unload();
    EXPECT_TRUE(::GetModuleHandleW(kPluginFileName)) << "unloaded under its running thread";
    ASSERT_TRUE(CaptureWokeOnce()) << "the thread no longer runs";

    // Loaded again, as a host would: the same module, which can stop its thread.
    tests::LoadedPlugin again;
    ASSERT_TRUE(again.loaded());
    stopped_ = true;
    EXPECT_EQ(again.Call(L"<NOPPT>"), 1);
    EXPECT_TRUE(CaptureThreadEndedInOrder());
    again.Unload();
    EXPECT_FALSE(::GetModuleHandleW(kPluginFileName)) << "the ended thread still holds the library";
}

TEST_F(CaptureThread, StopEndsAThreadStillWaitingForAPresentationInOrder) {
    ASSERT_TRUE(powerPoint_.Launch());
    ASSERT_TRUE(ResetNamedEvent(L"PPTOPENED"));
    ASSERT_EQ(Call(L"<PPT>"), 1);
    ASSERT_TRUE(CaptureWokeOnce());
    Stop();
    EXPECT_TRUE(CaptureThreadEndedInOrder());
    EXPECT_EQ(channel_.AreaText(), L"") << "nothing is written before a presentation was announced";
}

// PowerPoint cannot be reached when the capture starts, as one that the
// handset's launch has started but that does not offer its automation yet:
// the thread asks again, and the handset hears of the deck once it answers.
TEST_F(CaptureThread, APowerPointThatCannotBeReachedAtTheStartIsFollowedOnceItAnswers) {
    const std::wstring deck = Deck(L"Late.ppt", "slide\ntitle: Late\nnotes: at last\n");
    ASSERT_TRUE(pptstub::UnregisterStub());
    ASSERT_TRUE(ResetNamedEvent(L"PPTOPENED"));
    ASSERT_EQ(Call(L"<PPT>"), 1);
    // Woken only after a try that found no PowerPoint.
    ASSERT_TRUE(CaptureWokeOnce()) << "the thread gave up";

    ASSERT_TRUE(powerPoint_.Register());
    ASSERT_TRUE(powerPoint_.LaunchWith(deck));
    ASSERT_TRUE(SignalNamedEvent(L"PPTOPENED"));
    ExpectText(L"<TITLES><Late.ppt><1>< 1.Late>");
    ExpectText(L"1:at last");
}

// A "PPTTEXT" that someone else made smaller than the text area: the writer
// must not take the whole mapping for the area and write past its end.
TEST(CaptureThreadArea, AChannelMappingSmallerThanTheAreaIsNeverWrittenTo) {
    pptstub::StandInSession powerPoint(L"telora-capture-area");
    ASSERT_TRUE(powerPoint.Register()) << "a stand-in from earlier is still running";
    const UniqueHandle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"PPTTEXT"));
    const UniqueHandle writeEvent(::CreateEventW(nullptr, TRUE, TRUE, L"PPTEVENTWRITE"));
    const UniqueHandle readEvent(::CreateEventW(nullptr, TRUE, FALSE, L"PPTEVENTREAD"));
    ASSERT_TRUE(mapping && writeEvent && readEvent);
    const UniqueView view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    ASSERT_TRUE(view);

    {
        tests::LoadedPlugin plugin;
        ASSERT_TRUE(plugin.loaded());
        ASSERT_TRUE(powerPoint.Launch());
        ASSERT_EQ(plugin.Call(L"<PPT>"), 1);
        // Releases the wait for a presentation: the title list is due now,
        // and a look after it has ended once the thread looked again.
        ASSERT_EQ(plugin.Call(L"CURRENTWINDOW:PP12FRAMECLASS"), 1);
        ASSERT_TRUE(CaptureLookedAgain());
        EXPECT_EQ(::WaitForSingleObject(readEvent.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a text was handed over";
        EXPECT_EQ(*static_cast<const wchar_t*>(view.get()), L'\0');
        EXPECT_EQ(plugin.Call(L"<NOPPT>"), 1);
        EXPECT_TRUE(CaptureThreadEndedInOrder());
    }
    EXPECT_TRUE(powerPoint.Shutdown());
}

}  // namespace
}  // namespace telora
