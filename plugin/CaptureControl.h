// Starting and stopping the slide-show capture: the plug-in's side of the
// host's slide-text channel, the capture thread and its hooks.
#pragma once

namespace telora {

struct PluginState;

// "<PPT>": opens the channel that the host created and hands the area to the
// writer. 1 when a capture thread was started.
int StartCapture(PluginState& state);

// "<NOPPT>": ends the capture thread (with a grace time), removes the hooks,
// releases the channel, then closes the slide show and PowerPoint. Always 1.
int StopCapture(PluginState& state);

// Ends a recorded capture thread without a grace time and forgets it and its
// channel events; nothing happens when no thread is recorded.
void EndCaptureThreadAtOnce(PluginState& state);

}  // namespace telora
