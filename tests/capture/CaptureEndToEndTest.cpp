// The whole road of the slide texts: a handset on one end of a cable drives
// Telora.exe on the other, Telora's plug-in follows the PowerPoint stand-in,
// and the titles and current slides come back to the handset as "PPTFILE";
// also with a PowerPoint of the other bitness, which the plug-in's hooks
// cannot reach, and with the frame class of PowerPoint 2010 and later.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "tests/support/TeloraOverCable.h"
#include "tools/pptstub/StandInSession.h"

namespace telora::handset {
namespace {

using pptstub::PptStubClient;
using pptstub::StubStatus;

constexpr DWORD kSlideTextWaitMs = 10000;
// Between two keys, as a presenter: the plug-in looks at each state on its own.
constexpr DWORD kPresenterPauseMs = 700;
constexpr DWORD kCommandGapMs = 300;

class CaptureOverCable : public tests::TeloraOverCable {
protected:
    explicit CaptureOverCable(std::wstring standIn = pptstub::StubProgramPath())
        : powerPoint(L"telora-capture-e2e", std::move(standIn)) {}

    void SetUp() override { RegisterPowerPoint(pptstub::kDefaultFrameClass); }

    void TearDown() override {
        TeloraOverCable::TearDown();
        EXPECT_TRUE(powerPoint.Shutdown());
    }

    void RegisterPowerPoint(const std::wstring& frameClass) {
        ASSERT_TRUE(powerPoint.Register(frameClass)) << "a stand-in from earlier is still running";
    }

    std::wstring Deck(const std::wstring& fileName, const std::string& content) {
        const std::wstring path = powerPoint.WriteDeck(fileName, content);
        EXPECT_FALSE(path.empty());
        return path;
    }

    // One read of the host carries one command: a handset never sends the
    // next before the host has had time to read the last.
    void Send(const std::wstring& command) {
        ASSERT_TRUE(handset.SendCommand(command));
        ::Sleep(kCommandGapMs);
    }

    void Key(const wchar_t* code) {
        ::Sleep(kPresenterPauseMs);
        Send(std::wstring(L"PP11FRAMECLASS:") + code);
    }

    // The next slide text; replies to the handset's own queries may come first.
    void ExpectSlideText(const std::wstring& expected) {
        const auto message =
            handset.WaitFor([](const HostMessage& m) { return m.kind == HostMessageKind::SlideText; }, kSlideTextWaitMs);
        ASSERT_TRUE(message) << "no PPTFILE; expected " << ::testing::PrintToString(expected);
        EXPECT_EQ(message->text, expected);
        EXPECT_EQ(message->byteCount, expected.size() * sizeof(wchar_t));
    }

    pptstub::StandInSession powerPoint;
    const PptStubClient& stub = powerPoint.client();
};

TEST_F(CaptureOverCable, HandsetFollowsDecksAndShowUntilItStops) {
    const std::wstring talk = Deck(L"Talk.ppt",
                                   "slide\ntitle: Welcome\nnotes: Hello\n"
                                   "slide\nnotes: no title here\n"
                                   "slide\ntitle: A title of exactly forty characters here\nnotes: last\n");
    const std::wstring extra = Deck(L"Extra.ppt", "slide\ntitle: Extra\nnotes: more\n");

    StartTelora();
    Send(L"LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ");
    Send(L"CALL:POWERPNT.EXE:" + talk + L"<<PPT>");
    ExpectSlideText(L"<TITLES><Talk.ppt><3>< 1.Welcome>< 2. >< 3.A title of exactly forty characters>");
    ExpectSlideText(L"1:Hello");

    Key(L"0X74");  // F5
    ExpectSlideText(L"1:Hello");
    Key(L"0X25");  // Left on the first slide moves nothing and reports nothing
    Key(L"0X27");
    ExpectSlideText(L"2:no title here");
    Key(L"0X27");
    ExpectSlideText(L"3:last");
    Key(L"0X27");  // the end-of-show screen reports nothing
    ASSERT_TRUE(stub.WaitForStatus([](const StubStatus& s) { return s.showPosition == 4; }, 5000));
    Key(L"0X25");  // back on the last slide: reported again
    ExpectSlideText(L"3:last");
    Key(L"0X1B");  // Esc: the edit view on the same slide, nothing new

    // A second deck becomes active; the handset's window query wakes the plug-in.
    ::Sleep(kPresenterPauseMs);
    Send(L"CALL:POWERPNT.EXE:" + extra + L"<");
    Send(L"CURRENTWINDOW:PP11FRAMECLASS");
    ExpectSlideText(L"<TITLES><Extra.ppt><1>< 1.Extra>");
    ExpectSlideText(L"1:more");

    // The presenter closes both decks and moves the mouse.
    ASSERT_TRUE(stub.CloseActive());
    ASSERT_TRUE(stub.CloseActive());
    ASSERT_TRUE(stub.WaitForStatus([](const StubStatus& s) { return s.presentations.empty(); }, 5000));
    {
        const UniqueHandle capture(::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"PPTCAPTURE"));
        ASSERT_TRUE(capture);
        ::SetEvent(capture.get());
    }
    ExpectSlideText(L"0:");

