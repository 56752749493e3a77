// The command reader on a real link: the host end of a null-modem cable runs
// the reader of a whole host core, the test plays the handset on the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "common/Handles.h"
#include "host/link/SerialLink.h"
#include "host/protocol/HostCore.h"
#include "res/StringIds.h"
#include "tests/protocol/TestPluginApi.h"
#include "tests/support/CableEnd.h"
#include "tests/support/Desktop.h"
#include "tests/support/LinkOnCable.h"
#include "tests/support/TestBed.h"

namespace telora {
namespace {

using tests::CableEnd;
using tests::kTestPluginFile;
using tests::MessageRecorder;
using tests::Repeat;
using tests::TestPluginControl;
using tests::WireBytes;
using tests::WireMessage;

// How long the handset listens to be sure that nothing (more) comes.
constexpr DWORD kQuietMs = 600;
constexpr DWORD kWaitMs = 5000;
// How long the handset waits for the answer to its window query before it
// asks again.
constexpr DWORD kQueryRepeatMs = 1000;

bool SlideTextMappingExists() {
    UniqueHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, L"PPTTEXT"));
    return mapping.valid();
}

// Polls until the channel's area exists (or no longer does).
bool WaitForMapping(bool exists) {
    for (DWORD waited = 0; SlideTextMappingExists() != exists; waited += 20) {
        if (waited >= kWaitMs) return false;
        ::Sleep(20);
    }
    return true;
}

// Polls until the recording plug-in is loaded into this process.
bool WaitForModule() {
    for (DWORD waited = 0; !::GetModuleHandleW(kTestPluginFile); waited += 20) {
        if (waited >= kWaitMs) return false;
        ::Sleep(20);
    }
    return true;
}

UniqueWindow OwnerWindow() {
    return UniqueWindow(::CreateWindowExW(0, L"STATIC", L"owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
}

class Reader : public tests::HostOnCable {
protected:
    void SetUp() override {
        HostOnCable::SetUp();
        owner_ = OwnerWindow();
        core_.window.Attach(owner_.get());
    }

    void TearDown() override {
        HostOnCable::TearDown();
        core_.window.Detach();
    }

    void StartReader() { ASSERT_TRUE(core_.reader.StartReader()); }

    // The reader's result once it has ended by itself; -1 while it runs.
    long ReaderResultWithin(DWORD milliseconds) {
        if (::WaitForSingleObject(core_.reader.exitEvent(), milliseconds) != WAIT_OBJECT_0) return -1;
        return static_cast<long>(core_.reader.result());
    }

    void BindTestPlugin() {
        ASSERT_EQ(core_.plugin.BindPlugin(L"LIB:PROTOCOLTESTPLUGIN.DLL,ZEDU_TEST_ENTRY"), 1);
        ASSERT_TRUE(plugin_.Attach());
    }

    // The first message back once the window query is answered. The reader
    // takes one message per read, and a query that shares a read with the
    // command sent just before counts as that command, so the query is asked
    // again until something comes back. Whatever the reader sends for the
    // commands before the query comes before the query's answer.
    std::optional<std::wstring> FirstMessageAfterTheQuery() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!handset_.SendText(L"CURRENTWINDOW:")) break;
            if (auto message = handset_.NextMessage(kQueryRepeatMs)) return message;
        }
        return std::nullopt;
    }

    std::string Exchange(const std::wstring& text, size_t answerBytes) {
        EXPECT_TRUE(handset_.SendText(text));
        return handset_.Receive(answerBytes);
    }

    UniqueWindow owner_;
    MessageRecorder messages_;
    TestPluginControl plugin_;
};

const std::string kFiveNext = Repeat(WireMessage(L"NEXT"), 5);

