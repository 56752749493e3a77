// What the send primitives put on the wire, and when they put nothing there.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/link/SerialLink.h"
#include "tests/link/LinkBed.h"

namespace telora::tests {
namespace {

const std::string kNul("\0\0", 2);

// true once bytes are queued on the port and the count has not changed for
// several looks in a row.
bool WaitUntilQueueSettles(HANDLE port) {
    DWORD last = 0;
    int unchanged = 0;
    for (int look = 0; look < 200; ++look) {
        ::Sleep(50);
        const DWORD now = QueuedBytes(port);
        unchanged = (now != 0 && now == last) ? unchanged + 1 : 0;
        if (unchanged >= 4) return true;
        last = now;
    }
    return false;
}

struct WireCase {
    const char* name;
    std::function<int(SerialLink&, HANDLE hostPort)> send;
    int expectedResult;
    std::string expectedWire;
};

TEST_F(LinkOnCable, EachSendPutsExactlyItsFramingOnTheWire) {
    const std::string raw("\x00\x01\xFF>ab\x00", 7);
    const std::vector<WireCase> cases = {
        {"SendText adds one NUL unit",
         [](SerialLink& l, HANDLE) { return l.SendText(L"NEXT", 4); }, kSendDone, WireBytes(L"NEXT") + kNul},
        {"SendText sends the units it is given, not the whole string",
         [](SerialLink& l, HANDLE) { return l.SendText(L"NEXTSLIDE", 4); }, kSendDone, WireBytes(L"NEXT") + kNul},
        {"SendText keeps non-ASCII units intact",
         [](SerialLink& l, HANDLE) { return l.SendText(L"Fa\u00e7ade \u20ac\u4e2d", 9); }, kSendDone,
         WireBytes(L"Fa\u00e7ade \u20ac\u4e2d") + kNul},
        {"SendPrompt adds \">\" and one NUL unit",
         [](SerialLink& l, HANDLE) { return l.SendPrompt(L"PPTFILE123", 10); }, kSendDone,
         WireBytes(L"PPTFILE123>") + kNul},
        {"SendBytes sends raw bytes, odd count, no terminator",
         [&raw](SerialLink& l, HANDLE) { return l.SendBytes(raw.data(), static_cast<int>(raw.size())); }, 1, raw},
        {"WriteToPort writes the units only and returns the byte count",
         [](SerialLink&, HANDLE port) { return SerialLink::WriteToPort(port, L"NEXT", 4); }, 8, WireBytes(L"NEXT")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.send(link_, host_.port), c.expectedResult);
        EXPECT_EQ(handset_.ReceiveThenListen(c.expectedWire.size()), c.expectedWire);
        EXPECT_EQ(link_.state.writeInProgress.load(), 0);
    }
}

// The greeting's answer: five messages back to back, none may be lost to a
// purge of bytes still on their way. A loss depends on timing, so several
// bursts give it a fair chance to show.
TEST_F(LinkOnCable, FiveNextSentInARowAllArrive) {
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += WireBytes(L"NEXT") + kNul;
    for (int burst = 0; burst < 4; ++burst) {
        SCOPED_TRACE("burst " + std::to_string(burst));
        for (int i = 0; i < 5; ++i) ASSERT_EQ(link_.SendText(L"NEXT", 4), kSendDone) << "send " << i;
        EXPECT_EQ(handset_.ReceiveThenListen(expected.size()), expected);
    }
}

// More than the cable can hold while the handset does not read: the send
// blocks in WriteFile, which is exactly when a waiting reader must stay away.
TEST_F(LinkOnCable, ASendBlockedOnAFullCableHoldsTheReaderBackAndArrivesWhole) {
    std::wstring text;
    for (int i = 0; i < 700000; ++i) text.push_back(static_cast<wchar_t>(L'A' + i % 26));
    auto sender = std::async(std::launch::async, [&] { return link_.SendText(text.c_str(), static_cast<int>(text.size())); });
    // Whatever happens below, the sender must not outlive the test's text.
    struct Drain {
        SerialLink& link;
        CableEnd& handset;
        std::future<int>& sender;
        ~Drain() {
            if (sender.valid() && sender.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
                link.state.abortIo.store(1);
                handset.ReceiveFor(kArrivalWaitMs);
                sender.wait();
            }
        }
    } drain{link_, handset_, sender};

    // The cable is full once the handset's queue has stopped growing; the
    // send must still be running then.
    ASSERT_TRUE(WaitUntilQueueSettles(handset_.get())) << "nothing reached the handset";
    ASSERT_EQ(sender.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the cable took it all";
    EXPECT_EQ(link_.state.writeInProgress.load(), 1);

    // A reader that woke for this reply during the send would come back
    // long before the handset has drained the cable.
    wchar_t reply[16] = {};
    BackgroundRead reader(link_, reply, 16);
    handset_.SendBytes(WireBytes(L"HI"));
    ASSERT_EQ(WaitUntilQueued(host_.port, 4), 4u);

    const std::string expected = WireBytes(text) + kNul;
    EXPECT_TRUE(handset_.ReceiveThenListen(expected.size()) == expected) << "the long text arrived damaged";
    ASSERT_EQ(sender.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(sender.get(), kSendDone);
    EXPECT_EQ(link_.state.writeInProgress.load(), 0);

    ASSERT_TRUE(reader.Ends());
    EXPECT_FALSE(reader.ReturnedDuringASend()) << "read during a send";
    EXPECT_EQ(reader.Result(), 4);
    EXPECT_EQ(std::wstring(reply, 2), L"HI");
}

// A command the handset sent while the host was busy elsewhere (inside the
// plug-in, say) is still there for the reader after any send of the host:
// a reply, a slide text's header and payload, a whole slide text.
TEST_F(LinkOnCable, SendingKeepsInputTheReaderHadNotTaken) {
    const char payload[] = "ab";
    const std::vector<std::pair<const char*, std::function<int()>>> sends = {
        {"SendText", [this] { return link_.SendText(L"NEXT", 4); }},
        {"SendPrompt", [this] { return link_.SendPrompt(L"PPTFILE2", 8); }},
        {"SendBytes", [this, &payload] { return link_.SendBytes(payload, 2); }},
        {"SendSlideText", [this, &payload] { return link_.SendSlideText(L"PPTFILE2", payload, 2); }},
    };
    for (const auto& [name, send] : sends) {
        SCOPED_TRACE(name);
        handset_.SendBytes(WireBytes(L"UNREAD"));
        ASSERT_EQ(WaitUntilQueued(host_.port, 12), 12u);
        ASSERT_EQ(send(), kSendDone);
        ASSERT_EQ(QueuedBytes(host_.port), 12u) << "the handset's command was thrown away";
        wchar_t buffer[16] = {};
        EXPECT_EQ(link_.ReadText(buffer, 16), 12);
        EXPECT_EQ(std::wstring(buffer, 6), L"UNREAD");
        handset_.ReceiveFor(kQuietSpellMs);
    }
}

// A handset that stops reading while the link stays up: the send gives up
// after its stall limit instead of hanging its thread, and the link counts
// as lost, so the reader ends too.
TEST_F(LinkOnCable, ASendThatStopsMovingFailsAndTheLinkIsLost) {
    std::wstring text;
    for (int i = 0; i < 700000; ++i) text.push_back(static_cast<wchar_t>(L'A' + i % 26));
    struct Call {
        SerialLink& link;
        const std::wstring& text;
        int result;
    } call{link_, text, 0};
    MustReturnWithin(
        60000, [](void* p) {
            auto& c = *static_cast<Call*>(p);
            c.result = c.link.SendText(c.text.c_str(), static_cast<int>(c.text.size()));
        },
        &call);
    EXPECT_EQ(call.result, kSendAborted);
    EXPECT_TRUE(link_.linkLost());
    EXPECT_EQ(link_.state.writeInProgress.load(), 0);

    wchar_t buffer[16] = {};
    EXPECT_EQ(link_.ReadText(buffer, 16), -1);
    // The next reader starts afresh.
    EXPECT_EQ(link_.PurgeInput(), 1);
    EXPECT_FALSE(link_.linkLost());
}

struct RefusedCase {
    const char* name;
    bool linkUp;
    std::function<int(SerialLink&)> send;
    int expectedResult;
};

TEST_F(LinkOnCable, RefusedSendsWriteNothing) {
    const char bytes[] = "ab";
    const std::vector<RefusedCase> cases = {
        {"SendText without a link", false, [](SerialLink& l) { return l.SendText(L"NEXT", 4); }, kSendNoLink},
        {"SendPrompt without a link", false, [](SerialLink& l) { return l.SendPrompt(L"PPTFILE5", 8); }, kSendNoLink},
        {"SendBytes without a link", false, [&](SerialLink& l) { return l.SendBytes(bytes, 2); }, 0},
        {"arguments are checked before the link", false, [](SerialLink& l) { return l.SendText(nullptr, 4); },
         kSendBadArgument},
        {"SendText of null", true, [](SerialLink& l) { return l.SendText(nullptr, 4); }, kSendBadArgument},
        {"SendText of 0 units", true, [](SerialLink& l) { return l.SendText(L"NEXT", 0); }, kSendBadArgument},
        {"SendText of negative units", true, [](SerialLink& l) { return l.SendText(L"NEXT", -3); },
         kSendBadArgument},
        {"SendPrompt of null", true, [](SerialLink& l) { return l.SendPrompt(nullptr, 2); }, kSendBadArgument},
        {"SendPrompt of 0 units", true, [](SerialLink& l) { return l.SendPrompt(L"PPTFILE", 0); },
         kSendBadArgument},
        {"SendBytes of null", true, [](SerialLink& l) { return l.SendBytes(nullptr, 2); }, 0},
        {"SendBytes of 0 bytes", true, [&](SerialLink& l) { return l.SendBytes(bytes, 0); }, 0},
        {"WriteToPort on no port", true,
         [](SerialLink&) { return SerialLink::WriteToPort(INVALID_HANDLE_VALUE, L"NEXT", 4); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PortAway> away;
        if (!c.linkUp) away.emplace(link_);
        EXPECT_EQ(c.send(link_), c.expectedResult);
        EXPECT_EQ(link_.state.writeInProgress.load(), 0);
    }
    EXPECT_EQ(handset_.ReceiveFor(kQuietSpellMs), "");
}

TEST_F(LinkOnCable, AnAbortedSendWritesNothingAndReleasesTheReader) {
    link_.state.abortIo.store(1);
    const char bytes[] = "ab";
    EXPECT_EQ(link_.SendText(L"NEXT", 4), kSendAborted);
    EXPECT_EQ(link_.SendPrompt(L"PPTFILE5", 8), kSendAborted);
    EXPECT_EQ(link_.SendBytes(bytes, 2), kSendAborted);
    EXPECT_EQ(link_.state.writeInProgress.load(), 0);
    // The sends leave the flag for the teardown that set it.
    EXPECT_EQ(link_.state.abortIo.load(), 1);
    EXPECT_EQ(handset_.ReceiveFor(kQuietSpellMs), "");
}

}  // namespace
}  // namespace telora::tests
