// The program's start-up and end: the language module for the system's
// language, one copy at a time, the common controls and OLE, the main dialog
// run to its end, and the language module released afterwards.
#pragma once

#include "host/app/CommandLine.h"

namespace telora {

// The program's exit code.
int RunHostApp(const HostOptions& options);

}  // namespace telora
