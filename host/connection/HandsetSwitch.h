// One handset at a time: the channel the core talks through, switched to
// whichever handset holds the link (the serial one or the phone), and the
// claim that decides who may. The core never learns which it is.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "common/Handles.h"
#include "host/core/HandsetChannel.h"

namespace telora {

class HandsetSwitch : public HandsetChannel {
public:
    // Makes the handset the core's; false while another holds it.
    bool Claim(HandsetChannel& handset);
    // Gives the core back; only the holder can.
    void Release(HandsetChannel& handset);
    bool Holds(const HandsetChannel& handset) const;
    bool held() const;
    // Called whenever another handset (or none) comes to hold the link, on
    // the thread that claimed or released it, outside the switch's lock.
    void OnChanged(std::function<void()> listener);
    // Set while no handset holds the link: what waits for a free link waits
    // on it, beside its own stop.
    HANDLE freeEvent() const { return free_.get(); }
    // Whether the slide-text relay runs for this handset: it held the link
    // when its "<PPT>" opened the channel, and the channel has not closed
    // since. Only that handset hears slide texts, and only its teardown may
    // end the show's following.
    bool Follows(const HandsetChannel& handset) const;
    // The followed show's last title list and the slide report after it,
    // sent again to the handset that holds the link and follows the show: a
    // phone that comes back sees the slide the show is on now, not a second
    // later, when its new "<PPT>" is answered. The show goes on while its
    // handset is away, so these are kept until the channel closes.
    void ResendShow(HandsetChannel& handset);

    int ReadMessage(wchar_t* buffer, int capacityUnits) override;
    int SendText(const wchar_t* text, int units) override;
    int SendSlideText(const std::wstring& header, const void* payload, int byteCount) override;
    void AbortTransfers() override;
    void ResumeTransfers() override;
    void SlideTextsOpened() override;
    void SlideTextsClosed() override;
    bool esfCapability() const override;
    void SetEsfCapability(bool announced) override;

private:
    struct SlideText {
        std::wstring header;
        std::string bytes;
    };

    HandsetChannel* Holder() const;
    // The holder when it is the one the relay follows the show for.
    HandsetChannel* FollowingHolder() const;

    mutable std::mutex lock_;
    HandsetChannel* holder_ = nullptr;  // under lock_; written by Claim and Release
    // Under lock_; written by the thread that opens or closes the slide-text
    // channel (a command reader, a teardown, the exit). Kept while its
    // handset is away: a phone that comes back follows the show again.
    const HandsetChannel* follower_ = nullptr;
    std::function<void()> changed_;     // under lock_
    // Manual reset; set and reset under lock_, with holder_.
    UniqueHandle free_{::CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    // Held while a slide text goes out and while the show is sent again, so
    // that an old text never overtakes a newer one. Only the relay and a
    // phone that links take it.
    std::mutex showLock_;
    SlideText titles_;  // under showLock_; written by the relay's sends, emptied when the channel closes
    SlideText report_;  // under showLock_; the report after titles_, if any
};

}  // namespace telora
