// The words of one link, shared by the reader, the writers and the threads
// that open and tear down ports. Each is a single word that one thread
// writes and others poll; the comment on each says who writes it.
#pragma once

#include <windows.h>

#include <atomic>

#include "common/Signal.h"
#include "host/link/CandidatePorts.h"

namespace telora {

struct LinkState {
    // The port of the established link; INVALID_HANDLE_VALUE while there is
    // none. Written by whoever establishes or ends the link.
    std::atomic<HANDLE> connectedHandle{INVALID_HANDLE_VALUE};
    // 1 while a text send runs, so a waiting reader holds back. Written by
    // the sending thread.
    std::atomic<LONG> writeInProgress{0};
    // 1 makes every read and write loop stop at its next step. Raised by the
    // threads that stop or tear down, cleared by them and by every read that
    // returns a byte count.
    Signal abortIo;
    // 1 when the handset's last greeting announced "ESF" (batched listings,
    // "KEMUSTOP"). Written by the greeting parse and by the teardown.
    std::atomic<LONG> EsfCapability{0};

    // 1 when the Microsoft Bluetooth stack has enumerated devices: searches
    // then probe only its Bluetooth ports and leave the answer to the user's
    // confirmation. Written by the set-up read, the stack's change wait and
    // the connection control.
    std::atomic<LONG> bluetoothStack{0};
    // The Bluetooth ports of the device map and how many ports a search
    // probes. Rewritten by every scan of the device map.
    CandidateWords candidates;

    // 1 once a probe of the running search has taken a greeting; every probe
    // stops when it sees it. Written by the winning probe, cleared when a
    // search or a direct attempt starts, raised by whoever abandons a search.
    std::atomic<LONG> handsetFound{0};
    // 1 tells running probes to stop. Cleared once when a search or direct
    // attempt starts, raised by the winner and by whoever stops the search.
    Signal stopProbing;
    // Candidate index of the kept port; -1 while none. Written by the winning
    // probe and the search that ends, reset by the disconnect.
    std::atomic<LONG> winnerIndex{-1};
};

}  // namespace telora
