// The thread that reads every handset message and acts on it. Started and
// stopped through HostDialog::StartReader and HostDialog::StopReader.
#pragma once

#include <windows.h>

namespace telora {

// One read takes at most this many UTF-16 units; the receive buffer has room
// for one more, the terminator.
inline constexpr int kReceiveCapacityUnits = 1024;

// Thread procedure; the argument is the HostDialog. Ends with 1 when asked to
// stop (ReaderStop), 0 after a failed read or a failed binding. Sets
// Protocol().ReaderExitEvent on every way out.
DWORD WINAPI CommandReader(LPVOID dialog);

}  // namespace telora
