#include "host/protocol/HostCore.h"

namespace telora {

void HostCore::EndLinkTraffic() {
    reader.StopReader();
    // The abort cuts a listing's send short.
    handset.AbortTransfers();
    listing.EndListing();
    // The plug-in stops writing into the channel before it goes away.
    if (slideText.relayRecorded()) plugin.CallClosingNoPpt();
    slideText.CloseSlideTextChannel();
    handset.ResumeTransfers();
}

void HostCore::EndReading() {
    reader.StopReader();
    handset.AbortTransfers();
    listing.EndListing();
    handset.ResumeTransfers();
}

void HostCore::ShutDown() {
    EndLinkTraffic();
    plugin.ReleasePlugin();
}

}  // namespace telora
