// The words of one link, shared by the reader, the writers and the threads
// that open and tear down ports. Each is a single word that one thread
// writes and others poll; the comment on each says who writes it.
#pragma once

#include <windows.h>

#include <atomic>

#include "host/core/Signal.h"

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
};

}  // namespace telora
