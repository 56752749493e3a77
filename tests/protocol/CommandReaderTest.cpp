// The command reader on a real link: the host end of a null-modem cable runs
// the reader with a real SerialLink, the test plays the handset on the other.
#include <gtest/gtest.h>

#include <string>

#include "host/link/LinkState.h"
#include "host/link/SerialLink.h"
#include "host/protocol/CommandReader.h"
#include "host/protocol/ProtocolState.h"
#include "host/ui/HostDialog.h"
#include "res/StringIds.h"
#include "tests/protocol/TestPluginApi.h"
#include "tests/support/CableEnd.h"
#include "tests/support/SharedWords.h"
#include "tests/support/TestBed.h"

namespace telora {
namespace {

using testing::CableEnd;
using testing::kTestPluginFile;
using testing::MessageRecorder;
using testing::Repeat;
using testing::ResetProtocolWords;
using testing::TestPluginControl;
using testing::WireBytes;
using testing::WireMessage;

// Time for the reader to take a message that has no answer (it polls the
// port every 100 ms) before the handset sends the next one.
constexpr DWORD kSettleMs = 400;
// How long the handset listens to be sure that nothing (more) comes.
constexpr DWORD kQuietMs = 600;

bool SlideTextMappingExists() {
    UniqueHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, L"PPTTEXT"));
    return mapping.valid();
}

class Reader : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProtocolWords();
        const auto pair = testing::FirstComPair();
        ASSERT_NE(pair.a, 0);
        owner_.reset(::CreateWindowExW(0, L"STATIC", L"owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
        dialog_.window = owner_.get();
        dialog_.serialLink = &link_;
        ASSERT_TRUE(handset_.Open(pair.a, testing::kLeftoverDrainMs));
        ASSERT_EQ(SerialLink::OpenPort(PortPath(pair.b).c_str(), &hostPort_), kPortOpened);
        Link().connectedHandle = hostPort_;
        link_.connectedPort = pair.b;
    }

    void TearDown() override {
        dialog_.StopReader();
        // A listing that a "TYPE:" started works on the dialog, which goes away next.
        Protocol().ListingStop = 1;
        dialog_.listingThread.WaitAndClear();
        dialog_.ReleasePlugin();
        Link().connectedHandle = INVALID_HANDLE_VALUE;
        SerialLink::ClosePort(hostPort_);
        ResetProtocolWords();
    }

    void StartReader() {
        ASSERT_TRUE(dialog_.StartReader());
        // Kept apart from the record, which the stop protocol clears, to read the result.
        HANDLE thread = nullptr;
        ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), dialog_.readerThread.handle.get(),
                                      ::GetCurrentProcess(), &thread, SYNCHRONIZE | THREAD_QUERY_INFORMATION,
                                      FALSE, 0));
        readerThread_.reset(thread);
    }

    // The reader's result once it has ended by itself; -1 while it runs.
    long ReaderResultWithin(DWORD milliseconds) {
        if (::WaitForSingleObject(readerThread_.get(), milliseconds) != WAIT_OBJECT_0) return -1;
        DWORD result = 0;
        ::GetExitCodeThread(readerThread_.get(), &result);
        return static_cast<long>(result);
    }

    void BindTestPlugin() {
        ASSERT_EQ(dialog_.BindPlugin(L"LIB:PROTOCOLTESTPLUGIN.DLL,ZEDU_TEST_ENTRY"), 1);
        ASSERT_TRUE(plugin_.Attach());
    }

    // Sends a text the host does not answer and gives the reader time to take it.
    void SendUnanswered(const std::wstring& text) {
        ASSERT_TRUE(handset_.SendText(text));
        ::Sleep(kSettleMs);
    }

    std::string Exchange(const std::wstring& text, size_t answerBytes) {
        EXPECT_TRUE(handset_.SendText(text));
        return handset_.Receive(answerBytes);
    }

    UniqueWindow owner_;
    SerialLink link_;
    HostDialog dialog_;
    HANDLE hostPort_ = INVALID_HANDLE_VALUE;
    CableEnd handset_;
    MessageRecorder messages_;
    UniqueHandle readerThread_;
    TestPluginControl plugin_;
};

const std::string kFiveNext = Repeat(WireMessage(L"NEXT"), 5);

