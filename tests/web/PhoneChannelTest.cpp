// The host's core serving a phone through the second handset channel: what
// the page delivers reaches the command reader, and what the host answers
// comes out as the page's events, with no port anywhere.
#include <gtest/gtest.h>

#include <windows.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "common/Handles.h"
#include "host/connection/HandsetSwitch.h"
#include "host/protocol/HostCore.h"
#include "host/web/PhoneChannel.h"
#include "tests/support/ScratchFolder.h"

namespace telora {
namespace {

constexpr DWORD kWaitMs = 10000;

// The page's end of the stream: the events in the order they came.
class PageEnd {
public:
    PageEnd() : arrived_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

    PhoneChannel::EventSink Sink() {
        return [this](const PhoneEvent& event) {
            std::lock_guard<std::mutex> hold(lock_);
            events_.push_back(event);
            ::SetEvent(arrived_.get());
        };
    }
    // The next event, or nothing when none comes in time.
    std::optional<PhoneEvent> Next(DWORD waitMs = kWaitMs) {
        const ULONGLONG deadline = ::GetTickCount64() + waitMs;
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (!events_.empty()) {
                    PhoneEvent event = events_.front();
                    events_.pop_front();
                    return event;
                }
            }
            const ULONGLONG now = ::GetTickCount64();
            if (now >= deadline) return std::nullopt;
            ::WaitForSingleObject(arrived_.get(), static_cast<DWORD>(deadline - now));
        }
    }
    // The next text event that is not a listing's keep-alive.
    std::optional<std::wstring> NextText() {
        for (;;) {
            const auto event = Next();
            if (!event) return std::nullopt;
            if (event->kind == PhoneEvent::Kind::kText && event->text != L"KEMUTEST") return event->text;
        }
    }

private:
    std::mutex lock_;
    std::deque<PhoneEvent> events_;
    UniqueHandle arrived_;
};

class PhoneOnCore : public ::testing::Test {
protected:
    void SetUp() override {
        phone_.Link(page_.Sink());
        ASSERT_TRUE(core_.reader.StartReader());
    }
    void TearDown() override {
        core_.EndLinkTraffic();
        phone_.Unlink();
    }

    PhoneChannel phone_;
    HostCore core_{phone_};
    PageEnd page_;
};

TEST_F(PhoneOnCore, TheReaderAnswersWhatThePageSends) {
    // No plug-in is bound: the window query is answered "no".
    ASSERT_TRUE(phone_.Deliver(L"currentwindow:PP11FRAMECLASS"));
    EXPECT_EQ(page_.NextText(), std::optional<std::wstring>(L"CURRENTWINDOW:FALSE"));
}

TEST_F(PhoneOnCore, AListingReachesThePageWholeAndThenItsEnd) {
    tests::ScratchFolder share{L"telora-phone"};
    ASSERT_TRUE(share.AddFile(L"talk.ppt"));
    ASSERT_TRUE(share.AddFile(L"notes.txt"));
    core_.listing.SetShareRoot(share.path());

    ASSERT_TRUE(phone_.Deliver(L"TYPE:.PPT;"));
    const auto listing = page_.NextText();
    ASSERT_TRUE(listing);
    // A phone never announces batches: one message, then the end.
    EXPECT_NE(listing->find(L"FILEPATH:"), std::wstring::npos) << std::string(listing->begin(), listing->end());
    EXPECT_EQ(listing->find(L"notes.txt"), std::wstring::npos);
    EXPECT_EQ(page_.NextText(), std::optional<std::wstring>(L"FILEPATH:END"));
}

TEST_F(PhoneOnCore, EndingTheTrafficReleasesAReaderThatWaitsForThePage) {
    EXPECT_EQ(core_.reader.StopReader(), kReaderStopped);
    EXPECT_FALSE(core_.reader.recorded());
}

TEST(PhoneChannel, TakesTextsOnlyWhileLinkedAndUpToItsBound) {
    PhoneChannel phone;
    PageEnd page;
    EXPECT_FALSE(phone.Deliver(L"<PPT>")) << "taken without a phone";
    phone.Link(page.Sink());
    for (size_t i = 0; i < PhoneChannel::kInboxLimit; ++i) ASSERT_TRUE(phone.Deliver(L"<PPT>")) << i;
    EXPECT_FALSE(phone.Deliver(L"<PPT>")) << "the inbox grew past its bound";

    // What the reader takes leaves room again; the link's end drops the rest.
    wchar_t buffer[16] = {};
    EXPECT_EQ(phone.ReadMessage(buffer, 15), 10);
    EXPECT_TRUE(phone.Deliver(L"<NOPPT>"));
    phone.Unlink();
    EXPECT_EQ(phone.SendText(L"NEXT", 4), kSendNoLink);
    EXPECT_FALSE(page.Next(0));
}

