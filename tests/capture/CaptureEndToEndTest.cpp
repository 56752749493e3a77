// The whole road of the slide texts: a handset on one end of a cable drives
// Telora.exe on the other, Telora's plug-in follows the PowerPoint stand-in,
// and the titles and current slides come back to the handset as "PPTFILE".
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "tests/support/TeloraOverCable.h"
#include "tools/pptstub/PptStubClient.h"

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
    static void SetUpTestSuite() { ASSERT_TRUE(pptstub::RegisterStub()); }

    void SetUp() override { ASSERT_TRUE(stub.Shutdown()) << "a stand-in from earlier is still running"; }

    void TearDown() override {
        TeloraOverCable::TearDown();
        EXPECT_TRUE(stub.Shutdown());
    }

    std::wstring Deck(const std::wstring& fileName, const std::string& content) {
        const std::wstring path = folder.path() + L"\\" + fileName;
        EXPECT_TRUE(pptstub::WriteDeckFile(path, content));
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

    PptStubClient stub;
    tests::ScratchFolder folder{L"telora-capture-e2e"};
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

}  // namespace
}  // namespace telora::handset
