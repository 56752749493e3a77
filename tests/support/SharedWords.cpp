/*
 * Stores start values into the shared LinkState and ProtocolState words: no connected handle,
 * every flag and count zero. ResetProtocolWords resets the link words first, then the protocol
 * flags, and empties the listing text.
 */
#include "tests/support/SharedWords.h"

#include <windows.h>

#include "host/link/LinkState.h"
#include "host/protocol/ProtocolState.h"

namespace telora::testing {

void ResetLinkWords() {
    LinkState& link = Link();
    link.connectedHandle.store(INVALID_HANDLE_VALUE);
    link.writeInProgress.store(0);
    link.abortIo.store(0);
    link.EsfCapability.store(0);
}

void ResetProtocolWords() {
    ResetLinkWords();
    ProtocolState& protocol = Protocol();
    protocol.ReaderStop.store(0);
    protocol.RelayStop.store(0);
    protocol.ListingActive.store(0);
    protocol.ListingStop.store(0);
    protocol.ListingBatchCount.store(0);
    protocol.KeepAliveSkip.store(0);
    protocol.ListingText.clear();
}

}  // namespace telora::testing
