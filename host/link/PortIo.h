// One overlapped transfer on a port, waited for together with the link's
// abort and, for writes, a bound on how long it may make no progress. Ports
// are opened for overlapped I/O so that a reader wakes the moment the first
// byte arrives, and a write to a handset that stopped reading cannot hang
// the thread that sends.
#pragma once

#include <windows.h>

#include "common/Handles.h"

namespace telora {

enum class IoResult {
    kDone,      // the transfer ended by itself (a read may have timed out with 0 bytes)
    kAborted,   // the abort event was set; what moved before counts
    kStalled,   // the time limit passed; what moved before counts
    kFailed,    // the system refused the transfer
};

// A manual-reset event for the transfers of one thread: a thread waits for
// one transfer at a time, and a fresh event per transfer would cost a call
// into the system on every wake of the reader.
struct TransferEvent {
    UniqueHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

// limitMs: INFINITE, or the longest the transfer may take.
IoResult ReadPort(HANDLE port, void* buffer, DWORD size, DWORD* transferred, const TransferEvent& done,
                  HANDLE abortEvent, DWORD limitMs);
IoResult WritePort(HANDLE port, const void* data, DWORD size, DWORD* transferred, const TransferEvent& done,
                   HANDLE abortEvent, DWORD limitMs);

// Bytes waiting in the port's receive queue (0 when it cannot be asked).
DWORD QueuedInput(HANDLE port);

}  // namespace telora