TEST_F(Reader, AnswersAnAcceptedGreetingWithFiveNextAndARejectedOneWithNothing) {
    StartReader();

    EXPECT_EQ(Exchange(L"hello kemutest-esf-x rest", kFiveNext.size()), kFiveNext);
    EXPECT_EQ(handset_.ReceiveFor(kQuietMs), "");
    EXPECT_EQ(link_.state.EsfCapability.load(), 1);

    ASSERT_TRUE(handset_.SendText(L"KEMUTEST-ESF"));
    EXPECT_EQ(handset_.ReceiveFor(kQuietMs), "");
    EXPECT_EQ(link_.state.EsfCapability.load(), 0);

    EXPECT_EQ(Exchange(L"KEMUTEST", kFiveNext.size()), kFiveNext);
    EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(Reader, KemustopIsAStopOnlyWithEsfAndIsThenAlwaysConfirmed) {
    BindTestPlugin();
    StartReader();
    const std::string confirmation = WireMessage(L"FILEPATH:END");

    // Without ESF it is an ordinary command for the plug-in.
    ASSERT_EQ(Exchange(L"KEMUTEST", kFiveNext.size()), kFiveNext);
    ASSERT_TRUE(handset_.SendText(L"KEMUSTOP"));
    ASSERT_TRUE(plugin_.WaitForCalls(1));
    EXPECT_STREQ(plugin_.Call(0).text, L"KEMUSTOP");
    EXPECT_EQ(handset_.ReceiveFor(kQuietMs), "");

    ASSERT_EQ(Exchange(L"KEMUTEST-ESF ", kFiveNext.size()), kFiveNext);
    EXPECT_EQ(Exchange(L"kemustop", confirmation.size()), confirmation) << "no listing runs";

    EXPECT_EQ(plugin_.CallCount(), 1);
}

TEST_F(Reader, WindowQueryGetsExactlyOneAnswerWithOrWithoutAPlugin) {
    StartReader();
    const std::string no = WireMessage(L"CURRENTWINDOW:FALSE");
    const std::string yes = WireMessage(L"CURRENTWINDOW:TRUE");

    EXPECT_EQ(Exchange(L"CURRENTWINDOW:", no.size()), no);
    EXPECT_EQ(handset_.ReceiveFor(kQuietMs), "");

    BindTestPlugin();
    struct Case {
        int pluginResult;
        const std::string& answer;
    } cases[] = {{1, yes}, {0, no}, {-5, yes}};
    for (const auto& c : cases) {
        plugin_.SetResult(c.pluginResult);
        EXPECT_EQ(Exchange(L"currentwindow:", c.answer.size()), c.answer) << c.pluginResult;
        EXPECT_EQ(handset_.ReceiveFor(kQuietMs), "") << c.pluginResult;
    }
    ASSERT_EQ(plugin_.CallCount(), 3);
    EXPECT_STREQ(plugin_.Call(0).text, L"CURRENTWINDOW:");
    EXPECT_EQ(plugin_.Call(0).byteCount, 30);
}

TEST_F(Reader, AFullReadEndsInsideTheBufferWhileThePluginGetsTheWholeCount) {
    BindTestPlugin();
    StartReader();

    std::wstring text;
    for (int i = 0; i < 1100; ++i) text.push_back(static_cast<wchar_t>(L'a' + i % 26));
    ASSERT_TRUE(handset_.SendBytes(WireBytes(text)));
    ASSERT_TRUE(plugin_.WaitForCalls(2));

    std::wstring upper = text;
    for (auto& unit : upper) unit = static_cast<wchar_t>(unit - L'a' + L'A');
    const auto first = plugin_.Call(0);
    EXPECT_EQ(first.byteCount, 2048);
    EXPECT_EQ(first.textUnits, 1024);
    EXPECT_EQ(std::wstring(first.text, 1024), upper.substr(0, 1024));
    const auto rest = plugin_.Call(1);
    EXPECT_EQ(rest.byteCount, 152);
    EXPECT_EQ(std::wstring(rest.text), upper.substr(1024));
}

TEST_F(Reader, PresentationCommandsReachThePluginInsideTheSlideTextChannelsLifetime) {
    BindTestPlugin();
    StartReader();

    ASSERT_TRUE(handset_.SendText(L"PPTFRAME,39<PPT>"));
    ASSERT_TRUE(plugin_.WaitForCalls(1));
    EXPECT_TRUE(SlideTextMappingExists());
    EXPECT_TRUE(core_.slideText.relayRecorded());
    EXPECT_EQ(plugin_.Call(0).sawSlideText, 1) << "<PPT> must come after the opening";

    ASSERT_TRUE(handset_.SendText(L"end<noppt>"));
    ASSERT_TRUE(plugin_.WaitForCalls(2));
    EXPECT_EQ(plugin_.Call(1).sawSlideText, 1) << "<NOPPT> must come before the closing";
    EXPECT_STREQ(plugin_.Call(1).text, L"END<NOPPT>");
    EXPECT_TRUE(WaitForMapping(false));
    EXPECT_FALSE(core_.slideText.relayRecorded());

    ASSERT_TRUE(handset_.SendText(L"<PPT>both<NOPPT>"));
    ASSERT_TRUE(plugin_.WaitForCalls(3));
    EXPECT_EQ(plugin_.Call(2).sawSlideText, 1);
    EXPECT_TRUE(WaitForMapping(false));

    ASSERT_TRUE(handset_.SendText(L"PPTFRAME,34"));
    ASSERT_TRUE(plugin_.WaitForCalls(4));
    EXPECT_EQ(plugin_.Call(3).byteCount, 24);
    EXPECT_EQ(handset_.ReceiveFor(kQuietMs), "");
}

TEST_F(Reader, CommandsWithoutAPluginAreDroppedAndTheReaderGoesOn) {
    StartReader();
    ASSERT_TRUE(handset_.SendText(L"<PPT>"));
    EXPECT_TRUE(WaitForMapping(true)) << "<PPT> opens the channel even without a plug-in";
    ASSERT_TRUE(handset_.SendText(L"<NOPPT>"));
    EXPECT_TRUE(WaitForMapping(false));
    ASSERT_TRUE(handset_.SendText(L"PPTFRAME,39"));

    EXPECT_EQ(FirstMessageAfterTheQuery(), std::wstring(L"CURRENTWINDOW:FALSE")) << "nothing else may come first";
    EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(Reader, FailedBindingEndsTheReaderAndANewReaderBindsAgain) {
    StartReader();
    ASSERT_TRUE(handset_.SendText(L"LIB:PROTOCOLTESTPLUGIN.DLL"));
    ASSERT_EQ(ReaderResultWithin(5000), 0);

    // The binding's own box (owned by the window) and the reader's (no
    // owner); each on a thread of its own, so in either order.
    auto boxes = messages_.WaitForMessages(2);
    ASSERT_EQ(boxes.size(), 2u);
    if (boxes[0].owner == nullptr) std::swap(boxes[0], boxes[1]);
    EXPECT_EQ(boxes[0].textId, static_cast<UINT>(IDS_PLUGIN_LOAD_FAILED));
    EXPECT_EQ(boxes[0].owner, owner_.get());
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_ICONEXCLAMATION | MB_OK));
    EXPECT_EQ(boxes[1].textId, static_cast<UINT>(IDS_PLUGIN_LOAD_FAILED));
    EXPECT_EQ(boxes[1].captionId, static_cast<UINT>(IDS_APP_TITLE));
    EXPECT_EQ(boxes[1].owner, nullptr);
    EXPECT_EQ(boxes[1].flags, static_cast<UINT>(MB_OK));

    // The ended reader left its record and set event for the stop protocol.
    EXPECT_TRUE(core_.reader.recorded());
    EXPECT_EQ(core_.reader.StopReader(), kReaderFailed);
    EXPECT_FALSE(core_.reader.recorded());
    EXPECT_EQ(core_.reader.exitEvent(), nullptr);

    StartReader();
    ASSERT_TRUE(handset_.SendText(L"lib:protocoltestplugin.dll,zedu_test_entry"));
    ASSERT_TRUE(WaitForModule()) << "the second reader did not bind";
    ASSERT_TRUE(plugin_.Attach());
    // Loaded is not yet bound: the reader keeps the module once the export is found.
    ASSERT_TRUE(tests::WaitFor([this] { return core_.plugin.module() != nullptr; }, kWaitMs));
    const HMODULE bound = core_.plugin.module();

    // A later "LIB:" is ignored without a word, whatever it names.
    ASSERT_TRUE(handset_.SendText(L"LIB:NOSUCHPLUGIN.DLL"));
    EXPECT_EQ(FirstMessageAfterTheQuery(), std::wstring(L"CURRENTWINDOW:FALSE")) << "nothing else may come first";
    EXPECT_EQ(core_.plugin.module(), bound);
    EXPECT_EQ(messages_.Messages().size(), 2u);
    // The plug-in saw the window queries and nothing of the "LIB:".
    ASSERT_GE(plugin_.CallCount(), 1);
    for (int i = 0; i < plugin_.CallCount(); ++i) EXPECT_STREQ(plugin_.Call(i).text, L"CURRENTWINDOW:") << i;
    EXPECT_EQ(ReaderResultWithin(0), -1);
}

