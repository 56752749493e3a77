// Starting and stopping the slide-show capture: the plug-in's side of the
// host's slide-text channel, the capture thread and its hooks.
#pragma once

namespace telora {

struct PluginState;

// "<PPT>": opens the channel that the host created and hands the area to the
// writer. 1 when a capture thread was started.
int StartCapture(PluginState& state);

// "<NOPPT>": ends the capture thread (with a grace time), removes the hooks,
// releases the channel, then asks the slide show and PowerPoint to close
// without waiting for them. Always 1.
int StopCapture(PluginState& state);

// Ends a recorded capture thread in order: its stop flag, its wake-ups, then
// a grace time; only a thread that is still stuck after it (inside a call to
// a hung PowerPoint, say) is terminated. Forgets the thread and its channel
// events; nothing happens when no thread is recorded. False when the thread
// had to be terminated.
bool EndCaptureThread(PluginState& state);

}  // namespace telora
