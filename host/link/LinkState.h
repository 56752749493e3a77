// The words the serial link shares between the threads that read, write and
// tear it down. Each is a single word; the comment on each says who writes it.
#pragma once

#include <windows.h>

#include <atomic>

#include "common/Signal.h"

namespace telora {

struct LinkState {
    // 1 while a text send runs, so a waiting reader holds back. Written by
    // the sending thread.
    std::atomic<LONG> writeInProgress{0};
    // 1 makes every read and write stop at its next step. Raised by the
    // threads that stop readers and writers or tear the link down, lowered
    // by them and by every read that returns.
    Signal abortIo;
    // 1 when the handset's last greeting announced "ESF" (batched listings,
    // "KEMUSTOP"). Written by the command reader, by the adoption of a
    // port, and by the teardown.
    std::atomic<LONG> EsfCapability{0};
    // 1 when the Microsoft Bluetooth stack has enumerated devices: searches
    // then probe only its Bluetooth ports and leave the answer to the user's
    // confirmation. Written by the set-up read, the stack's change wait and
    // the connection control's workers.
    std::atomic<LONG> bluetoothStack{0};
};

}  // namespace telora