TEST_F(Reader, AnswersAnAcceptedGreetingWithFiveNextAndARejectedOneWithNothing) {
    StartReader();

    EXPECT_EQ(Exchange(L"hello kemutest-esf-x rest", kFiveNext.size()), kFiveNext);
    EXPECT_EQ(handset_.ReceiveFor(kQuietMs), "");
    EXPECT_EQ(Link().EsfCapability.load(), 1);

    ASSERT_TRUE(handset_.SendText(L"KEMUTEST-ESF"));
    EXPECT_EQ(handset_.ReceiveFor(kQuietMs + kSettleMs), "");
    EXPECT_EQ(Link().EsfCapability.load(), 0);

    EXPECT_EQ(Exchange(L"KEMUTEST", kFiveNext.size()), kFiveNext);
    EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(Reader, KemustopStopsTheRunningListingOnlyWithEsfAndIsAlwaysConfirmed) {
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

    // A listing that takes its time to notice the stop: the confirmation comes after it ended.
    std::atomic<bool> listingEnded{false};
    struct Listing {
        std::atomic<bool>* ended;
        static DWORD WINAPI Run(LPVOID self) {
            while (Protocol().ListingStop == 0) ::Sleep(10);
            ::Sleep(300);
            *static_cast<Listing*>(self)->ended = true;
            return 0;
        }
    } listing{&listingEnded};
    Protocol().ListingActive = 1;
    ASSERT_TRUE(StartThread(dialog_.listingThread, &Listing::Run, &listing));
    HANDLE listingThread = dialog_.listingThread.handle.get();

    EXPECT_EQ(Exchange(L"KEMUSTOP", confirmation.size()), confirmation);
    EXPECT_TRUE(listingEnded);
    EXPECT_FALSE(dialog_.listingThread.recorded());
    EXPECT_EQ(Protocol().ListingStop.load(), 1);
    EXPECT_EQ(plugin_.CallCount(), 1);
    if (dialog_.listingThread.recorded()) {
        ::WaitForSingleObject(listingThread, INFINITE);
        dialog_.listingThread.Clear();
    }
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
    const bool channelOpened = SlideTextMappingExists();
    // The host claims a relay only for a channel that really exists.
    EXPECT_EQ(dialog_.relayThread.recorded(), channelOpened);
    EXPECT_EQ(plugin_.Call(0).sawSlideText, channelOpened ? 1 : 0) << "<PPT> must come after the opening";

    ASSERT_TRUE(handset_.SendText(L"end<noppt>"));
    ASSERT_TRUE(plugin_.WaitForCalls(2));
    ::Sleep(kSettleMs);
    EXPECT_EQ(plugin_.Call(1).sawSlideText, channelOpened ? 1 : 0) << "<NOPPT> must come before the closing";
    EXPECT_STREQ(plugin_.Call(1).text, L"END<NOPPT>");
    EXPECT_FALSE(SlideTextMappingExists());
    EXPECT_FALSE(dialog_.relayThread.recorded());

    ASSERT_TRUE(handset_.SendText(L"<PPT>both<NOPPT>"));
    ASSERT_TRUE(plugin_.WaitForCalls(3));
    ::Sleep(kSettleMs);
    EXPECT_EQ(plugin_.Call(2).sawSlideText, channelOpened ? 1 : 0);
    EXPECT_FALSE(SlideTextMappingExists());

    ASSERT_TRUE(handset_.SendText(L"PPTFRAME,34"));
    ASSERT_TRUE(plugin_.WaitForCalls(4));
    EXPECT_EQ(plugin_.Call(3).byteCount, 24);
    EXPECT_EQ(handset_.ReceiveFor(kQuietMs), "");
}

TEST_F(Reader, CommandsWithoutAPluginAreDroppedAndTheReaderGoesOn) {
    StartReader();
    SendUnanswered(L"PPTFRAME,39");
    SendUnanswered(L"<PPT>");
    EXPECT_EQ(dialog_.relayThread.recorded(), SlideTextMappingExists());
    SendUnanswered(L"<NOPPT>");
    EXPECT_FALSE(SlideTextMappingExists());

    EXPECT_EQ(handset_.ReceiveFor(kQuietMs), "");
    EXPECT_TRUE(messages_.Messages().empty());
    const std::string no = WireMessage(L"CURRENTWINDOW:FALSE");
    EXPECT_EQ(Exchange(L"CURRENTWINDOW:", no.size()), no);
}

TEST_F(Reader, ListingStartClearsAnEarlierStop) {
    StartReader();
    Protocol().ListingStop = 1;
    SendUnanswered(L"type:");
    EXPECT_EQ(Protocol().ListingStop.load(), 0);
}

TEST_F(Reader, FailedBindingEndsTheReaderAndANewReaderBindsAgain) {
    StartReader();
    ASSERT_TRUE(handset_.SendText(L"LIB:PROTOCOLTESTPLUGIN.DLL"));
    ASSERT_EQ(ReaderResultWithin(5000), 0);

    auto boxes = messages_.Messages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].textId, static_cast<UINT>(IDS_PLUGIN_LOAD_FAILED));
    EXPECT_EQ(boxes[0].owner, owner_.get());
    EXPECT_EQ(boxes[1].textId, static_cast<UINT>(IDS_PLUGIN_LOAD_FAILED));
    EXPECT_EQ(boxes[1].captionId, static_cast<UINT>(IDS_APP_TITLE));
    EXPECT_EQ(boxes[1].owner, nullptr);
    EXPECT_EQ(boxes[1].flags, static_cast<UINT>(MB_OK));

    // The ended reader left its record and set event for the stop protocol.
    EXPECT_TRUE(dialog_.readerThread.recorded());
    dialog_.StopReader();
    EXPECT_FALSE(dialog_.readerThread.recorded());
    EXPECT_FALSE(Protocol().ReaderExitEvent.valid());
    Protocol().ReaderStop = 0;

    StartReader();
    SendUnanswered(L"lib:protocoltestplugin.dll,zedu_test_entry");
    ASSERT_TRUE(plugin_.Attach()) << "the second reader did not bind";
    const HMODULE bound = dialog_.pluginModule;

    // A later "LIB:" is ignored without a word, whatever it names.
    SendUnanswered(L"LIB:NOSUCHPLUGIN.DLL");
    EXPECT_EQ(dialog_.pluginModule, bound);
    EXPECT_EQ(messages_.Messages().size(), 2u);
    EXPECT_EQ(handset_.ReceiveFor(kQuietMs), "");
    const std::string no = WireMessage(L"CURRENTWINDOW:FALSE");
    EXPECT_EQ(Exchange(L"CURRENTWINDOW:", no.size()), no);
    EXPECT_EQ(plugin_.CallCount(), 1);
    EXPECT_EQ(ReaderResultWithin(0), -1);
}

