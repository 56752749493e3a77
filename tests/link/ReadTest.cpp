// What the reader takes from the link, and how it waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/link/SerialLink.h"
#include "res/StringIds.h"
#include "tests/link/LinkBed.h"
#include "tests/support/TestBed.h"

namespace telora::tests {
namespace {

std::wstring Letters(size_t count) {
    std::wstring text;
    for (size_t i = 0; i < count; ++i) text.push_back(static_cast<wchar_t>(L'a' + i % 26));
    return text;
}

// A unit is never half sent, so an odd byte that no partner follows within
// the link's gap is a stray: it is dropped, and the next message still reads
// whole instead of one byte off for ever.
TEST_F(LinkOnCable, AStrayOddByteIsDroppedAndTheNextMessageReadsWhole) {
    struct Case {
        const char* what;
        std::string first;      // what arrives first
        int firstResult;        // what ReadText makes of it
    } cases[] = {
        {"a message with an odd byte at its end", std::string("H\0I", 3), 2},
        {"a lone byte", std::string("I", 1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wchar_t buffer[1024] = {};
        handset_.SendBytes(c.first);
        {
            BackgroundRead read(link_, buffer, 1024);
            ASSERT_TRUE(read.Ends()) << "an odd byte must not make the reader wait";
            EXPECT_EQ(read.Result(), c.firstResult);
        }
        if (c.firstResult == 2) {
            EXPECT_EQ(buffer[0], L'H');
        }
        EXPECT_EQ(QueuedBytes(host_.port), 0u);

        handset_.SendBytes(WireMessage(L"OK"));
        BackgroundRead read(link_, buffer, 1024);
        ASSERT_TRUE(read.Ends());
        EXPECT_EQ(read.Result(), 6);
        EXPECT_EQ(std::wstring(buffer), L"OK");
    }
    EXPECT_EQ(link_.state.abortIo.load(), 0);
}

// A message that arrives in pieces a few milliseconds apart is still one read.
TEST_F(LinkOnCable, AMessageArrivingInPiecesIsReadWhole) {
    wchar_t buffer[64] = {};
    BackgroundRead reader(link_, buffer, 64);
    const std::string bytes = WireMessage(L"CURRENTWINDOW:");
    handset_.SendBytes(bytes.substr(0, 6));
    ::Sleep(2);
    handset_.SendBytes(bytes.substr(6));
    ASSERT_TRUE(reader.Ends());
    EXPECT_EQ(reader.Result(), static_cast<int>(bytes.size()));
    EXPECT_EQ(std::wstring(buffer), L"CURRENTWINDOW:");
}

TEST_F(LinkOnCable, ReadTextStopsAtItsCapacityAndTheRestWaitsForTheNextCall) {
    const std::wstring sent = Letters(1500);
    handset_.SendBytes(WireBytes(sent));
    ASSERT_EQ(WaitUntilQueued(host_.port, 3000), 3000u);

    std::vector<wchar_t> buffer(1024);
    ASSERT_EQ(link_.ReadText(buffer.data(), 1024), 2048);
    EXPECT_EQ(std::wstring(buffer.data(), 1024), sent.substr(0, 1024));
    EXPECT_EQ(QueuedBytes(host_.port), 952u);

    ASSERT_EQ(link_.ReadText(buffer.data(), 1024), 952);
    EXPECT_EQ(std::wstring(buffer.data(), 476), sent.substr(1024));
}

// A read that came back at its port's time-out would give 0 bytes here.
TEST_F(LinkOnCable, ReadTextWaitsForInputThatArrivesLater) {
    wchar_t buffer[64] = {};
    BackgroundRead reader(link_, buffer, 64);
    ASSERT_TRUE(reader.Started());
    ASSERT_TRUE(LetTheHostsReadTimeOut(host_.port, handset_));
    handset_.SendBytes(WireBytes(L"TYPE:"));
    ASSERT_TRUE(reader.Ends());
    EXPECT_EQ(reader.Result(), 10);
    EXPECT_EQ(std::wstring(buffer, 5), L"TYPE:");
}

// abortIo set by another thread ends the wait for input, whether or not a
// writer was holding the reader back at that moment. Only a read still in
// the call can clear the flag, so a read that had come back by itself
// leaves it raised.
TEST_F(LinkOnCable, AbortEndsAWaitingReadTextWithZeroAndClearsTheFlag) {
    for (const LONG writerBusy : {0, 1}) {
        SCOPED_TRACE(writerBusy ? "while a text send runs" : "with the port idle");
        link_.state.writeInProgress.store(writerBusy);
        wchar_t buffer[64] = {};
        BackgroundRead reader(link_, buffer, 64);
        ASSERT_TRUE(reader.Started());
        ASSERT_TRUE(LetTheHostsReadTimeOut(host_.port, handset_));
        link_.state.abortIo.store(1);
        ASSERT_TRUE(reader.Ends());
        EXPECT_EQ(reader.Result(), 0);
        EXPECT_EQ(link_.state.abortIo.load(), 0);
        link_.state.writeInProgress.store(0);
    }
}

// A reader that is not held back takes queued bytes within its first read.
TEST_F(LinkOnCable, ATextSendInProgressHoldsAWaitingReaderBack) {
    link_.state.writeInProgress.store(1);
    wchar_t buffer[64] = {};
    BackgroundRead reader(link_, buffer, 64);
    ASSERT_TRUE(reader.Started());
    handset_.SendBytes(WireBytes(L"HI"));
    ASSERT_EQ(WaitUntilQueued(host_.port, 4), 4u);
    ASSERT_TRUE(LetTheHostsReadTimeOut(host_.port, handset_));
    EXPECT_EQ(QueuedBytes(host_.port), 4u) << "read during a send";

    link_.state.writeInProgress.store(0);
    ASSERT_TRUE(reader.Ends());
    EXPECT_FALSE(reader.ReturnedDuringASend());
    EXPECT_EQ(reader.Result(), 4);
    EXPECT_EQ(std::wstring(buffer, 2), L"HI");
}

TEST_F(LinkOnCable, ReadTextWithoutALinkTellsTheUserAndGivesMinusOne) {
    MessageRecorder messages;
    PortAway away(link_);
    wchar_t buffer[16] = {};
    EXPECT_EQ(link_.ReadText(buffer, 16), -1);

    const auto shown = messages.WaitForMessages(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, nullptr);
    EXPECT_EQ(shown[0].textId, static_cast<UINT>(IDS_NO_LINK_TO_READ));
    EXPECT_EQ(shown[0].captionId, static_cast<UINT>(IDS_APP_TITLE));
    EXPECT_EQ(shown[0].flags, static_cast<UINT>(MB_OK));
}

TEST_F(LinkOnCable, ReadTextRefusesABufferItCannotFill) {
    MessageRecorder messages;
    wchar_t buffer[4] = {};
    EXPECT_EQ(link_.ReadText(nullptr, 4), -1);
    EXPECT_EQ(link_.ReadText(buffer, 0), -1);
    EXPECT_EQ(link_.ReadText(buffer, -1), -1);
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(LinkOnCable, ReadFromPortCollectsWhatThePeerSends) {
    wchar_t buffer[64] = {};
    EXPECT_EQ(SerialLink::ReadFromPort(INVALID_HANDLE_VALUE, buffer, 64), 0);

    handset_.SendBytes(WireBytes(L"KEMUTEST:ESF"));
    EXPECT_EQ(SerialLink::ReadFromPort(host_.port, buffer, 64), 24);
    EXPECT_EQ(std::wstring(buffer, 12), L"KEMUTEST:ESF");
}

TEST_F(LinkOnCable, ReadFromPortStopsWhenItsBufferIsFull) {
    handset_.SendBytes(WireBytes(L"KEMUTEST"));
    ASSERT_EQ(WaitUntilQueued(host_.port, 16), 16u);
    wchar_t buffer[4] = {};
    EXPECT_EQ(SerialLink::ReadFromPort(host_.port, buffer, 4), 8);
    EXPECT_EQ(std::wstring(buffer, 4), L"KEMU");
    EXPECT_EQ(QueuedBytes(host_.port), 8u);
}

TEST_F(LinkOnCable, ReadFromPortReadsNothingOnceItsGateIsStopped) {
    handset_.SendBytes(WireBytes(L"KEMUTEST"));
    ASSERT_EQ(WaitUntilQueued(host_.port, 16), 16u);
    Signal stop;
    stop.store(1);
    wchar_t buffer[64] = {};
    EXPECT_EQ(SerialLink::ReadFromPort(host_.port, buffer, 64, ReadGate{&stop, nullptr}), 0);
    EXPECT_EQ(QueuedBytes(host_.port), 16u);
}

}  // namespace
}  // namespace telora::tests
