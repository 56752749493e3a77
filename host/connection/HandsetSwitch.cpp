#include "host/connection/HandsetSwitch.h"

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
    HandsetChannel* holder = Holder();
    return holder ? holder->SendSlideText(header, payload, byteCount) : kSendNoLink;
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
