// The thread that keeps the handset's view of the presentation current: it
// sleeps on "PPTCAPTURE", looks at PowerPoint when woken, and writes the
// title list or the current slide's report into the host's "PPTTEXT" area
// whenever what the handset was told no longer holds.
#pragma once

#include <windows.h>

#include "common/Worker.h"

namespace telora {

struct PluginState;

// The body of the capture thread (state.capture), started by "<PPT>" once
// the plug-in's side of the channel is open and ended by "<NOPPT>" through
// its stop flag. Until PowerPoint can be reached it keeps asking. Sets
// endedInOrder, when given, once the session with PowerPoint is over. 1 after
// an orderly end, 0 when it was stopped before PowerPoint could be reached
// (nothing was written then).
DWORD RunCapture(PluginState& state, const StopFlag& stop, HANDLE endedInOrder);

// After keys were sent to a PowerPoint window: wakes the capture thread now
// and has it look again a few times over the next second and a half, since
// PowerPoint may handle the keys only after the first look. The hooks do
// the same from inside PowerPoint, but only in a PowerPoint of the
// plug-in's own bitness.
void WakeCaptureAfterKeyCommand(PluginState& state);

}  // namespace telora
