#include "host/connection/PhoneLink.h"

namespace telora {

bool PhoneLink::LinkPhone() {
    if (!handsets_.Claim(phone_)) return false;
    // A reader of a phone that went a moment ago may still be recorded.
    // The show it followed goes on: the page asks for it again.
    core_.EndReading();
    if (core_.reader.StartReader()) return true;
    handsets_.Release(phone_);
    return false;
}

void PhoneLink::UnlinkPhone() {
    if (!handsets_.Holds(phone_)) return;
    core_.EndReading();
    handsets_.Release(phone_);
}

bool PhoneLink::SerialHandsetLinked() const { return handsets_.held() && !handsets_.Holds(phone_); }

}  // namespace telora
