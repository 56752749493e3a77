#include "host/web/PhoneChannel.h"

#include <algorithm>
#include <cstring>

namespace telora {

PhoneChannel::PhoneChannel() : arrived_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void PhoneChannel::Link(EventSink sink) {
    std::lock_guard<std::mutex> hold(lock_);
    inbox_.clear();
    ::ResetEvent(arrived_.get());
    sink_ = std::move(sink);
}

void PhoneChannel::Unlink() {
    std::lock_guard<std::mutex> hold(lock_);
    sink_ = nullptr;
    inbox_.clear();
    ::ResetEvent(arrived_.get());
}

bool PhoneChannel::linked() const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<bool>(sink_);
}

bool PhoneChannel::Deliver(const std::wstring& text) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!sink_ || inbox_.size() >= kInboxLimit) return false;
    inbox_.push_back(text);
    ::SetEvent(arrived_.get());
    return true;
}

int PhoneChannel::ReadMessage(wchar_t* buffer, int capacityUnits) {
    if (buffer == nullptr || capacityUnits <= 0) return -1;
    for (;;) {
        if (abort_.raised()) {
            // As the serial link does: a read that returns lowers the abort.
            abort_.store(0);
            return 0;
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!inbox_.empty()) {
                const std::wstring text = std::move(inbox_.front());
                inbox_.pop_front();
                if (inbox_.empty()) ::ResetEvent(arrived_.get());
                const size_t units = std::min(text.size(), static_cast<size_t>(capacityUnits));
                std::memcpy(buffer, text.data(), units * sizeof(wchar_t));
                return static_cast<int>(units * sizeof(wchar_t));
            }
        }
        const HANDLE wakes[] = {arrived_.get(), abort_.event()};
        ::WaitForMultipleObjects(2, wakes, FALSE, INFINITE);
    }
}

int PhoneChannel::Send(PhoneEvent event) {
    // The abort cuts short what the reader's side sends (replies, listings);
    // a slide text is the relay's, which follows the show whoever reads, and
    // handing an event over never blocks.
    if (abort_.raised() && event.kind != PhoneEvent::Kind::kSlide) return kSendAborted;
    std::lock_guard<std::mutex> hold(lock_);
    if (!sink_) return kSendNoLink;
    sink_(event);
    return kSendDone;
}

int PhoneChannel::SendText(const wchar_t* text, int units) {
    if (text == nullptr || units <= 0) return kSendBadArgument;
    return Send(PhoneEvent{PhoneEvent::Kind::kText, std::wstring(text, static_cast<size_t>(units))});
}

int PhoneChannel::SendSlideText(const std::wstring&, const void* payload, int byteCount) {
    // The page takes the text itself; the header only told a serial handset
    // how many raw bytes follow.
    std::wstring text;
    if (payload != nullptr && byteCount > 0) {
        text.resize(static_cast<size_t>(byteCount) / sizeof(wchar_t));
        std::memcpy(text.data(), payload, text.size() * sizeof(wchar_t));
    }
    return Send(PhoneEvent{PhoneEvent::Kind::kSlide, std::move(text)});
}

}  // namespace telora
