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

namespace {

// After the traffic has ended: the port and the search words.
void EndLink(SerialLink& link, DisconnectPace pace) {
    LinkState& state = link.state;
    // A probe still running gives up at its next step.
    state.stopProbing.store(1);
    state.handsetFound.store(1);
    link.Disconnect(pace);
    state.handsetFound.store(0);
    state.writeInProgress.store(0);
    state.abortIo.store(0);
    state.stopProbing.store(0);
    state.EsfCapability.store(0);
    state.winnerIndex.store(-1);
}

}  // namespace

void HostCore::TearDownLink() {
    EndLinkTraffic();
    EndLink(link, DisconnectPace::kPaced);
}

void HostCore::ShutDown() {
    EndLinkTraffic();
    plugin.ReleasePlugin();
    EndLink(link, DisconnectPace::kAtExit);
}

}  // namespace telora
