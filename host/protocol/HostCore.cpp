#include "host/protocol/HostCore.h"

#include "host/link/BluetoothRegistry.h"

namespace telora {

HostCore::HostCore() { ReadBluetoothSetup(link.state); }

void HostCore::EndLinkTraffic() {
    reader.StopReader();
    // abortIo cuts a listing send short.
    link.state.abortIo.store(1);
    listing.EndListing();
    // The plug-in stops writing into the channel before it goes away.
    if (slideText.relayRecorded()) plugin.CallClosingNoPpt();
    slideText.CloseSlideTextChannel();
    link.state.abortIo.store(0);
}

void HostCore::ShutDown() {
    EndLinkTraffic();
    plugin.ReleasePlugin();
    link.Disconnect(DisconnectPace::kAtExit);
    link.state.writeInProgress.store(0);
    link.state.abortIo.store(0);
    link.state.EsfCapability.store(0);
}

}  // namespace telora