TEST_F(Reader, StopWhileWaitingForInputEndsTheReaderWithOne) {
    StartReader();
    // Answered: the reader is back in its wait for input.
    ASSERT_EQ(Exchange(L"KEMUTEST", kFiveNext.size()), kFiveNext);
    EXPECT_EQ(core_.reader.StopReader(), kReaderStopped);
    EXPECT_FALSE(core_.reader.recorded());
    EXPECT_EQ(core_.reader.exitEvent(), nullptr);
    EXPECT_TRUE(messages_.Messages().empty());
}

TEST(ReaderFailure, AReadWithoutAPortIsReportedAndEndsTheReaderWithZero) {
    MessageRecorder messages;
    UniqueWindow owner = OwnerWindow();
    SerialLink link;
    HostCore core{link};
    core.window.Attach(owner.get());

    ASSERT_TRUE(core.reader.StartReader());
    ASSERT_EQ(::WaitForSingleObject(core.reader.exitEvent(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(core.reader.result(), kReaderFailed);

    // The link's own "nothing to read" and the reader's "link lost".
    const auto boxes = messages.WaitForMessages(2);
    ASSERT_EQ(boxes.size(), 2u);
    const auto lost = std::find_if(boxes.begin(), boxes.end(),
                                   [](const AppMessage& box) { return box.textId == IDS_READ_FAILED; });
    ASSERT_NE(lost, boxes.end());
    EXPECT_EQ(lost->captionId, static_cast<UINT>(IDS_APP_TITLE));
    EXPECT_EQ(lost->owner, owner.get());
    EXPECT_EQ(lost->flags, static_cast<UINT>(MB_OK));

    // Finds the event already set.
    EXPECT_EQ(core.reader.StopReader(), kReaderFailed);
    EXPECT_FALSE(core.reader.recorded());
    core.window.Detach();
}

}  // namespace
}  // namespace telora