TEST(PhoneChannel, ASlideTextIsOneEventWithTheWholeText) {
    PhoneChannel phone;
    PageEnd page;
    phone.Link(page.Sink());
    const std::wstring report = L"3:Say hello \u00e4\u4e2d";
    ASSERT_EQ(phone.SendSlideText(L"PPTFILE" + std::to_wstring(report.size() * 2), report.data(),
                                  static_cast<int>(report.size() * 2)),
              kSendDone);
    const auto event = page.Next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, PhoneEvent::Kind::kSlide);
    EXPECT_EQ(event->text, report);

    // An empty slide text is still an event; an aborted send is none.
    ASSERT_EQ(phone.SendSlideText(L"PPTFILE0", nullptr, 0), kSendDone);
    EXPECT_EQ(page.Next()->text, L"");
    phone.AbortTransfers();
    EXPECT_EQ(phone.SendText(L"NEXT", 4), kSendAborted);
    EXPECT_FALSE(page.Next(0));
}

// One handset at a time: the core talks to whichever holds the switch, and
// another cannot take it until the holder lets go.
TEST(HandsetSwitch, TheCoreTalksToTheHolderAndNoOtherMayClaimIt) {
    PhoneChannel first;
    PhoneChannel second;
    PageEnd firstPage;
    PageEnd secondPage;
    first.Link(firstPage.Sink());
    second.Link(secondPage.Sink());
    HandsetSwitch handsets;
    int changes = 0;
    handsets.OnChanged([&changes] { ++changes; });
    const auto linkFree = [&handsets] { return ::WaitForSingleObject(handsets.freeEvent(), 0) == WAIT_OBJECT_0; };

    // Nobody holds it: nothing is linked.
    EXPECT_EQ(handsets.SendText(L"NEXT", 4), kSendNoLink);
    EXPECT_TRUE(linkFree());
    ASSERT_TRUE(handsets.Claim(first));
    EXPECT_FALSE(handsets.Claim(second)) << "a second handset took the link";
    EXPECT_TRUE(handsets.Claim(first)) << "the holder's own claim holds";
    EXPECT_EQ(changes, 1) << "only the first claim changed the holder";
    EXPECT_FALSE(linkFree());

    HostCore core{handsets};
    ASSERT_TRUE(core.reader.StartReader());
    ASSERT_TRUE(first.Deliver(L"CURRENTWINDOW:"));
    EXPECT_EQ(firstPage.NextText(), std::optional<std::wstring>(L"CURRENTWINDOW:FALSE"));
    EXPECT_FALSE(secondPage.Next(0));

    handsets.Release(second);  // not the holder: nothing happens
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(linkFree());
    core.EndLinkTraffic();
    handsets.Release(first);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(linkFree());
    ASSERT_TRUE(handsets.Claim(second));
    ASSERT_TRUE(core.reader.StartReader());
    ASSERT_TRUE(second.Deliver(L"CURRENTWINDOW:"));
    EXPECT_EQ(secondPage.NextText(), std::optional<std::wstring>(L"CURRENTWINDOW:FALSE"));
    core.EndLinkTraffic();
}

// The show goes on while no handset holds the link: a phone that links
// again hears its last title list and the slide it is on now at once, and
// nothing of an earlier deck's slide.
TEST(HandsetSwitch, APhoneThatLinksAgainHearsTheShowsLastTitlesAndSlideAtOnce) {
    HandsetSwitch handsets;
    PhoneChannel phone;
    PageEnd page;
    phone.Link(page.Sink());
    const auto send = [&handsets](const std::wstring& text) {
        return handsets.SendSlideText(L"PPTFILE" + std::to_wstring(text.size() * 2) + L">", text.data(),
                                      static_cast<int>(text.size() * 2));
    };
    handsets.ResendShow(phone);
    EXPECT_FALSE(page.Next(0)) << "sent to a handset that does not hold the link";
    ASSERT_TRUE(handsets.Claim(phone));
    handsets.SlideTextsOpened();  // the phone's "<PPT>"
    handsets.ResendShow(phone);
    EXPECT_FALSE(page.Next(0)) << "a show that said nothing yet";

    // Said while the phone was away: a slide of the old deck, a new deck's
    // titles, then the slide the show moved on to. Nobody holds the link,
    // yet the relay must go on: the texts are taken, for the next handset.
    handsets.Release(phone);
    EXPECT_EQ(send(L"4:old deck"), kSendDone);
    EXPECT_EQ(send(L"<TITLES><b.ppt><2>< 1.One>< 2.Two>"), kSendDone);
    EXPECT_EQ(send(L"2:now"), kSendDone);
    EXPECT_FALSE(page.Next(0)) << "sent to a phone that does not hold the link";
    ASSERT_TRUE(handsets.Claim(phone));
    handsets.ResendShow(phone);
    EXPECT_EQ(page.Next()->text, L"<TITLES><b.ppt><2>< 1.One>< 2.Two>");
    EXPECT_EQ(page.Next()->text, L"2:now");
    EXPECT_FALSE(page.Next(0));

    // Right after a new title list its report is not known yet.
    ASSERT_EQ(send(L"<TITLES><c.ppt><1>< 1.Only>"), kSendDone);
    EXPECT_EQ(page.Next()->text, L"<TITLES><c.ppt><1>< 1.Only>");
    handsets.ResendShow(phone);
    EXPECT_EQ(page.Next()->text, L"<TITLES><c.ppt><1>< 1.Only>");
    EXPECT_FALSE(page.Next(0));

    // The channel closed: the show is over, and nothing of it is told again.
    handsets.SlideTextsClosed();
    handsets.ResendShow(phone);
    EXPECT_FALSE(page.Next(0)) << "a show that ended was sent again";
}

