// A Bluetooth handset that greets after a phone followed a show and left,
// on a real cable, with the recording plug-in and this test writing the
// slide texts as the plug-in's capture does while the presenter moves the
// show at the PC: the handset hears exactly its own answers until it asks
// for the show itself, and its going ends only what it started.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "host/connection/HandsetSwitch.h"
#include "host/connection/HandsetTraffic.h"
#include "host/connection/PhoneLink.h"
#include "host/protocol/HostCore.h"
#include "host/web/PhoneChannel.h"
#include "tests/protocol/TestPluginApi.h"
#include "tests/support/LinkOnCable.h"
#include "tests/support/SlideTextWriter.h"

namespace telora::tests {
namespace {

const std::wstring kTitles = L"<TITLES><Talk.ppt><3>< 1.Welcome>< 2. >< 3.Questions>";

// The page's end of the phone's stream: the slide texts in the order they came.
class SlidesOnThePage {
public:
    SlidesOnThePage() : arrived_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    PhoneChannel::EventSink Sink() {
        return [this](const PhoneEvent& event) {
            if (event.kind != PhoneEvent::Kind::kSlide) return;
            std::lock_guard<std::mutex> hold(lock_);
            slides_.push_back(event.text);
            ::SetEvent(arrived_.get());
        };
    }
    std::optional<std::wstring> Next(DWORD waitMs = kChannelWaitMs) {
        const ULONGLONG deadline = ::GetTickCount64() + waitMs;
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (!slides_.empty()) {
                    std::wstring text = slides_.front();
                    slides_.pop_front();
                    return text;
                }
            }
            const ULONGLONG now = ::GetTickCount64();
            if (now >= deadline) return std::nullopt;
            ::WaitForSingleObject(arrived_.get(), static_cast<DWORD>(deadline - now));
        }
    }

private:
    std::mutex lock_;
    std::deque<std::wstring> slides_;
    UniqueHandle arrived_;
};

std::string SlideTextOnTheWire(const std::wstring& text) {
    return WireBytes(L"PPTFILE" + std::to_wstring(text.size() * 2) + L">") + std::string("\0\0", 2) + WireBytes(text);
}

class HandsetAfterPhone : public ::testing::Test {
protected:
    void SetUp() override {
        // The handset's port is the link's already; it holds nothing yet.
        ConnectHostEnd(link_, handset_, host_);
        ASSERT_EQ(core_.plugin.BindPlugin(L"LIB:PROTOCOLTESTPLUGIN.DLL,ZEDU_TEST_ENTRY"), 1);
        ASSERT_TRUE(plugin_.Attach());
        plugin_.SetResult(1);

        // The phone follows a show: its "<PPT>" opens the channel before the
        // plug-in hears it, and the page gets the texts.
        phone_.Link(page_.Sink());
        ASSERT_TRUE(phoneLink_.LinkPhone());
        ASSERT_TRUE(phone_.Deliver(L"<PPT>"));
        ASSERT_TRUE(plugin_.WaitForCalls(1));
        ASSERT_TRUE(writer_.Open());
        ASSERT_TRUE(writer_.Write(kTitles));
        ASSERT_TRUE(writer_.Write(L"1:Good morning"));
        EXPECT_EQ(page_.Next(), kTitles);
        EXPECT_EQ(page_.Next(), L"1:Good morning");

        // The phone goes (its stream ends first, then its link), and the
        // presenter goes on at the PC: the relay takes every text, which it
        // could not once it had ended.
        phone_.Unlink();
        phoneLink_.UnlinkPhone();
        ASSERT_TRUE(writer_.Write(L"2:Slide two has no title")) << "the relay ended";
        ASSERT_TRUE(writer_.Write(L"3:")) << "the relay ended";
    }
    void TearDown() override {
        core_.ShutDown();
        phone_.Unlink();
        handsets_.Release(phone_);
        handsets_.Release(link_);
        DisconnectHostEnd(link_, host_);
    }

    // As the connection control links a handset whose greeting the search
    // held back for the user's confirmation.
    void LinkTheHandset() {
        ASSERT_TRUE(handsets_.Claim(link_));
        link_.PurgeInput(SerialLink::PendingInput::kDiscard);
        ASSERT_TRUE(core_.reader.StartReader());
        link_.AnswerHeldGreeting();
    }
    // The presenter presses on at the PC. A text the relay has taken is out
    // once it takes the next one, so the last one is written twice.
    void PresenterMovesOn(std::initializer_list<const wchar_t*> reports) {
        for (const wchar_t* report : reports) ASSERT_TRUE(writer_.Write(report)) << "the relay ended";
        ASSERT_TRUE(writer_.Write(*(reports.end() - 1))) << "the relay ended";
    }
    bool PluginHeard(const std::wstring& text) {
        for (int i = 0; i < plugin_.CallCount(); ++i) {
            if (text == plugin_.Call(i).text) return true;
        }
        return false;
    }