    ::Sleep(kPresenterPauseMs);
    Send(L"<NOPPT>");
    // Not even the text still standing in the area comes again.
    for (const auto& message : handset.CollectFor(2000)) {
        EXPECT_NE(message.kind, HostMessageKind::SlideText) << "a slide text after <NOPPT>";
    }
}

// Another PowerPoint than the one the suite runs against: the stand-in of
// the other bitness (its keys are followed up by the plug-in itself, since
// no hook of this build runs inside it), or one whose frame has the class of
// PowerPoint 2010 and later.
struct OtherPowerPoint {
    const char* name;
    std::wstring program;
    const wchar_t* frameClass;
};

void PrintTo(const OtherPowerPoint& powerPoint, std::ostream* out) { *out << powerPoint.name; }

class CaptureWithOtherPowerPoint : public CaptureOverCable, public ::testing::WithParamInterface<OtherPowerPoint> {
protected:
    CaptureWithOtherPowerPoint() : CaptureOverCable(GetParam().program) {}
    void SetUp() override { RegisterPowerPoint(GetParam().frameClass); }
};

TEST_P(CaptureWithOtherPowerPoint, WindowQueryKeysAndJumpsReachItAndItsSlidesAreReported) {
    const std::wstring talk = Deck(L"Talk.ppt",
                                   "slide\ntitle: One\nnotes: first\n"
                                   "slide\ntitle: Two\nnotes: second\n"
                                   "slide\ntitle: Three\nnotes: third\n");
    ASSERT_TRUE(powerPoint.LaunchWith(talk));
    ASSERT_NE(::FindWindowW(GetParam().frameClass, nullptr), nullptr);

    StartTelora();
    Send(L"LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ");
    Send(L"<PPT>");
    Send(L"CURRENTWINDOW:PP11FRAMECLASS");
    const auto answer = handset.WaitFor(L"CURRENTWINDOW:*", kSlideTextWaitMs);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, L"CURRENTWINDOW:TRUE");
    ExpectSlideText(L"<TITLES><Talk.ppt><3>< 1.One>< 2.Two>< 3.Three>");
    ExpectSlideText(L"1:first");

    Key(L"0X74");  // F5 reaches the frame: the show starts, its slide is reported afresh
    ASSERT_TRUE(stub.WaitForStatus([](const StubStatus& s) { return s.showRunning; }, kSlideTextWaitMs));
    ExpectSlideText(L"1:first");
    Key(L"0X27");
    ExpectSlideText(L"2:second");
    Key(L"0X25");
    ExpectSlideText(L"1:first");
    Key(L"GOTO3");
    ExpectSlideText(L"3:third");
    EXPECT_EQ(stub.Status().value_or(StubStatus{}).showPosition, 3);
}

std::vector<OtherPowerPoint> OtherPowerPoints() {
    std::vector<OtherPowerPoint> variants = {
        {"PowerPoint2010Frame", pptstub::StubProgramPath(), L"PPTFrameClass"},
    };
#ifdef TELORA_OTHER_BITNESS_BIN
    // The same stand-in built for the other bitness, in that build's bin folder.
    const std::wstring relative = telora::ProgramFolder() + L"\\" TELORA_OTHER_BITNESS_BIN L"\\POWERPNT.exe";
    wchar_t full[MAX_PATH * 4] = {};
    ::GetFullPathNameW(relative.c_str(), MAX_PATH * 4, full, nullptr);
    variants.push_back({"OtherBitness", full, pptstub::kDefaultFrameClass});
#endif
    return variants;
}

INSTANTIATE_TEST_SUITE_P(PowerPoint, CaptureWithOtherPowerPoint, ::testing::ValuesIn(OtherPowerPoints()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telora::handset
