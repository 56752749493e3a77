// The phone's claim on the link, on the connection side: a phone whose
// stream opens gets the link when no other handset holds it, and its
// command reader starts; when the stream ends, its reading ends and the
// link is free for the next handset. The show the phone followed goes on,
// for a page that comes back.
#pragma once

#include <atomic>

#include "host/connection/HandsetSwitch.h"
#include "host/protocol/HostCore.h"
#include "host/web/PhoneChannel.h"
#include "host/web/PhoneRemote.h"

namespace telora {

class PhoneLink : public PhoneLinkRequests {
public:
    PhoneLink(HandsetSwitch& handsets, HostCore& core, PhoneChannel& phone)
        : handsets_(handsets), core_(core), phone_(phone) {}

    bool LinkPhone() override;
    void UnlinkPhone() override;
    bool SerialHandsetLinked() const override;
    void ResendShow() override { handsets_.ResendShow(phone_); }

private:
    HandsetSwitch& handsets_;
    HostCore& core_;
    PhoneChannel& phone_;
};

}  // namespace telora