    HandsetSwitch handsets_;
    SerialLink link_;
    HostEnd host_;
    CableEnd handset_;
    HostCore core_{handsets_};
    PhoneChannel phone_;
    PhoneLink phoneLink_{handsets_, core_, phone_};
    SlidesOnThePage page_;
    TestPluginControl plugin_;
    ChannelWriter writer_;
};

TEST_F(HandsetAfterPhone, ItHearsOnlyItsOwnAnswersUntilItsPptAndItsGoingLeavesThePhonesShowAlone) {
    LinkTheHandset();
    PresenterMovesOn({L"4:Four", L"5:Five"});
    // Its first command, right behind the greeting's answer, is answered, and
    // nothing of the phone's show came before, between or after.
    ASSERT_TRUE(handset_.SendText(L"CURRENTWINDOW:"));
    const std::string expected = Repeat(WireBytes(L"NEXT"), 5) + WireMessage(L"CURRENTWINDOW:TRUE");
    EXPECT_EQ(handset_.ReceiveThenListen(expected.size()), expected);

    // It goes without having asked for the show: the show is not closed, the
    // relay still follows it for the phone.
    EndHandsetTraffic(handsets_, link_, core_);
    handsets_.Release(link_);
    EXPECT_FALSE(PluginHeard(L"<NOPPT>")) << "the handset's teardown closed the phone's show";
    EXPECT_TRUE(core_.slideText.relayRecorded());
    ASSERT_TRUE(writer_.Write(L"6:Six")) << "the relay ended";

    // The phone comes back to the show as it is now, as its stream opens:
    // the link first, then the stream, then the show told again. A text
    // the relay was sending meanwhile may come live before that.
    ASSERT_TRUE(phoneLink_.LinkPhone());
    phone_.Link(page_.Sink());
    phoneLink_.ResendShow();
    ASSERT_TRUE(writer_.Write(L"7:Seven"));
    std::vector<std::wstring> seen;
    while (seen.empty() || seen.back() != L"7:Seven") {
        const std::optional<std::wstring> slide = page_.Next();
        ASSERT_TRUE(slide) << "the relay ended";
        seen.push_back(*slide);
    }
    const auto titles = std::find(seen.begin(), seen.end(), kTitles);
    ASSERT_NE(titles, seen.end()) << "the show's title list was not told again";
    EXPECT_NE(std::find(titles, seen.end(), L"6:Six"), seen.end()) << "the slide the show is on was not told";
    for (const std::wstring& slide : seen) {
        EXPECT_TRUE(slide == kTitles || slide == L"6:Six" || slide == L"7:Seven")
            << "an old slide: " << std::string(slide.begin(), slide.end());
    }
}

TEST_F(HandsetAfterPhone, AfterItsOwnPptItHearsTheShowExactlyAndItsGoingEndsIt) {
    LinkTheHandset();
    ASSERT_TRUE(handset_.SendText(L"<PPT>"));
    ASSERT_TRUE(plugin_.WaitForCalls(2));
    EXPECT_EQ(handset_.Receive(Repeat(WireBytes(L"NEXT"), 5).size()), Repeat(WireBytes(L"NEXT"), 5));

    // The plug-in follows the show anew: its title list first, then the slide.
    ChannelWriter writer;
    ASSERT_TRUE(writer.Open());
    ASSERT_TRUE(writer.Write(kTitles));
    ASSERT_TRUE(writer.Write(L"3:Any questions?"));
    const std::string expected = SlideTextOnTheWire(kTitles) + SlideTextOnTheWire(L"3:Any questions?");
    EXPECT_EQ(handset_.ReceiveThenListen(expected.size()), expected);

    // Its teardown ends what it started; a phone that links later is not
    // told of a show that ended.
    EndHandsetTraffic(handsets_, link_, core_);
    handsets_.Release(link_);
    EXPECT_TRUE(PluginHeard(L"<NOPPT>"));
    EXPECT_FALSE(core_.slideText.relayRecorded());
    ASSERT_TRUE(phoneLink_.LinkPhone());
    phone_.Link(page_.Sink());
    phoneLink_.ResendShow();
    EXPECT_FALSE(page_.Next(0)) << "a show that ended was sent to the phone";
}

}  // namespace
}  // namespace telora::tests