// Slide texts belong to the handset whose "<PPT>" started the relay: one
// that comes to hold the link after it never hears them, and the relay
// never ends because its handset is away or cannot send for a moment.
TEST(HandsetSwitch, SlideTextsGoOnlyToTheHandsetThatAskedAndTheRelayOutlivesItsAbsence) {
    HandsetSwitch handsets;
    PhoneChannel phone;
    PhoneChannel later;
    PageEnd page;
    PageEnd laterPage;
    later.Link(laterPage.Sink());
    const auto send = [&handsets](const std::wstring& text) {
        return handsets.SendSlideText(L"PPTFILE" + std::to_wstring(text.size() * 2), text.data(),
                                      static_cast<int>(text.size() * 2));
    };

    // Claimed, but its stream is not open yet: no way to send, and still
    // the relay goes on; the text waits for the stream.
    ASSERT_TRUE(handsets.Claim(phone));
    handsets.SlideTextsOpened();
    EXPECT_TRUE(handsets.Follows(phone));
    EXPECT_EQ(send(L"<TITLES><a.ppt><1>< 1.One>"), kSendDone) << "the relay would end";
    phone.Link(page.Sink());
    handsets.ResendShow(phone);
    EXPECT_EQ(page.Next()->text, L"<TITLES><a.ppt><1>< 1.One>");
    EXPECT_EQ(send(L"1:first"), kSendDone);
    EXPECT_EQ(page.Next()->text, L"1:first");

    // Its stream has gone while it still holds the link: the same.
    phone.Unlink();
    EXPECT_EQ(send(L"1:again"), kSendDone) << "the relay would end";
    handsets.Release(phone);

    // Another handset takes the link: it never asked, so it hears none of
    // the show, and cannot be sent it again either.
    ASSERT_TRUE(handsets.Claim(later));
    EXPECT_FALSE(handsets.Follows(later));
    EXPECT_EQ(send(L"2:while the other holds the link"), kSendDone);
    handsets.ResendShow(later);
    EXPECT_FALSE(laterPage.Next(0)) << "a handset that never sent \"<PPT>\" heard the show";
    handsets.Release(later);

    // The phone back: the show as it is now, and what follows.
    phone.Link(page.Sink());
    ASSERT_TRUE(handsets.Claim(phone));
    EXPECT_TRUE(handsets.Follows(phone));
    handsets.ResendShow(phone);
    EXPECT_EQ(page.Next()->text, L"<TITLES><a.ppt><1>< 1.One>");
    EXPECT_EQ(page.Next()->text, L"2:while the other holds the link");
    EXPECT_EQ(send(L"3:on"), kSendDone);
    EXPECT_EQ(page.Next()->text, L"3:on");
    EXPECT_FALSE(page.Next(0));

    // Its reader's transfers cut short while its reading starts again: the
    // relay's text still goes, and the relay goes on.
    phone.AbortTransfers();
    EXPECT_EQ(phone.SendText(L"NEXT", 4), kSendAborted);
    EXPECT_EQ(send(L"4:while the reading restarts"), kSendDone) << "the relay would end";
    phone.ResumeTransfers();
    EXPECT_EQ(page.Next()->text, L"4:while the reading restarts");
    handsets.SlideTextsClosed();
    EXPECT_FALSE(handsets.Follows(phone));
    phone.Unlink();
}

}  // namespace
}  // namespace telora
