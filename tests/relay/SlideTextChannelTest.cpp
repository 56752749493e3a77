// The slide-text channel between a writer that behaves like the plug-in
// (named objects opened by name, the one-slot mailbox handshake) and the
// handset's end of a bed cable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/Handles.h"
#include "host/protocol/SlideTextChannel.h"
#include "tests/support/LinkOnCable.h"
#include "tests/support/SlideTextWriter.h"

namespace telora::tests {
namespace {

constexpr DWORD kWaitMs = 5000;

bool Signalled(HANDLE object) { return ::WaitForSingleObject(object, 0) == WAIT_OBJECT_0; }

bool NamedEventExists(const wchar_t* name) {
    UniqueHandle event(::OpenEventW(SYNCHRONIZE, FALSE, name));
    return event.valid();
}

// A second handle of the recorded relay thread, to see it end after its
// record was cleared.
UniqueHandle KeepThread(const Worker& relay) {
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), relay.thread(), ::GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
    return UniqueHandle(copy);
}

void CloseChannel(void* channel) { static_cast<SlideTextChannel*>(channel)->CloseSlideTextChannel(); }

std::wstring Header(size_t byteCount) { return L"PPTFILE" + std::to_wstring(byteCount) + L">"; }

using SlideTextChannelOnCable = HostOnCable;

TEST_F(SlideTextChannelOnCable, RelaysEachTextAsHeaderThenExactlyItsBytes) {
    ASSERT_EQ(core_.slideText.OpenSlideTextChannel(), 1);
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());

    std::wstring longest;
    for (size_t i = 0; i < kSlideTextMaxUnits; ++i) longest.push_back(static_cast<wchar_t>(0x20 + i % 0x4F00));
    // A writer that leaves no NUL unit anywhere in the area: the text still
    // ends where the area's room for a text ends.
    const std::vector<BYTE> unterminated(kSlideTextAreaBytes, 0x41);

    struct Case {
        const char* what;
        std::vector<BYTE> area;
        size_t byteCount;
    };
    const auto bytesOf = [](const std::wstring& text) {
        const std::string b = WireBytes(text);
        return std::vector<BYTE>(b.begin(), b.end());
    };
    const Case cases[] = {
        {"empty text: header 0, no payload", {}, 0},
        {"two units", bytesOf(L"A\u00e9"), 4},
        {"16383 units", bytesOf(longest), 32766},
        {"no terminator in the whole area", unterminated, 32766},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writer.Write(c.area));
        EXPECT_EQ(handset_.NextMessage(), Header(c.byteCount));
        const std::string payload = handset_.Receive(c.byteCount);
        EXPECT_EQ(payload.size(), c.byteCount);
        EXPECT_TRUE(std::memcmp(payload.data(), c.area.data(), payload.size()) == 0);
    }
    // Each case starts right where the previous one ended, so anything sent
    // beyond the announced bytes would have broken the next header; after the
    // last one nothing may follow either.
    EXPECT_EQ(handset_.ReceiveFor(300), "");
}

// Another writer of the link (a keep-alive, a listing batch, a reply) that
// comes while a text's header is out must wait until its payload is out too:
// the handset takes the bytes after a header as that text.
TEST_F(SlideTextChannelOnCable, NothingLandsBetweenAHeaderAndItsPayload) {
    ASSERT_EQ(core_.slideText.OpenSlideTextChannel(), 1);
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    const std::wstring text = L"12:speak slowly";

    ASSERT_TRUE(writer.Write(text));
    ASSERT_EQ(handset_.NextMessage(), Header(text.size() * 2));
    // The relay is in its pause before the payload now.
    std::thread other([this] { link_.SendText(L"KEMUTEST", 8); });
    EXPECT_EQ(handset_.Receive(text.size() * 2), WireBytes(text));
    EXPECT_EQ(handset_.NextMessage(), std::wstring(L"KEMUTEST"));
    other.join();
}

