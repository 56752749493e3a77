// The phone's side of the handset link: what the page sends waits here for
// the command reader, and what the host sends goes to the page's event
// stream. The command reader, the slide-text relay and the listing serve a
// phone through this exactly as they serve a Bluetooth handset.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/Handles.h"
#include "common/Signal.h"
#include "host/core/HandsetChannel.h"

namespace telora {

// One thing the host tells the page.
struct PhoneEvent {
    enum class Kind { kText, kSlide };
    Kind kind = Kind::kText;
    std::wstring text;
};

class PhoneChannel : public HandsetChannel {
public:
    // Where the events go while a phone is linked: the page's stream. It is
    // called on the host's sending threads and must not wait for the phone.
    using EventSink = std::function<void(const PhoneEvent&)>;

    // Texts the page sent that the reader has not taken yet, at most: a page
    // that sends faster than the host acts is told so instead of growing a
    // queue.
    static constexpr size_t kInboxLimit = 16;

    PhoneChannel();
    PhoneChannel(const PhoneChannel&) = delete;
    PhoneChannel& operator=(const PhoneChannel&) = delete;

    // The phone links: its stream takes the events from now on, and texts
    // left from an earlier link are dropped.
    void Link(EventSink sink);
    // The phone goes: nothing more is sent to it or taken from it.
    void Unlink();
    bool linked() const;
    // A text the page sent, already judged; false when no phone is linked or
    // the inbox is full.
    bool Deliver(const std::wstring& text);

    int ReadMessage(wchar_t* buffer, int capacityUnits) override;
    int SendText(const wchar_t* text, int units) override;
    int SendSlideText(const std::wstring& header, const void* payload, int byteCount) override;
    void AbortTransfers() override { abort_.store(1); }
    void ResumeTransfers() override { abort_.store(0); }
    // A phone never greets, so it never announces batched listings.
    bool esfCapability() const override { return false; }
    void SetEsfCapability(bool) override {}

private:
    int Send(PhoneEvent event);

    mutable std::mutex lock_;
    std::deque<std::wstring> inbox_;  // under lock_
    EventSink sink_;                  // under lock_; set while linked
    // Set while the inbox holds a text.
    UniqueHandle arrived_;
    // Raised by whoever stops the reader or ends the traffic.
    Signal abort_;
};

}  // namespace telora