TEST_F(Reader, StopWhileWaitingForInputEndsTheReaderWithOne) {
    StartReader();
    ::Sleep(kSettleMs);  // into the wait for input
    dialog_.StopReader();

    // The thread sets its exit event as its last act, so it ends right after.
    EXPECT_EQ(ReaderResultWithin(5000), 1);
    EXPECT_FALSE(dialog_.readerThread.recorded());
    EXPECT_FALSE(Protocol().ReaderExitEvent.valid());
    EXPECT_EQ(Protocol().ReaderStop.load(), 1);
    EXPECT_TRUE(messages_.Messages().empty());
}

TEST(ReaderFailure, AReadWithoutAPortIsReportedAndEndsTheReaderWithZero) {
    ResetProtocolWords();
    MessageRecorder messages;
    UniqueWindow owner(::CreateWindowExW(0, L"STATIC", L"owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
    SerialLink link;
    HostDialog dialog;
    dialog.window = owner.get();
    dialog.serialLink = &link;

    ASSERT_TRUE(dialog.StartReader());
    ASSERT_EQ(::WaitForSingleObject(Protocol().ReaderExitEvent.get(), 5000), WAIT_OBJECT_0);
    DWORD result = 99;
    ::WaitForSingleObject(dialog.readerThread.handle.get(), 5000);
    ::GetExitCodeThread(dialog.readerThread.handle.get(), &result);
    EXPECT_EQ(result, 0u);

    const auto boxes = messages.Messages();
    ASSERT_FALSE(boxes.empty());
    const AppMessage& last = boxes.back();
    EXPECT_EQ(last.textId, static_cast<UINT>(IDS_READ_FAILED));
    EXPECT_EQ(last.captionId, static_cast<UINT>(IDS_APP_TITLE));
    EXPECT_EQ(last.owner, owner.get());
    EXPECT_EQ(last.flags, static_cast<UINT>(MB_OK));

    dialog.StopReader();  // finds the event already set
    EXPECT_FALSE(dialog.readerThread.recorded());
    ResetProtocolWords();
}

TEST(ReaderFailure, AReaderWithoutItsDialogOnlySignalsItsEnd) {
    Protocol().ReaderExitEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_EQ(CommandReader(nullptr), 0u);
    EXPECT_EQ(::WaitForSingleObject(Protocol().ReaderExitEvent.get(), 0), WAIT_OBJECT_0);
    Protocol().ReaderExitEvent.reset();
}

}  // namespace
}  // namespace telora