// "<NOPPT>" right after a header: the payload it announced still follows,
// or the handset would wait for bytes that never come.
TEST_F(SlideTextChannelOnCable, AChannelClosedAfterAHeaderStillSendsItsPayload) {
    ASSERT_EQ(core_.slideText.OpenSlideTextChannel(), 1);
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    const std::wstring text = L"<TITLES><Talk.ppt><1>< 1.Welcome>";

    ASSERT_TRUE(writer.Write(text));
    ASSERT_EQ(handset_.NextMessage(), Header(text.size() * 2));
    MustReturnWithin(kWaitMs, CloseChannel, &core_.slideText);
    EXPECT_EQ(handset_.Receive(text.size() * 2), WireBytes(text));
    EXPECT_EQ(handset_.ReceiveFor(300), "");
}

TEST_F(SlideTextChannelOnCable, CloseWhileTheRelayWaitsEndsItWithoutSendingAndRemovesTheObjects) {
    ASSERT_EQ(core_.slideText.OpenSlideTextChannel(), 1);
    UniqueHandle relay = KeepThread(core_.slideText.relay());
    ASSERT_TRUE(relay);
    {
        // One text through: the relay is back in its wait for the next.
        ChannelWriter writer;
        ASSERT_TRUE(writer.Open());
        ASSERT_TRUE(writer.Write(L"X"));
        ASSERT_EQ(handset_.NextMessage(), Header(2));
        ASSERT_EQ(handset_.Receive(2), WireBytes(L"X"));
    }

    MustReturnWithin(kWaitMs, CloseChannel, &core_.slideText);

    EXPECT_TRUE(Signalled(relay.get()));
    EXPECT_FALSE(core_.slideText.relayRecorded());
    EXPECT_FALSE(core_.slideText.hasArea() || core_.slideText.hasView());
    // Woken by the close, the relay announces nothing more.
    EXPECT_EQ(handset_.ReceiveFor(300), "");
    EXPECT_EQ(link_.state.abortIo.load(), 0);
    EXPECT_EQ(link_.state.writeInProgress.load(), 0);
    for (const wchar_t* name : {kSlideTextWriteEventName, kSlideTextReadEventName, kRelayExitEventName}) {
        EXPECT_FALSE(NamedEventExists(name)) << name;
    }
    UniqueHandle area(::OpenFileMappingW(FILE_MAP_READ, FALSE, kSlideTextAreaName));
    EXPECT_FALSE(area);
}

TEST_F(SlideTextChannelOnCable, RelayEndsWhenAHeaderCannotBeSentAndCloseThenReturnsAtOnce) {
    ASSERT_EQ(core_.slideText.OpenSlideTextChannel(), 1);
    UniqueHandle relay = KeepThread(core_.slideText.relay());
    ASSERT_TRUE(relay);
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());

    {
        // The port goes away under the relay: its header send finds no link.
        PortAway away(link_);
        ASSERT_TRUE(writer.Write(L"lost"));
        ASSERT_EQ(::WaitForSingleObject(relay.get(), kWaitMs), WAIT_OBJECT_0);
    }

    // The channel stays open: the writer gets the area once more, and with
    // the relay gone nobody takes that text or frees the area again.
    EXPECT_TRUE(writer.Write(L"once more"));
    EXPECT_FALSE(Signalled(writer.writeEvent())) << "the area is free again";
    EXPECT_TRUE(Signalled(writer.readEvent())) << "somebody took the text";

    MustReturnWithin(kWaitMs, CloseChannel, &core_.slideText);
    EXPECT_FALSE(core_.slideText.relayRecorded());
    EXPECT_FALSE(NamedEventExists(kRelayExitEventName));
    EXPECT_EQ(handset_.ReceiveFor(300), "");
}

