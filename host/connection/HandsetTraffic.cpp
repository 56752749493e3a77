/*
 * Ends one handset's traffic on the core, and only while that handset holds the switch.
 */
#include "host/connection/HandsetTraffic.h"

namespace telora {

void EndHandsetTraffic(HandsetSwitch& handsets, HandsetChannel& handset, HostCore& core) {
    if (!handsets.Holds(handset)) return;
    // A handset that does not follow ends only its reading, so another's show goes on.
    if (handsets.Follows(handset)) {
        core.EndLinkTraffic();
    } else {
        core.EndReading();
    }
}

}  // namespace telora
