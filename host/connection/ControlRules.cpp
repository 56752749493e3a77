/*
 * Plain decisions for the connect button, taken from ConnectFacts alone.
 */
#include "host/connection/ControlRules.h"

namespace telora {

ConnectAction DecideConnect(const ConnectFacts& facts) {
    if (facts.portConnected) {
        // Stack, port connected, search recorded and reader stopped gives kConfirmFoundLink; with
        // the reader running it gives kDisconnect.
        if (facts.bluetoothStack && facts.searchRecorded && !facts.readerRunning) return ConnectAction::kConfirmFoundLink;
        return facts.readerRunning ? ConnectAction::kDisconnect : ConnectAction::kNothing;
    }
    return facts.bluetoothStack ? ConnectAction::kResetAndRemind : ConnectAction::kConnectChosenPort;
}

bool WaitsForSearch(const ConnectFacts& facts, bool searchStillRunning) {
    return facts.bluetoothStack && !facts.portConnected && facts.searchRecorded && searchStillRunning;
}

}  // namespace telora