TEST_F(SlideTextChannelOnCable, ReopeningStopsTheOldRelayAndStartsCleanWhileTheWriterStillHoldsTheOldObjects) {
    // The plug-in keeps its handles of the channel until it sees the next
    // "<PPT>", so the named objects outlive every close below.
    ASSERT_EQ(core_.slideText.OpenSlideTextChannel(), 1);
    ChannelWriter oldWriter;
    ASSERT_TRUE(oldWriter.Open());

    // An opening while a relay is recorded must not leave that relay behind.
    UniqueHandle firstRelay = KeepThread(core_.slideText.relay());
    ASSERT_TRUE(firstRelay);
    ASSERT_EQ(core_.slideText.OpenSlideTextChannel(), 1);
    EXPECT_TRUE(Signalled(firstRelay.get()));

    // The second relay ends on a failed header; nobody takes the next wake-up.
    UniqueHandle secondRelay = KeepThread(core_.slideText.relay());
    ASSERT_TRUE(secondRelay);
    {
        PortAway away(link_);
        ASSERT_TRUE(oldWriter.Write(L"lost"));
        ASSERT_EQ(::WaitForSingleObject(secondRelay.get(), kWaitMs), WAIT_OBJECT_0);
    }

    // "<PPT>" again: the reader closes the recorded relay and opens anew. The
    // close leaves both surviving events set; the new channel must still start
    // with the area free and no text pending, or its relay sends a stale text.
    core_.slideText.CloseSlideTextChannel();
    ASSERT_EQ(core_.slideText.OpenSlideTextChannel(), 1);
    EXPECT_TRUE(Signalled(oldWriter.writeEvent()));
    EXPECT_FALSE(Signalled(oldWriter.readEvent()));
    EXPECT_EQ(handset_.ReceiveFor(300), "");

    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write(L"X"));
    EXPECT_EQ(handset_.NextMessage(), Header(2));
    EXPECT_EQ(handset_.Receive(2), WireBytes(L"X"));
    // One relay only: nobody else took the text and sent it again.
    EXPECT_EQ(handset_.ReceiveFor(300), "");
}

TEST_F(SlideTextChannelOnCable, WithoutAViewEveryTextGoesOutEmpty) {
    // An area of the right name but too small for the host's view.
    UniqueHandle smallArea(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                                kSlideTextAreaName));
    ASSERT_TRUE(smallArea);

    ASSERT_EQ(core_.slideText.OpenSlideTextChannel(), 1);
    EXPECT_TRUE(core_.slideText.hasArea());
    EXPECT_FALSE(core_.slideText.hasView());
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open(/*mapArea=*/false));
    ASSERT_TRUE(writer.Write(L"ignored"));
    EXPECT_EQ(handset_.NextMessage(), Header(0));
    EXPECT_EQ(handset_.ReceiveFor(300), "");
}

TEST_F(SlideTextChannelOnCable, WithoutTheAreaNoRelayRunsAndCloseStillReleasesTheEvents) {
    // The name is taken by an object of another kind, so the area cannot be created.
    UniqueHandle squatter(::CreateEventW(nullptr, TRUE, FALSE, kSlideTextAreaName));
    ASSERT_TRUE(squatter);

    EXPECT_EQ(core_.slideText.OpenSlideTextChannel(), 0);
    EXPECT_FALSE(core_.slideText.relayRecorded());
    EXPECT_FALSE(core_.slideText.hasArea() || core_.slideText.hasView());
    EXPECT_TRUE(NamedEventExists(kSlideTextWriteEventName));
    EXPECT_TRUE(NamedEventExists(kSlideTextReadEventName));

    EXPECT_EQ(core_.slideText.CloseSlideTextChannel(), 1);
    EXPECT_FALSE(NamedEventExists(kSlideTextWriteEventName));
    EXPECT_FALSE(NamedEventExists(kSlideTextReadEventName));
    EXPECT_FALSE(NamedEventExists(kRelayExitEventName));
}

}  // namespace
}  // namespace telora::tests
