// The end of one handset's traffic when it loses the link: its reading
// always; the show's following only when that handset asked for it. A
// Bluetooth handset that greets after a phone left and goes again must not
// close the slide show the phone follows, nor PowerPoint with it.
#pragma once

#include "host/connection/HandsetSwitch.h"
#include "host/core/HandsetChannel.h"
#include "host/protocol/HostCore.h"

namespace telora {

// Nothing when the handset does not hold the link.
void EndHandsetTraffic(HandsetSwitch& handsets, HandsetChannel& handset, HostCore& core);

}  // namespace telora
