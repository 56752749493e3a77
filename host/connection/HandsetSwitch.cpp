#include "host/connection/HandsetSwitch.h"

#include <cstring>

namespace telora {

bool HandsetSwitch::Claim(HandsetChannel& handset) {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (holder_ == &handset) return true;
        if (holder_ != nullptr) return false;
        holder_ = &handset;
        ::ResetEvent(free_.get());
        listener = changed_;
    }
    if (listener) listener();
    return true;
}

void HandsetSwitch::Release(HandsetChannel& handset) {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (holder_ != &handset) return;
        holder_ = nullptr;
        ::SetEvent(free_.get());
        listener = changed_;
    }
    if (listener) listener();
}

bool HandsetSwitch::Holds(const HandsetChannel& handset) const {
    std::lock_guard<std::mutex> hold(lock_);
    return holder_ == &handset;
}

bool HandsetSwitch::held() const { return Holder() != nullptr; }

void HandsetSwitch::OnChanged(std::function<void()> listener) {
    std::lock_guard<std::mutex> hold(lock_);
    changed_ = std::move(listener);
}

HandsetChannel* HandsetSwitch::Holder() const {
    std::lock_guard<std::mutex> hold(lock_);
    return holder_;
}

HandsetChannel* HandsetSwitch::FollowingHolder() const {
    std::lock_guard<std::mutex> hold(lock_);
    return holder_ != nullptr && holder_ == follower_ ? holder_ : nullptr;
}

bool HandsetSwitch::Follows(const HandsetChannel& handset) const {
    std::lock_guard<std::mutex> hold(lock_);
    return follower_ == &handset;
}

void HandsetSwitch::SlideTextsOpened() {
    std::lock_guard<std::mutex> hold(lock_);
    follower_ = holder_;
}

void HandsetSwitch::SlideTextsClosed() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        follower_ = nullptr;
    }
    // The show that was followed has ended: a handset that links later must
    // not be shown its last slide as if it were still on.
    std::lock_guard<std::mutex> show(showLock_);
    titles_ = SlideText{};
    report_ = SlideText{};
}

// Without a holder nothing is linked: reads find no link and sends go nowhere.
int HandsetSwitch::ReadMessage(wchar_t* buffer, int capacityUnits) {
    HandsetChannel* holder = Holder();
    return holder ? holder->ReadMessage(buffer, capacityUnits) : -1;
}

int HandsetSwitch::SendText(const wchar_t* text, int units) {
    HandsetChannel* holder = Holder();
    return holder ? holder->SendText(text, units) : kSendNoLink;
}

int HandsetSwitch::SendSlideText(const std::wstring& header, const void* payload, int byteCount) {
    std::lock_guard<std::mutex> show(showLock_);
    if (payload != nullptr && byteCount > 0) {
        SlideText text{header, std::string(static_cast<const char*>(payload), static_cast<size_t>(byteCount))};
        constexpr wchar_t kTitleList[] = L"<TITLES>";
        const bool titles = text.bytes.size() >= sizeof kTitleList - sizeof(wchar_t) &&
                            std::memcmp(text.bytes.data(), kTitleList, sizeof kTitleList - sizeof(wchar_t)) == 0;
        if (titles) {
            titles_ = std::move(text);
            report_ = SlideText{};
        } else {
            report_ = std::move(text);
        }
    }
    // A text goes only to the handset the show is followed for. While it is
    // away, or holds the link without a way to send yet (a port not adopted,
    // a phone's stream not open) or any more, the text is kept above for
    // when it is back, and the relay goes on following the show: ending it
    // here would leave the plug-in's writer waiting and the handset silent
    // until its next "<PPT>". A send that failed on the link itself (a
    // handset that stopped reading) still ends the relay: the link is lost.
    HandsetChannel* follower = FollowingHolder();
    if (follower == nullptr) return kSendDone;
    const int result = follower->SendSlideText(header, payload, byteCount);
    return result == kSendNoLink ? kSendDone : result;
}

void HandsetSwitch::ResendShow(HandsetChannel& handset) {
    std::lock_guard<std::mutex> show(showLock_);
    if (FollowingHolder() != &handset) return;
    for (const SlideText* text : {&titles_, &report_}) {
        if (text->bytes.empty()) continue;
        handset.SendSlideText(text->header, text->bytes.data(), static_cast<int>(text->bytes.size()));
    }
}

void HandsetSwitch::AbortTransfers() {
    if (HandsetChannel* holder = Holder()) holder->AbortTransfers();
}

void HandsetSwitch::ResumeTransfers() {
    if (HandsetChannel* holder = Holder()) holder->ResumeTransfers();
}

bool HandsetSwitch::esfCapability() const {
    HandsetChannel* holder = Holder();
    return holder && holder->esfCapability();
}

void HandsetSwitch::SetEsfCapability(bool announced) {
    if (HandsetChannel* holder = Holder()) holder->SetEsfCapability(announced);
}

}  // namespace telora
