// The process-wide words of the link, shared by the reader, the writers and
// the threads that open and tear down ports. Each is a single word that one
// thread writes and others poll between fixed sleeps; no lock is taken.
#pragma once

#include <windows.h>

#include <atomic>

namespace telora {

struct LinkState {
    // The port of the established link; INVALID_HANDLE_VALUE while there is none.
    std::atomic<HANDLE> connectedHandle{INVALID_HANDLE_VALUE};
    // 1 while SendText or SendPrompt runs: a waiting reader holds back.
    std::atomic<LONG> writeInProgress{0};
    // 1 makes every read and write loop stop at its next step.
    std::atomic<LONG> abortIo{0};
    // 1 when the handset's last greeting announced the ESF capability.
    std::atomic<LONG> EsfCapability{0};
};

// The one instance of the process.
LinkState& Link();

}  // namespace telora
