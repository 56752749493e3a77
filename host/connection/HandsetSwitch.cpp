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
    // While no handset holds the link the text is kept above for the one
    // that links next, and the relay goes on following the show for it.
    HandsetChannel* holder = Holder();
    return holder ? holder->SendSlideText(header, payload, byteCount) : kSendDone;
}

void HandsetSwitch::ResendShow(HandsetChannel& handset) {
    std::lock_guard<std::mutex> show(showLock_);
    if (!Holds(handset)) return;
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
